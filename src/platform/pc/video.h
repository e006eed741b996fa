// The PC text screen the program was written for: one 80 x 25 colour text
// buffer of 16-bit cells (character in the low byte, attribute in the high
// byte), and the few BIOS facts the program reads about it.
#pragma once

#include <cstdint>

namespace pc {

using Cell = std::uint16_t;

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenCells = kScreenCols * kScreenRows;

// The colour text buffer, B800:0000: kScreenRows rows of kScreenCols cells.
Cell* videoMemory();

// Segment access as a DOS program made it: B800h and B000h both give the one
// buffer (the machine always reports a colour adapter); anything else null.
Cell* videoSegment(std::uint16_t segment);

// BIOS video service 0Fh: the current video mode (3, 80 x 25 colour text).
std::uint16_t biosVideoMode();

// A word of the BIOS data area at 0040:offset. Known: 004Ah columns per row
// (80), 0063h base port of the video controller (3D4h, colour). Others 0.
std::uint16_t biosDataWord(std::uint16_t offset);

// The hardware text cursor (input lines place it); shown by the terminal.
void setCursor(int x, int y);
void showCursor(bool visible);
struct CursorState {
  int x = 0;
  int y = 0;
  bool visible = false;
};
CursorState cursor();

// A plain console clear: every cell blank with attribute 07h, cursor home.
void clearScreen();

inline Cell makeCell(std::uint8_t ch, std::uint8_t attr) {
  return static_cast<Cell>(attr << 8 | ch);
}

}  // namespace pc
