// The player game status walk: one action on one player's games in every
// area.
#include <strings.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "db/REPORT.h"
#include "db/RUNGUARD.h"
#include "maint/MAINT.h"
#include "maint/MAINTUTIL.h"
#include "platform/pc/dos/dos.h"

namespace ks {

namespace {

// Text without its trailing blanks, into out (room for 32 bytes).
void trimmed(const char* text, char* out) {
  std::size_t n = std::strlen(text);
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

}  // namespace

// What the walk uses: the door table, and the game table of every area it
// enters, which it rewrites.
guard::Plan StatusPlan() {
  guard::Plan p;
  p.operation = "status";
  p.title = "The game status change";
  p.home = {{guard::Table::Door, guard::Use::Read}};
  p.areas = guard::Areas::Every;
  p.area = {{guard::Table::Game, guard::Use::Write}};
  p.passOverUnentered = true;
  return p;
}

int UpdatePlayerGameStatus(const GameStatusRecord* rec, GameStatusResult* result) {
  if (result) *result = GameStatusResult{};
  char* today = strdate();
  report::Step("Game Status Changes in Progress");

  const char* letter = "A";
  if (rec && rec->action == 1) letter = "S";
  if (rec && rec->action == 2) letter = "D";

  char name[32];
  char held[sizeof rec->name + 1] = "";
  if (rec) {
    std::memcpy(held, rec->name, sizeof rec->name);
    held[sizeof rec->name] = '\0';
  }
  trimmed(held, name);

  guard::RunGuard run(StatusPlan());
  int rc = run.begin() ? 0 : -1;
  long areas = 0;
  if (rc == 0) {
    OpenDoor();
    rc = maint::Opened(data, index, "opening the door table");
    areas = d4reccount(data);
    if (rc == 0) rc = maint::Close(data, "closing the door table");
  }

  // The games changed, by game table (its file): a table two area rows
  // name is walked for each, its games counted once.
  std::map<std::string, std::pair<std::string, std::set<long>>> tables;
  for (KSRECNO = 1; rc == 0 && KSRECNO <= areas; ++KSRECNO) {
    report::Progress(KSRECNO - 1, areas);
    ReadDoorPath();
    if (guard::LeftOut(KSRECNO)) continue;
    GameStatusResult::Area area;
    trimmed(DOOR_ID, area.id);
    bool entered = dos::chdir(CWD) == 0 && dos::chdir(DOORPATH) == 0;
    bool created = OpenGame() == -1;
    if (!entered || created) {
      maint::Close(data, "closing the game table");
      area.skipped = true;
      if (result) result->areas.push_back(area);
      continue;
    }
    rc = maint::Opened(data, index, "opening the game table");
    // The area's game table read and written under its locks: a game the
    // door completes meanwhile (when it locks) is never changed after.
    if (rc == 0) rc = maint::Check(d4lock(data), "locking the game table");
    char table[9];
    std::string file = GameTableName(table, sizeof table)
                           ? dos::targetStatus(dos::resolve(maint::AreaFilePath((std::string(table) + ".DBF").c_str())))
                                 .identity()
                           : std::string();
    if (file.empty()) file = "row " + std::to_string(KSRECNO);
    auto seen = tables.emplace(file, std::make_pair(area.id, std::set<long>()));
    if (!seen.second) area.sameTableAs = seen.first->second.first;
    std::set<long>& counted = seen.first->second.second;
    for (long row = 1; rc == 0 && row <= d4reccount(data); ++row) {
      rc = maint::Check(d4go(data, row), "reading a game");
      if (rc) break;
      char white[32], black[32], status[8];
      dbf::CopyStored(dbf::Field(data, fld::game::kWhiteName), white, sizeof white);
      dbf::CopyStored(dbf::Field(data, fld::game::kBlackName), black, sizeof black);
      dbf::CopyStored(dbf::Field(data, fld::game::kStatus), status, sizeof status);
      char w[32], b[32];
      trimmed(white, w);
      trimmed(black, b);
      bool mine = ::strcasecmp(name, w) == 0 || ::strcasecmp(name, b) == 0;
      if (!mine || status[0] == 'D' || status[0] == 'J' || status[0] == 'C') continue;
      dbf::Assign(dbf::Field(data, fld::game::kStatus), letter);
      dbf::Assign(dbf::Field(data, fld::game::kWhiteDate), today);
      dbf::Assign(dbf::Field(data, fld::game::kBlackDate), today);
      rc = maint::Check(d4write(data, row), "writing a game");
      if (rc == 0 && counted.insert(row).second) ++area.changed;
    }
    if (rc == 0) rc = maint::Close(data, "writing the game table");
    if (result) {
      result->changed += area.changed;
      result->areas.push_back(area);
    }
  }
  dos::chdir(CWD);

  report::StepDone();
  delete[] today;
  return run.end();
}

}  // namespace ks
