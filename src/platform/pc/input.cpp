// The one input queue and the DOS console read over it.
#include "platform/pc/input.h"

#include "platform/pc/display.h"

namespace pc {
namespace {
int g_pendingScan = -1;  // scan code owed after getch() returned 0
}  // namespace

bool waitEvent(InputEvent& ev, int timeoutMs) {
  presentScreen();
  ev = InputEvent{};
  return display().read(ev, timeoutMs);
}

int getch() {
  if (g_pendingScan >= 0) {
    int scan = g_pendingScan;
    g_pendingScan = -1;
    return scan;
  }
  for (;;) {
    InputEvent ev;
    if (!waitEvent(ev, -1)) continue;
    if (ev.kind != EventKind::Key || ev.keyCode == 0) continue;
    int ch = ev.keyCode & 0xFF;
    if (ch != 0) return ch;
    g_pendingScan = ev.keyCode >> 8;
    return 0;
  }
}

}  // namespace pc
