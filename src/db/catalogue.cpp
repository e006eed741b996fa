// DBASERTN: the table catalogue (field lists and tag arrays of every table
// the door shares with this program), the module's globals, start-up of the
// database layer and the field helpers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "db/DBASERTN.h"
#include "db/DRIVES.h"
#include "db/REPORT.h"
#include "db/dbfield.h"
#include "platform/pc/display.h"
#include "platform/pc/dos/dos.h"
#include "screen/BROWSE.h"
#include "db/OPTIONS.h"

namespace ks {

CODE4 CodeBase;
char CWD[128];
char DOORPATH[61];
char DOOR_ID[9];
char RSTYLE[2];
char fpath[256];

DATA4* data = nullptr;     INDEX4* index = nullptr;     FIELD4* field = nullptr;
DATA4* psdata = nullptr;   INDEX4* psindex = nullptr;   FIELD4* psfield = nullptr;
DATA4* pbdata = nullptr;   INDEX4* pbindex = nullptr;   FIELD4* pbfield = nullptr;
DATA4* rdata = nullptr;    INDEX4* rindex = nullptr;    FIELD4* rfield = nullptr;
DATA4* tempdata = nullptr; INDEX4* tempindex = nullptr; FIELD4* tempfield = nullptr;

std::int32_t KSRECNO = 1;
std::int32_t PLRECNO = 1;
std::int32_t GMRECNO = 0;
std::int32_t PSRECNO = 0;
std::int16_t kscom = 0;

// ---- field lists --------------------------------------------------------------
// Every field is character, no decimals. The order is the field numbering
// that every routine uses (d4field_j).

FIELD4INFO ksdoor[] = {
    {"door_id", 'C', 8, 0},     {"door_desc", 'C', 20, 0},  {"door_path", 'C', 60, 0},
    {"max_game", 'C', 7, 0},    {"max_allow", 'C', 2, 0},   {"def_moves", 'C', 2, 0},
    {"def_days", 'C', 2, 0},    {"rate_style", 'C', 1, 0},  {"rounds", 'C', 2, 0},
    {"team_play", 'C', 1, 0},   {"twit_path", 'C', 60, 0},  {"bull_path", 'C', 60, 0},
    {"flags", 'C', 30, 0},      {nullptr, 0, 0, 0},
};

FIELD4INFO playerfield[] = {
    {"name", 'C', 20, 0},       {"rating", 'C', 4, 0},      {"rate_class", 'C', 1, 0},
    {"wins", 'C', 4, 0},        {"losses", 'C', 4, 0},      {"draws", 'C', 4, 0},
    {"accesses", 'C', 5, 0},    {"last_date", 'C', 8, 0},   {"monitor", 'C', 1, 0},
    {"fore_white", 'C', 1, 0},  {"fore_black", 'C', 1, 0},  {"back_white", 'C', 1, 0},
    {"back_black", 'C', 1, 0},  {"intensity", 'C', 2, 0},   {"block_whit", 'C', 1, 0},
    {"block_blac", 'C', 1, 0},  {"status", 'C', 2, 0},      {"doorid", 'C', 8, 0},
    {"doordesc", 'C', 20, 0},   {nullptr, 0, 0, 0},
};

FIELD4INFO gamefield[] = {
    {"game_numbr", 'C', 7, 0},  {"white_name", 'C', 20, 0}, {"white_rate", 'C', 4, 0},
    {"black_name", 'C', 20, 0}, {"black_rate", 'C', 4, 0},  {"status", 'C', 1, 0},
    {"flag", 'C', 1, 0},        {"whomoves", 'C', 1, 0},    {"white_days", 'C', 2, 0},
    {"white_mves", 'C', 2, 0},  {"white_date", 'C', 8, 0},  {"black_days", 'C', 2, 0},
    {"black_mves", 'C', 2, 0},  {"black_date", 'C', 8, 0},  {"white_hrs", 'C', 2, 0},
    {"white_min", 'C', 2, 0},   {"white_sec", 'C', 2, 0},   {"white_clck", 'C', 8, 0},
    {"white_stat", 'C', 2, 0},  {"black_hrs", 'C', 2, 0},   {"black_min", 'C', 2, 0},
    {"black_sec", 'C', 2, 0},   {"black_clck", 'C', 8, 0},  {"black_stat", 'C', 2, 0},
    {"move_numbr", 'C', 3, 0},  {"status_gme", 'C', 2, 0},  {"rate_flag", 'C', 2, 0},
    {"msg_wait", 'C', 1, 0},    {"piecetaken", 'C', 1, 0},  {"capturelst", 'C', 10, 0},
    {"last_move", 'C', 5, 0},   {"white_rpts", 'C', 5, 0},  {"black_rpts", 'C', 5, 0},
    {nullptr, 0, 0, 0},
};

FIELD4INFO playerbase[] = {
    {"name", 'C', 20, 0}, {"wins", 'C', 4, 0}, {"losses", 'C', 4, 0},
    {"draws", 'C', 4, 0}, {nullptr, 0, 0, 0},
};

FIELD4INFO ratingbase[] = {
    {"name", 'C', 20, 0}, {"rating", 'C', 4, 0}, {nullptr, 0, 0, 0},
};

FIELD4INFO tempbase[] = {
    {"wname", 'C', 20, 0}, {"bname", 'C', 20, 0}, {"outcome", 'C', 1, 0},
    {"datetime", 'C', 9, 0}, {nullptr, 0, 0, 0},
};

// ---- tag arrays: one ascending tag, no filter, duplicates allowed ------------
TAG4INFO ksdoor_tag[] = {{"ksdoor", "DOOR_ID", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
TAG4INFO player_tag[] = {{"player", "NAME", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
TAG4INFO game_tag[] = {{"games", "STATUS", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
TAG4INFO temp_tag[] = {{"tempdata", "WNAME", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};

// ---- start-up ------------------------------------------------------------------

void InitDatabase() {
  d4init(&CodeBase);
  report::RouteTableErrors();
  // Indexes are always opened by name; failed opens and creates are expected
  // (a missing table is created) and are not reported.
  CodeBase.auto_open = 0;
  CodeBase.open_error = 0;
  CodeBase.create_error = 0;
  // A home directory whose path does not fit leaves CWD empty: the tables
  // are then named relative to the current directory, which is the home
  // directory between operations.
  if (!dos::getcwd(CWD, sizeof CWD)) CWD[0] = '\0';
  KSRECNO = 1;
  PLRECNO = 1;
}

void InitCodeBase() {
  InitDatabase();
  InitBrowse();
  ConfigFile(0);
  // The drive mappings of a door set up on DOS (the full-screen program
  // takes no arguments).
  drives::FromEnvironment();
}

// ---- field helpers ---------------------------------------------------------------

namespace {

char* NewString(std::size_t len) {
  char* s = new (std::nothrow) char[len + 1];
  if (!s) pc::fatalExit(1, "Out of memory\n");
  return s;
}

}  // namespace

char* SetCbaseData() {
  char buf[86];
  buf[0] = '\0';
  if (field) dbf::CopyTrimmed(field, buf, sizeof buf);
  std::size_t len = std::strlen(buf);
  char* s = NewString(len);
  std::memcpy(s, buf, len + 1);
  return s;
}

char* initstring(int n) {
  if (n < 1) n = 1;
  if (n > 85) n = 85;
  char* s = NewString(static_cast<std::size_t>(n));
  std::memset(s, ' ', static_cast<std::size_t>(n));
  s[n] = '\0';
  return s;
}

namespace dbf {

FIELD4* Field(DATA4* t, int j) {
  FIELD4* f = t ? d4field_j(t, j) : nullptr;
  // With data null (its table could not be opened) field becomes null too:
  // the field it held belongs to a table closed since.
  if (t == data) ks::field = f;
  return f;
}

void CopyText(char* dst, std::size_t n, const char* src) {
  if (n == 0) return;
  std::size_t len = src ? std::strlen(src) : 0;
  if (len > n - 1) len = n - 1;
  if (len) std::memcpy(dst, src, len);
  dst[len] = '\0';
}

void CopyStored(FIELD4* f, char* dst, std::size_t n) {
  CopyText(dst, n, f ? f4str(f) : "");
}

void CopyTrimmed(FIELD4* f, char* dst, std::size_t n) {
  CopyStored(f, dst, n);
  std::size_t len = std::strlen(dst);
  while (len > 0 && dst[len - 1] == ' ') --len;
  dst[len] = '\0';
}

long Number(FIELD4* f) { return f ? std::atol(f4str(f)) : 0; }

void AssignInt(FIELD4* f, std::int16_t v) {
  if (!f) return;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v));
  f4assign(f, buf);
}

void AssignChar(FIELD4* f, char c) {
  if (!f) return;
  char buf[2] = {c, '\0'};
  f4assign(f, buf);
}

bool IsRow(DATA4* t, long rec) { return t && rec >= 1 && rec <= d4reccount(t); }

namespace {

struct Noted {
  std::string path;
  long recno = 0;
  std::string bytes;
};
Noted g_noted[5];

Noted& NotedOf(RowKind kind) { return g_noted[static_cast<int>(kind)]; }

std::string RowBytes(DATA4* t) { return std::string(d4record(t), static_cast<std::size_t>(d4record_width(t))); }

}  // namespace

void NoteRow(RowKind kind, const char* path, DATA4* t, long recno) {
  Noted& n = NotedOf(kind);
  if (!t || !IsRow(t, recno)) {
    n = Noted{};
    return;
  }
  n.path = path ? path : "";
  n.recno = recno;
  n.bytes = RowBytes(t);
}

bool RowAsNoted(RowKind kind, const char* path, DATA4* t, long recno) {
  const Noted& n = NotedOf(kind);
  if (n.bytes.empty() || n.recno != recno || n.path != (path ? path : "")) return true;
  return RowBytes(t) == n.bytes;
}

}  // namespace dbf

void ForgetRowRead(RowKind kind) { dbf::NotedOf(kind) = dbf::Noted{}; }

namespace dbf {

bool Clamp(DATA4* t, std::int32_t* recno) {
  long count = t ? d4reccount(t) : 0;
  if (count < 0) count = 0;
  if (*recno < 1) *recno = 1;
  if (*recno > count) *recno = static_cast<std::int32_t>(count);
  return *recno >= 1;
}

}  // namespace dbf

}  // namespace ks
