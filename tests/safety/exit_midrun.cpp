// A program that ends in the middle of a run, as the real program can: a
// fresh process (nothing of the table library made before the run began),
// a run begun on the player table of HOME, a row written and flushed,
// another held, then the end HOW:
//   nomem     the fatal exit of no memory left (the screen still there)
//   terminal  the fatal exit of a terminal gone
//   exit      std::exit from code that knows nothing of the run
//   ks_exit_midrun HOME HOW
// Messages on standard error; the exit status is the exit's.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/DBASERTN.h"
#include "door/REPORT.h"
#include "safety/RUNGUARD.h"
#include "platform/dos/dos.h"

namespace {

class ToStderr : public ks::report::Listener {
 public:
  void step(const char*) override {}
  void stepDone() override {}
  void notice(const char* text) override { std::fprintf(stderr, "%s\n", text); }
  void error(int, const char* file, const char* what) override { std::fprintf(stderr, "%s: %s\n", file, what); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || ::chdir(argv[1]) != 0) return 2;
  const std::string how = argv[2];
  ks::InitDatabase();
  ToStderr listener;
  ks::report::setListener(&listener);
  ks::guard::Plan plan;
  plan.operation = "recalc";
  plan.title = "The recalculation";
  plan.home = {{ks::catalogue::kPlayer, ks::guard::Use::Write}};
  ks::guard::RunGuard run(plan);
  if (!run.begin()) return 5;
  ks::OpenPlayer();
  if (!ks::data) return 6;
  d4go(ks::data, 2);
  f4assign(d4field_j(ks::data, ks::fld::player::kName), "CHANGED");
  d4write(ks::data, 2);
  d4flush(ks::data);
  d4go(ks::data, 3);
  f4assign(d4field_j(ks::data, ks::fld::player::kName), "CHANGED TOO");
  d4write(ks::data, 3);  // left to the close
  if (how == "nomem") dos::fatalExit(1, "Out of memory\n");
  if (how == "terminal") dos::fatalExit(1, "The terminal has gone away.\n", true);
  if (how == "exit") std::exit(1);
  return 3;
}
