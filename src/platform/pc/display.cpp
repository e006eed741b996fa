// The display in use, and the exits that give the terminal back first.
#include "platform/pc/display.h"

#include <cstdio>
#include <cstdlib>

#include "platform/pc/headless.h"

namespace pc {
namespace {
std::unique_ptr<Display> g_display;
ExitHook g_exitHook = nullptr;
}  // namespace

Display& display() {
  if (!g_display) g_display = std::make_unique<HeadlessDisplay>();
  return *g_display;
}

void setDisplay(std::unique_ptr<Display> d) {
  if (g_display) g_display->shutdown();
  g_display = std::move(d);
}

void presentScreen() { display().present(videoMemory(), cursor()); }

void restoreTerminal() {
  if (g_display) g_display->shutdown();
}

ExitHook setExitHook(ExitHook hook) {
  ExitHook was = g_exitHook;
  g_exitHook = hook;
  return was;
}

void fatalExit(int status, const char* text, bool terminalGone) {
  if (terminalGone) restoreTerminal();
  if (ExitHook hook = g_exitHook) {
    g_exitHook = nullptr;
    hook(terminalGone);
  }
  restoreTerminal();
  if (text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
  std::exit(status);
}

}  // namespace pc
