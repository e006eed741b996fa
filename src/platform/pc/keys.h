// BIOS keyboard codes: scan code in the high byte, character in the low byte,
// as INT 16h function 0 returns them.
#pragma once

#include <cstdint>

namespace pc::key {

constexpr std::uint16_t Esc = 0x011B, Enter = 0x1C0D, Backspace = 0x0E08,
                        Tab = 0x0F09, ShiftTab = 0x0F00, Space = 0x3920,
                        Home = 0x4700, Up = 0x4800, PgUp = 0x4900,
                        Left = 0x4B00, Right = 0x4D00, End = 0x4F00,
                        Down = 0x5000, PgDn = 0x5100, Ins = 0x5200,
                        Del = 0x5300, CtrlLeft = 0x7300, CtrlRight = 0x7400,
                        F1 = 0x3B00, F2 = 0x3C00, F3 = 0x3D00, F4 = 0x3E00,
                        F5 = 0x3F00, F6 = 0x4000, F7 = 0x4100, F8 = 0x4200,
                        F9 = 0x4300, F10 = 0x4400;

// Alt + letter: character 0, the letter key's scan code. 'a'..'z' or 'A'..'Z'.
std::uint16_t alt(char letter);
// The code a plain typed character gives (its key's scan code and the
// character; characters without a key of their own get scan code 0).
std::uint16_t ofChar(unsigned char ch);
// Ctrl + letter: the letter's scan code and the control character 01h..1Ah.
std::uint16_t ctrl(char letter);

}  // namespace pc::key
