// kssys status NAME --activate|--suspend|--delete|--update: the walk of
// "Player Game Status".
#include <cstdio>
#include <cstring>

#include <strings.h>

#include "cli/CLI.h"
#include "cli/areas.h"
#include "cli/command.h"
#include "cli/output.h"
#include "cli/readonly.h"
#include "door/REPORT.h"
#include "maint/MAINT.h"

namespace ks::cli {

namespace {

// Whether any area's game table holds a game of the player name (white or
// black, without regard to case and padding), read as the tables are.
// kDone when one does (*plays true) or none does; else the status of a
// table that could not be read (said).
int PlaysAnyGame(Session& s, const std::string& name, bool* plays) {
  *plays = false;
  std::vector<AreaRow> areas;
  if (!ReadAreas(areas)) return s.failed("the door table cannot be read; nothing done");
  std::string_view want = Unpadded(name);
  // The lengths are compared first, so "Ann" does not match "Anna". They also bound strncasecmp,
  // since a view into a row has no zero at its end.
  auto same = [&](std::string_view v) {
    v = Unpadded(v);
    return v.size() == want.size() && ::strncasecmp(v.data(), want.data(), want.size()) == 0;
  };
  for (const AreaRow& a : areas) {
    Area area;
    if (!SelectArea(a.recno, &area)) return s.failed("the door table cannot be read; nothing done");
    std::string dbf = AreaTableFile(area, catalogue::kGame);
    if (dbf.empty()) continue;
    table::DataFacts facts;
    std::string why;
    // The function reads its fields through facts, which the same call fills in. It returns 1 at
    // the first game found, to end the scan there.
    int rc = ScanTable(dbf, s.inv().waitSeconds != 0 ? s.inv().waitSeconds : kTableWait, [&](long, const char* row) {
      *plays = same(FieldOf(facts, row, fld::game::kWhiteName)) || same(FieldOf(facts, row, fld::game::kBlackName));
      return *plays ? 1 : 0;
    }, &facts, &why);
    // Asked before rc: once a game is found, how the scan ended no longer matters.
    if (*plays) return kDone;
    if (rc == e4open) continue;  // no game table: no games
    if (rc == e4locked) return s.busy("another program is writing " + FromHome(dbf) + "; nothing done, try again");
    if (rc) return s.failed(FromHome(dbf) + ": " + why + "; nothing done");
  }
  return kDone;
}

}  // namespace

// Everything that can refuse the command comes before WalkGameStatus: the options, the name, the
// directories and the search for a game. The search runs after lockTables, so another run of this
// program cannot change the tables between the search and the walk.
int RunStatus(Session& s) {
  struct Action {
    const char* option;
    std::uint16_t action;
    const char* done;
  };
  // --update carries the same action and the same word as --activate.
  static const Action kActions[] = {
      {"activate", 0, "Activated"},
      {"suspend", 1, "Suspended"},
      {"delete", 2, "Deleted"},
      {"update", 0, "Activated"},
  };
  const Action* chosen = nullptr;
  for (const Action& a : kActions) {
    // The loop goes on after a match, so that a second option is noticed and refused.
    if (!s.inv().has(a.option)) continue;
    if (chosen) return s.usage("give one of --activate, --suspend, --delete, --update");
    chosen = &a;
  }
  if (!chosen) return s.usage("give one of --activate, --suspend, --delete, --update");

  // Read without a test: the command must have been given its NAME before this runs.
  const std::string& name = s.inv().args[0];
  GameStatusRecord rec{};
  if (name.find_first_not_of(' ') == std::string::npos) return s.usage("NAME is blank");
  // The array also holds the ending zero, so a name as long as the array is already too long: 20
  // characters need 21 bytes.
  if (name.size() >= sizeof rec.name)
    return s.usage("NAME '" + name + "' is longer than the 20 characters of a player name");
  std::memcpy(rec.name, name.c_str(), name.size() + 1);
  rec.action = chosen->action;

  if (int status = s.checkHome()) return status;
  if (int status = s.lockTables()) return status;
  if (int status = CheckAreaDirectories(s, 0)) return status;
  bool plays = false;
  if (int status = PlaysAnyGame(s, name, &plays)) return status;
  if (!plays) return s.failed("no area has a game of " + name + "; nothing done");
  GameStatusResult r;
  if (int rc = WalkGameStatus(&rec, &r)) return s.failedWith(rc);
  // The counts are printed only after finish() has succeeded, so a run that fails there does not
  // report games as changed.
  if (int status = s.finish()) return status;

  std::printf("%s the games of %s: %ld %s changed\n", chosen->done, name.c_str(), r.changed,
              r.changed == 1 ? "game" : "games");
  // The id column is 8 wide, the width of door_id in the door table.
  for (const GameStatusResult::Area& a : r.areas) {
    if (a.skipped)
      std::printf("  %-8s  skipped (no directory or no game table)\n", a.id.c_str());
    else if (!a.sameTableAs.empty())
      std::printf("  %-8s  %ld (the same game table as %s above, counted there)\n", a.id.c_str(), a.changed,
                  a.sameTableAs.c_str());
    else
      std::printf("  %-8s  %ld\n", a.id.c_str(), a.changed);
  }
  return kDone;
}

}  // namespace ks::cli
