// The display in use; the program's end gives its terminal back first.
#include "platform/pc/display.h"

#include "platform/pc/headless.h"

namespace pc {
namespace {
std::unique_ptr<Display> g_display;
// The program's end (a DOS service) clears this screen and gives this
// terminal back.
[[maybe_unused]] const bool kServicesSet = (dos::setScreenServices(clearScreen, restoreTerminal), true);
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

}  // namespace pc
