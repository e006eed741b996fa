// Where video memory is shown and input comes from: the real terminal
// (ncursesw, the only place that knows about it) or a headless stand-in.
#pragma once

#include <memory>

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

// What must happen before the program ends through fatalExit, while
// everything is still there (nothing destroyed, the screen still up unless
// screenGone): a batch run at work puts its tables back. One hook at a
// time; it is taken away before it runs, so an exit inside it ends the
// program at once. Returns the hook it replaces.
using ExitHook = void (*)(bool screenGone);
ExitHook setExitHook(ExitHook hook);

// Ends the program: runs the exit hook (with the screen still there),
// restores the terminal, then prints text (when not null) on stderr and
// exits with status. terminalGone: the terminal cannot show anything any
// more (it went away): it is given back first and the hook is told so.
[[noreturn]] void fatalExit(int status, const char* text, bool terminalGone = false);

}  // namespace pc
