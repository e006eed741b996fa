// The player game status walk: one action on one player's games in every
// area.
#include <strings.h>

#include <cstring>

#include "db/REPORT.h"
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

void UpdatePlayerGameStatus(const GameStatusRecord* rec, GameStatusResult* result) {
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

  OpenDoor();
  long areas = d4reccount(data);
  d4close(data);

  for (KSRECNO = 1; KSRECNO <= areas; ++KSRECNO) {
    report::Progress(KSRECNO - 1, areas);
    ReadDoorPath();
    GameStatusResult::Area area;
    trimmed(DOOR_ID, area.id);
    bool entered = dos::chdir(CWD) == 0 && dos::chdir(DOORPATH) == 0;
    bool created = OpenGame() == -1;
    if (!entered || created) {
      d4close(data);
      area.skipped = true;
      if (result) result->areas.push_back(area);
      continue;
    }
    for (long row = 1; row <= d4reccount(data); ++row) {
      d4go(data, row);
      char white[32], black[32], status[8];
      maint::fieldText(data, field, 2, white, sizeof white);
      maint::fieldText(data, field, 4, black, sizeof black);
      maint::fieldText(data, field, 6, status, sizeof status);
      char w[32], b[32];
      trimmed(white, w);
      trimmed(black, b);
      bool mine = ::strcasecmp(name, w) == 0 || ::strcasecmp(name, b) == 0;
      if (!mine || status[0] == 'D' || status[0] == 'J' || status[0] == 'C') continue;
      maint::assignField(data, field, 6, letter);
      maint::assignField(data, field, 11, today);
      maint::assignField(data, field, 14, today);
      d4write(data, row);
      ++area.changed;
    }
    d4close(data);
    if (result) {
      result->changed += area.changed;
      result->areas.push_back(area);
    }
  }
  dos::chdir(CWD);

  report::StepDone();
  delete[] today;
}

}  // namespace ks
