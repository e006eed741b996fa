// The real terminal (ncursesw).
#include "platform/pc/display.h"

namespace pc {

std::unique_ptr<Display> makeTerminalDisplay(const char** why) {
  if (why) *why = "the terminal display is not available";
  return nullptr;
}

}  // namespace pc
