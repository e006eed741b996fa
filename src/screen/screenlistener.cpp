// REPORT's listener on the screen: the progress message of BROWSE.
#include "door/REPORT.h"
#include "platform/pc/input.h"
#include "screen/BROWSE.h"
#include "screen/WINDOW.h"

namespace ks::report {

void ScreenListener::step(const char* text) { ProgressMsg(text); }
void ScreenListener::stepDone() { Pop_Window(); }
void ScreenListener::notice(const char* text) {
  ProgressMsg(text);
  pc::getch();
  Pop_Window();
}

}  // namespace ks::report
