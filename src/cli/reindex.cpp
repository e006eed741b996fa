// kssys reindex: every index of the home directory and of its areas
// rebuilt from the rows.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CLI.h"
#include "cli/command.h"
#include "door/DBASERTN.h"
#include "door/DRIVES.h"
#include "door/REPORT.h"

namespace ks::cli {

namespace {

// Rebuilds the index of the table that open left in *d / *i and closes it;
// true when there was one to rebuild.
bool Rebuild(DATA4* d, INDEX4* i) {
  bool done = d && i && i4reindex(i) == 0;
  d4close(d);
  return done;
}

}  // namespace

int RunReindex(Session& s) {
  if (int status = s.checkHome()) return status;
  if (int status = s.lockTables()) return status;
  // An index that opening finds damaged or out of step is rebuilt from
  // the rows and said as a note: what this command is for.
  report::Step("Rebuilding the indexes");
  long home = 0, areas = 0, inAreas = 0;
  std::vector<std::string> leftOut;  // messages of areas with no directory here

  long count = 0;
  for (catalogue::Id id : {catalogue::kDoor, catalogue::kPlayer, catalogue::kRbase}) {
    Handles h = OpenHomeTable(id);
    if (id == catalogue::kDoor) count = d4reccount(h.data);
    home += Rebuild(h.data, h.index);
  }

  for (std::int32_t row = 1; row <= count; ++row) {
    report::Progress(row - 1, count);
    Area area = ReadArea(row);
    // An area on a DOS drive that has no directory here is left out, and
    // said at the end.
    std::string problem = drives::AreaProblem(area, "Its indexes were left as they are.");
    if (!problem.empty()) {
      leftOut.push_back(problem);
      continue;
    }
    ++areas;
    // (A blank id names no game table: no handle.)
    for (catalogue::Id id : {catalogue::kGame, catalogue::kPstats, catalogue::kPbase}) {
      Handles h = OpenAreaTable(id, area);
      inAreas += Rebuild(h.data, h.index);
    }
  }
  report::StepDone();
  for (const std::string& m : leftOut) report::Notice(m.c_str());
  if (int status = s.finish()) return status;
  std::printf("Indexes rebuilt: %ld (%ld in the home directory, %ld in %ld %s)\n",
              home + inAreas, home, inAreas, areas, areas == 1 ? "area" : "areas");
  return kDone;
}

}  // namespace ks::cli
