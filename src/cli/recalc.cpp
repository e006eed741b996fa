// kssys recalc: the recalculation of "Calculate Ratings/Stats".
#include <chrono>
#include <cstdio>
#include <string>

#include "cli/CLI.h"
#include "cli/areas.h"
#include "cli/bulletins.h"
#include "cli/ladder.h"
#include "cli/command.h"
#include "door/REPORT.h"
#include "door/OPTIONS.h"
#include "maint/MAINT.h"
#include "maint/TRACE.h"

namespace ks::cli {

namespace {

const char* Plural(long n, const char* one, const char* many) { return n == 1 ? one : many; }

}  // namespace

// Settles the options first, so that a wrong bulletin name ends the command before a lock is taken
// or a table touched. Bulletins come last, from what the run left in door, after the tables are
// finished and the counts printed.
int RunRecalc(Session& s) {
  bool bulletin = s.inv().has("bulletins");
  std::string name = "KSLADDER";
  if (s.inv().has("bulletin-name")) {
    if (!bulletin) return s.usage("--bulletin-name goes with --bulletins");
    if (std::string why = bulletins::CheckName(s.inv().value("bulletin-name"), &name); !why.empty())
      return s.usage(why);
  }
  if (int status = s.checkHome()) return status;
  if (int status = s.lockTables()) return status;
  if (int status = CheckAreaDirectories(s, 0)) return status;
  auto start = std::chrono::steady_clock::now();
  RecalcResult r;
  trace::Request req;
  req.stats = true;
  // A wait of 0 counts as not given and becomes kTableWait.
  req.wait = s.inv().waitSeconds != 0 ? s.inv().waitSeconds : kTableWait;
  // Only trace::Recalculate gets door and req; without --bulletins the plain Recalculation runs
  // and door is never read.
  trace::Door door;
  // A run that does not start or stops says so, with what failed and what
  // became of the tables, through the run guard.
  if (int rc = bulletin ? trace::Recalculate(req, &door, &r) : Recalculation(&r)) return s.failedWith(rc);
  // Taken before finish() and the bulletins, so the time printed covers the recalculation alone.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A non-zero status here ends the command with no counts printed and no bulletins written.
  if (int status = s.finish()) return status;
  std::printf("Areas:               %ld (%ld rated)\n", r.areas, r.ratedAreas);
  std::printf("Games counted:       %ld completed %s\n", r.gamesCounted,
              Plural(r.gamesCounted, "game", "games"));
  std::printf("Games rated:         %ld\n", r.gamesRated);
  std::printf("Players:             %ld\n", r.players);
  std::printf("Blank rows removed:  %ld\n", r.blanksRemoved);
  std::printf("Rows marked deleted: %ld removed\n", r.deletedRemoved);
  std::printf("Time:                %.2f s\n", seconds);
  if (!bulletin) return kDone;
  bulletins::Settings set;
  set.name = name;
  set.bbs = ReadBbsName();
  set.when = ladder::Now();
  set.day = ladder::Today();
  // Into a file or pipe stdout is held back in a buffer; flushing here puts the counts ahead of
  // anything written while the bulletins are made.
  std::fflush(stdout);
  int failed = bulletins::WriteAll(door, set, s.name());
  std::fflush(stdout);
  // The recalculated tables stay as they are when bulletins fail, and the message has to say so.
  if (failed)
    return s.failed("the recalculation is done, but " + std::to_string(failed) +
                    (failed == 1 ? " area's bulletins were" : " areas' bulletins were") + " not written (see above)");
  return kDone;
}

}  // namespace ks::cli
