// kssys: the Kestrova data base manager.
#include <cstdio>
#include <algorithm>
#include <memory>
#include <vector>

#include "db/DBASERTN.h"
#include "platform/pc/display.h"
#include "platform/pc/video.h"
#include "platform/table/table.h"
#include "shell/KSSYS.h"

namespace {

// Errors the table library reports on its own: shown in a message box, and
// the program goes on.
void tableError(int code, const char* file, const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, "Table error %d\n%.60s\n%.60s", code, what ? what : "",
                file ? file : "");
  if (TProgram::deskTop) {
    // A browser or a progress message may own the screen: it gets back
    // exactly what it had.
    std::vector<pc::Cell> saved(pc::videoMemory(), pc::videoMemory() + pc::kScreenCells);
    messageBox(text, mfError | mfOKButton);
    std::copy(saved.begin(), saved.end(), pc::videoMemory());
  } else
    std::fprintf(stderr, "%s\n", text);
}

}  // namespace

int main() {
  const char* why = nullptr;
  std::unique_ptr<pc::Display> terminal = pc::makeTerminalDisplay(&why);
  if (!terminal) {
    std::fprintf(stderr, "kssys: %s\n", why ? why : "the terminal cannot be used");
    return 1;
  }
  pc::setDisplay(std::move(terminal));
  e4set_hook(tableError);
  ks::InitCodeBase();
  TMyApp* app = new TMyApp;
  app->run();
  TObject::destroy(app);
  pc::restoreTerminal();
  return 0;
}
