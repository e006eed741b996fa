// The full-screen program, headless, running "Calculate Ratings/Stats" from
// its menu in the home directory DIR and ending: the menu command's side
// of bench/cli/recalc.sh.
//
//   menu_recalc DIR
#include <cstdio>

#include "door/DBASERTN.h"
#include "platform/dos/dos.h"
#include "platform/pc/headless.h"
#include "screen/BROWSE.h"
#include "shell/KSSYS.h"

int main(int argc, char** argv) {
  if (argc != 2 || dos::chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: menu_recalc DIR\n");
    return 2;
  }
  pc::HeadlessDisplay& screen = pc::installHeadless();
  UseScreenReports();
  ks::InitBrowse();
  ks::InitCodeBase();
  TMyApp* app = new TMyApp;
  // The About box, the menu command, Yes, the end.
  for (ushort key : {ushort(kbEnter), ushort(kbAltC), ushort('y'), ushort(kbAltX)}) screen.pushKey(key);
  app->run();
  TObject::destroy(app);
  return 0;
}
