// The one input queue: keys with BIOS codes and mouse events, decoded once
// from the terminal. The text UI's event source and getch() take from it.
#pragma once

#include <cstdint>

namespace pc {

enum class EventKind : std::uint8_t { None, Key, MouseDown, MouseUp, MouseMove };

enum : std::uint8_t { kLeftButton = 1, kRightButton = 2, kMiddleButton = 4 };

// BIOS shift state bits (0040:0017).
enum : std::uint8_t { kRightShift = 1, kLeftShift = 2, kCtrl = 4, kAlt = 8 };

struct InputEvent {
  EventKind kind = EventKind::None;
  std::uint16_t keyCode = 0;     // Key: BIOS code (scan << 8 | char)
  std::uint8_t shiftState = 0;   // Key and mouse: BIOS shift bits
  std::uint8_t buttons = 0;      // mouse: buttons held after the event
  bool doubleClick = false;      // MouseDown: second press at the same cell
  std::int16_t x = 0, y = 0;     // mouse: screen cell
};

// Brings the terminal up to date with video memory, then waits for the next
// event: timeoutMs < 0 waits for ever, 0 only polls. False when none came.
bool waitEvent(InputEvent& ev, int timeoutMs);

// The DOS console read without echo: a character, or 0 and then the scan
// code of an extended key on the next call. Mouse events are passed over.
int getch();

}  // namespace pc
