// kssys: the Kestrova data base manager. Without arguments the full-screen
// program on the tables of the current directory; with a subcommand the
// command line (src/cli).
#include <cstdio>
#include <memory>

#include "cli/CLI.h"
#include "door/DBASERTN.h"
#include "safety/RUNGUARD.h"
#include "platform/pc/display.h"
#include "screen/BROWSE.h"
#include "shell/KSSYS.h"

int main(int argc, char** argv) {
  if (argc > 1) return ks::cli::RunCommandLine(argc, argv);
  const char* why = nullptr;
  std::unique_ptr<pc::Display> terminal = pc::makeTerminalDisplay(&why);
  if (!terminal) {
    std::fprintf(stderr, "kssys: %s\n", why ? why : "the terminal cannot be used");
    return 1;
  }
  pc::setDisplay(std::move(terminal));
  UseScreenReports();
  ks::InitBrowse();
  ks::InitCodeBase();
  // A batch run that was killed or crashed: its tables are put back before
  // anything else. What it says waits for the screen (after the About box).
  ks::guard::RecoverInterruptedRuns();
  TMyApp* app = new TMyApp;
  app->run();
  TObject::destroy(app);
  pc::restoreTerminal();
  return 0;
}
