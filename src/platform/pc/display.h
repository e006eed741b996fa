// Where video memory is shown and input comes from: the real terminal
// (ncursesw, the only place that knows about it) or a headless stand-in.
#pragma once

#include <memory>

#include "platform/dos/dos.h"
#include "platform/pc/input.h"
#include "platform/pc/video.h"

namespace pc {

class Display {
 public:
  virtual ~Display() = default;
  // Show the kScreenRows x kScreenCols cells and the cursor; only changes
  // need to reach the terminal.
  virtual void present(const Cell* cells, const CursorState& cursor) = 0;
  // Next decoded event within timeoutMs (< 0: for ever, 0: poll).
  virtual bool read(InputEvent& ev, int timeoutMs) = 0;
  // Give the terminal back (idempotent).
  virtual void shutdown() {}
};

// The display in use. Until one is installed, a headless display is used.
Display& display();
void setDisplay(std::unique_ptr<Display> d);

// Brings the terminal up to date with video memory and the cursor now,
// without waiting for input: for work that reads no key while it shows
// something (a batch step's message). Cheap: only changed cells go out.
void presentScreen();

// The real terminal on stdin/stdout. Null, with a message in *why, when the
// terminal cannot be used.
std::unique_ptr<Display> makeTerminalDisplay(const char** why = nullptr);

// Restores the terminal (idempotent); every exit path calls it first.
void restoreTerminal();

// The program's end and its exit hook are DOS services (dos.h); the PC
// layer gives them its screen to clear and its terminal to give back.
using dos::ExitHook;
using dos::fatalExit;
using dos::setExitHook;

}  // namespace pc
