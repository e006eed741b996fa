// How the full-screen program shows an error that REPORT is told: in a
// message box over whatever is on the screen, which gets back exactly what
// it had. Steps and notices are the progress message, as by default.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "db/REPORT.h"
#include "platform/pc/display.h"
#include "platform/pc/video.h"
#include "shell/KSSYS.h"

namespace {

class ScreenReports : public ks::report::ScreenListener {
 public:
  void error(int code, const char* file, const char* what) override {
    if (!TProgram::deskTop) {
      ScreenListener::error(code, file, what);
      return;
    }
    char text[200];
    if (code)
      std::snprintf(text, sizeof text, "Table error %d\n%.60s\n%.60s", code, what ? what : "",
                    file ? file : "");
    else
      std::snprintf(text, sizeof text, "%.120s\n%.60s", what ? what : "", file ? file : "");
    // A browser or a progress message may own the screen.
    std::vector<pc::Cell> saved(pc::videoMemory(), pc::videoMemory() + pc::kScreenCells);
    messageBox(text, mfError | mfOKButton);
    std::copy(saved.begin(), saved.end(), pc::videoMemory());
    // The run goes on without reading a key: the box must leave the terminal now.
    pc::presentScreen();
  }
};

}  // namespace

void UseScreenReports() {
  static ScreenReports reports;
  ks::report::setListener(&reports);
}
