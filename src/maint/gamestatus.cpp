// The player game status walk: one action on one player's games in every
// area.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "door/REPORT.h"
#include "safety/RUNGUARD.h"
#include "maint/MAINT.h"
#include "maint/MAINTUTIL.h"
#include "door/DRIVES.h"
#include "platform/dos/dos.h"
#include "platform/table/inspect.h"

namespace ks {

namespace {

// Text without its trailing blanks, into out (room for 32 bytes).
void trimmed(const char* text, char* out) {
  std::size_t n = std::strlen(text);
  // The cut at 31 leaves room for the ending zero in a 32-byte buffer. It comes before the blanks
  // are dropped, so blanks just inside the cut go too.
  if (n > 31) n = 31;
  while (n > 0 && text[n - 1] == ' ') --n;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

void trimmed(const char* text, std::string& out) {
  char buf[32];
  trimmed(text, buf);
  out = buf;
}

// What the walk finds in an area, looked at before it begins.
enum class Found { Skipped, None, Some };

bool Mine(const char* name, const char* white, const char* black, const char* status) {
  char w[32], b[32];
  trimmed(white, w);
  trimmed(black, b);
  bool mine = ::strcasecmp(name, w) == 0 || ::strcasecmp(name, b) == 0;
  return mine && status[0] != 'D' && status[0] != 'J' && status[0] != 'C';
}

// For each door row (from 1), whether its game table holds a game of the
// player name that the walk changes; read without changing anything (no
// table or index is opened through the open routines, nothing is made). A
// table that cannot be read counts as one that does: the run's check then
// says what is wrong with it.
std::vector<Found> Survey(const char* name) {
  std::vector<Found> found(1, Found::Skipped);
  std::string home = CWD[0] ? CWD : ".";
  std::string doorFile = dos::resolve(home + "/KSDOOR.DBF");
  if (!dos::entryStatus(doorFile)) return found;
  int keepOpen = CodeBase.auto_open;
  CodeBase.auto_open = 0;  // the rows only: the door's index is not touched
  DATA4* door = d4open(&CodeBase, doorFile.c_str());
  CodeBase.auto_open = keepOpen;
  CodeBase.error_code = 0;
  long rows = door ? d4reccount(door) : 0;
  for (long row = 1; row <= rows; ++row) {
    Area area = ReadArea(door, static_cast<std::int32_t>(row));
    char dir[kPathSize], table[9];
    bool entered = dos::chdir(CWD) == 0 && dos::chdir(area.dir) == 0;
    dos::chdir(CWD);
    if (!drives::Locate(area.dir).mapped || !AreaDirectory(area, dir, sizeof dir, false) ||
        !GameTableName(area, table, sizeof table) || !entered) {
      found.push_back(Found::Skipped);
      continue;
    }
    std::string dbf = dos::resolve(std::string(dir) + "/" + table + ".DBF");
    if (!dos::entryStatus(dbf)) {
      found.push_back(Found::Skipped);
      continue;
    }
    ks::table::DataFacts facts;
    auto text = [&](const char* row, int j, char* out, std::size_t n) {
      const ks::table::FieldDef& f = facts.header.fields[static_cast<std::size_t>(j - 1)];
      std::size_t w = std::min(static_cast<std::size_t>(f.width), n - 1);
      std::memcpy(out, row + f.offset, w);
      out[w] = '\0';
    };
    bool some = false;
    int rc = ks::table::inspectTable(dbf, "", "", [&](long, const char* r, bool past) {
      if (past) return 1;
      if (facts.header.fields.size() < static_cast<std::size_t>(fld::game::kStatus)) return 1;
      char white[32], black[32], status[8];
      text(r, fld::game::kWhiteName, white, sizeof white);
      text(r, fld::game::kBlackName, black, sizeof black);
      text(r, fld::game::kStatus, status, sizeof status);
      some = Mine(name, white, black, status);
      return some ? 1 : 0;
    }, &facts, nullptr);
    if (rc != 0 || facts.code != 0) some = true;  // the run's check tells
    found.push_back(some ? Found::Some : Found::None);
  }
  if (door) d4close(door);
  CodeBase.error_code = 0;
  dos::chdir(CWD);
  return found;
}

}  // namespace

// What the walk uses: the door table, and the game table of every area it
// enters, which it rewrites.
guard::Plan StatusPlan() {
  guard::Plan p;
  p.operation = "status";
  p.title = "The game status change";
  p.home = {{catalogue::kDoor, guard::Use::Read}};
  p.areas = guard::Areas::Every;
  p.area = {{catalogue::kGame, guard::Use::Write}};
  p.passOverUnentered = true;
  return p;
}

namespace {

// The games of one game table a door row names: the set of rows counted
// for it so far (two rows naming one table count its games once).
using Counted = std::map<std::string, std::pair<std::string, std::set<long>>>;

// The walk through the game table of one area that holds a game of the
// player: each of them gets the action's status letter and today's dates.
// 0, or the first failure.
int WalkArea(const Area& area, const char* name, const char* letter, const char* today, Counted* tables,
             GameStatusResult::Area* found) {
  bool entered = dos::chdir(CWD) == 0 && dos::chdir(area.dir) == 0;
  Handles h = OpenAreaTable(catalogue::kGame, area);
  data = h.data;
  index = h.index;
  if (!entered || h.created || !h.data) {
    maint::Close(data, "closing the game table");
    found->skipped = true;
    return 0;
  }
  int rc = maint::Opened(data, index, "opening the game table");
  // The area's game table read and written under its locks: a game the
  // door completes meanwhile (when it locks) is never changed after.
  if (rc == 0) rc = maint::Check(d4lock(data), "locking the game table");
  char table[9];
  std::string file =
      GameTableName(area, table, sizeof table)
          ? dos::targetStatus(dos::resolve(maint::AreaFilePath(area, (std::string(table) + ".DBF").c_str()))).identity()
          : std::string();
  if (file.empty()) file = "row " + std::to_string(area.row);
  auto seen = tables->emplace(file, std::make_pair(found->id, std::set<long>()));
  if (!seen.second) found->sameTableAs = seen.first->second.first;
  std::set<long>& counted = seen.first->second.second;
  for (long row = 1; rc == 0 && row <= d4reccount(data); ++row) {
    rc = maint::Check(d4go(data, row), "reading a game");
    if (rc) break;
    char white[32], black[32], status[8];
    fields::CopyStored(fields::Field(data, fld::game::kWhiteName), white, sizeof white);
    fields::CopyStored(fields::Field(data, fld::game::kBlackName), black, sizeof black);
    fields::CopyStored(fields::Field(data, fld::game::kStatus), status, sizeof status);
    if (!Mine(name, white, black, status)) continue;
    fields::Assign(fields::Field(data, fld::game::kStatus), letter);
    fields::Assign(fields::Field(data, fld::game::kWhiteDate), today);
    fields::Assign(fields::Field(data, fld::game::kBlackDate), today);
    rc = maint::Check(d4write(data, row), "writing a game");
    if (rc == 0 && counted.insert(row).second) ++found->changed;
  }
  if (rc == 0) rc = maint::Close(data, "writing the game table");
  return rc;
}

// The player's name from the record, trimmed, into name (room for 32).
void NameOf(const GameStatusRecord* rec, char* name) {
  char held[sizeof rec->name + 1] = "";
  if (rec) {
    std::memcpy(held, rec->name, sizeof rec->name);
    held[sizeof rec->name] = '\0';
  }
  trimmed(held, name);
}

// The status letter of the record's action (Activate, Suspend, Delete).
const char* LetterOf(const GameStatusRecord* rec) {
  if (rec && rec->action == 1) return "S";
  if (rec && rec->action == 2) return "D";
  return "A";
}

// What the walk over the areas works with.
struct StatusWalk {
  char name[32];
  const char* letter;
  const char* today;
  std::vector<Found> found;  // by door row
  bool any = false;          // some area holds a game of the player
  bool holds(std::int32_t row) const {
    return row >= 1 && static_cast<std::size_t>(row) < found.size() && found[static_cast<std::size_t>(row)] == Found::Some;
  }
};

// Every area in turn, from door row 1 to areas: those that hold a game of
// the player walked. 0, or the first failure (the walk stops there).
int WalkAreas(const StatusWalk& w, long areas, GameStatusResult* result, AreaWalkEnd* walked) {
  // The games changed, by game table (its file): a table two area rows
  // name is walked for each, its games counted once.
  Counted tables;
  int rc = 0;
  std::int32_t row = 1;
  for (; rc == 0 && row <= areas; ++row) {
    report::Progress(row - 1, areas);
    Area area = ReadArea(row);
    walked->last = area;
    walked->read = true;
    if (w.any && guard::LeftOut(row)) continue;
    GameStatusResult::Area done;
    trimmed(area.id, done.id);
    if (!w.holds(row)) {
      // No game of the player to change here (or no table to walk).
      std::size_t at = static_cast<std::size_t>(row);
      done.skipped = at >= w.found.size() || w.found[at] == Found::Skipped;
      if (result) result->areas.push_back(done);
      continue;
    }
    rc = WalkArea(area, w.name, w.letter, w.today, &tables, &done);
    if (result) {
      result->changed += done.changed;
      result->areas.push_back(done);
    }
  }
  walked->row = row;
  return rc;
}

}  // namespace

int WalkGameStatus(const GameStatusRecord* rec, GameStatusResult* result, AreaWalkEnd* end) {
  if (result) *result = GameStatusResult{};
  AreaWalkEnd unused;
  AreaWalkEnd& walked = end ? *end : unused;
  walked = AreaWalkEnd{};
  char* today = strdate();
  if (!today) {
    report::Error(0, "", "The game status change was not started: no memory is left. Nothing was changed.");
    return -1;
  }
  report::Step("Game Status Changes in Progress");
  StatusWalk w;
  w.letter = LetterOf(rec);
  w.today = today;
  NameOf(rec, w.name);

  // Only the game tables that hold a game of the player are copied and
  // rewritten; when none does, the run changes nothing and makes no backup.
  w.found = Survey(w.name);
  for (std::size_t row = 1; row < w.found.size(); ++row) w.any = w.any || w.holds(static_cast<std::int32_t>(row));
  guard::Plan plan = StatusPlan();
  plan.areaUsed = [&w](std::int32_t row) { return w.holds(row); };
  guard::RunGuard run(plan);
  int rc = !w.any || run.begin() ? 0 : -1;
  long areas = 0;
  if (rc == 0) {
    OpenDoor();
    rc = maint::Opened(data, index, "opening the door table");
    areas = d4reccount(data);
    if (rc == 0) rc = maint::Close(data, "closing the door table");
  }
  // (The walk starts at door row 1 even when the run could not begin.)
  if (rc == 0)
    WalkAreas(w, areas, result, &walked);
  else
    walked.row = 1;
  dos::chdir(CWD);

  report::StepDone();
  delete[] today;
  return run.end();
}

int UpdatePlayerGameStatus(const GameStatusRecord* rec, GameStatusResult* result) {
  AreaWalkEnd end;
  int rc = WalkGameStatus(rec, result, &end);
  // The current area as the walk leaves it, as the menus have always had it.
  if (end.read) SetCurrentArea(end.last);
  if (end.row) KSRECNO = end.row;
  return rc;
}

}  // namespace ks
