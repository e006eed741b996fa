// The display in use, and the exits that give the terminal back first.
#include "platform/pc/display.h"

#include <cstdio>
#include <cstdlib>

#include "platform/pc/headless.h"

namespace pc {
namespace {
std::unique_ptr<Display> g_display;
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

void fatalExit(int status, const char* text) {
  restoreTerminal();
  if (text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
  std::exit(status);
}

}  // namespace pc
