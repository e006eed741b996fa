// A terminal without a terminal, for tests: the test pushes keys, mouse
// events and actions; the program reads them from the one input queue; the
// test reads video memory back.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "platform/pc/display.h"

namespace pc {

class HeadlessDisplay : public Display {
 public:
  void present(const Cell* cells, const CursorState& cursor) override;
  bool read(InputEvent& ev, int timeoutMs) override;

  void pushKey(std::uint16_t code);
  // Each character as the key that types it (Enter for '\n').
  void pushText(std::string_view text);
  void pushMouse(EventKind kind, int x, int y, std::uint8_t buttons,
                 bool doubleClick = false);
  // Runs when the program reaches it in the queue, with the screen presented.
  void pushAction(std::function<void()> action);
  std::size_t pending() const { return queue_.size(); }

  // Called when the program waits (timeout not 0) on an empty queue. The
  // default prints a message and ends the process with status 99, so that a
  // test script that runs out of keys fails instead of hanging.
  std::function<void()> onExhausted;

  int presents() const { return presents_; }
  // What the last present showed: width cells from (x, y) of one row as
  // code page 437 bytes (what a terminal would have on its screen), and the
  // cursor it was given.
  std::string frameText(int x, int y, int width) const;
  const CursorState& frameCursor() const { return frameCursor_; }
  // Runs after every present (a test looks at the frame there).
  std::function<void()> onPresent;

 private:
  struct Item {
    InputEvent ev;
    std::function<void()> action;
  };
  std::deque<Item> queue_;
  int presents_ = 0;
  Cell frame_[kScreenCells] = {};
  CursorState frameCursor_;
};

// Installs a new headless display and returns it.
HeadlessDisplay& installHeadless();

// Reading video memory back.
std::string screenRow(int row);            // 80 bytes, code page 437
std::string screenRowUtf8(int row);        // the same as glyphs
// width cells from (x, y) on one row, as code page 437 bytes; cells off the
// screen are left out.
std::string screenText(int x, int y, int width);
std::uint8_t screenAttr(int x, int y);
std::uint8_t screenChar(int x, int y);
std::string screenDump();                  // 25 lines of glyphs, for failures

}  // namespace pc
