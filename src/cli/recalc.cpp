// kssys recalc: the recalculation of "Calculate Ratings/Stats".
#include <chrono>
#include <cstdio>

#include "cli/CLI.h"
#include "cli/areas.h"
#include "cli/command.h"
#include "db/REPORT.h"
#include "maint/MAINT.h"

namespace ks::cli {

namespace {

const char* Plural(long n, const char* one, const char* many) { return n == 1 ? one : many; }

}  // namespace

int RunRecalc(Session& s) {
  if (int status = s.checkHome()) return status;
  if (int status = s.lockTables()) return status;
  if (int status = CheckAreaDirectories(s, 0)) return status;
  auto start = std::chrono::steady_clock::now();
  RecalcResult r;
  // A run that does not start or stops says so, with what failed and what
  // became of the tables, through the run guard.
  if (int rc = RatingCalculations(&r)) return s.failedWith(rc);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (int status = s.finish()) return status;
  std::printf("Areas:               %ld (%ld rated)\n", r.areas, r.ratedAreas);
  std::printf("Games counted:       %ld completed %s\n", r.gamesCounted,
              Plural(r.gamesCounted, "game", "games"));
  std::printf("Games rated:         %ld\n", r.gamesRated);
  std::printf("Players:             %ld\n", r.players);
  std::printf("Blank rows removed:  %ld\n", r.blanksRemoved);
  std::printf("Rows marked deleted: %ld removed\n", r.deletedRemoved);
  std::printf("Time:                %.2f s\n", seconds);
  return kDone;
}

}  // namespace ks::cli
