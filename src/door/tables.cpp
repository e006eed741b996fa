// DBASERTN: where each table lives, and its create and open routines.
//
// Every table is addressed by a full path built from the home directory
// (CWD) or the current area's directory, so nothing depends on the current
// directory. The area directory is DOORPATH taken from the home directory
// (or as it stands when absolute); when it is missing, the routines that
// need one of its tables make it, so an area's tables always live in its own
// directory and never in the home directory by accident.
//
// An open routine gives a table with a working index, or null handles: a
// table that is missing is created (silently, as always); one that exists
// but cannot be used (a directory, a FIFO, a link to nothing, unreadable,
// damaged) is left as it is, and the table library has reported it; an
// index that cannot be used is kept aside and rebuilt by the library, and
// when that fails the table is closed again.
#include <cstdio>
#include <cstring>
#include <string>

#include "door/DBASERTN.h"
#include "door/DRIVES.h"
#include "door/REPORT.h"
#include "door/FIELDS.h"
#include "platform/dos/dos.h"

namespace ks {

namespace {

void BackHome() {
  if (CWD[0]) dos::chdir(CWD);
}

// dst = dir + '/' + name (dir empty: name alone). False when it does not fit.
bool JoinPath(char* dst, std::size_t size, const char* dir, const char* name) {
  int n = (dir && dir[0]) ? std::snprintf(dst, size, "%s/%s", dir, name)
                          : std::snprintf(dst, size, "%s", name);
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    if (size) dst[0] = '\0';
    return false;
  }
  return true;
}

// The name a table is given to the library (the catalogue's).
constexpr const char* NameOf(catalogue::Id id) { return catalogue::Of(id).name; }

// Full path of a table in the home directory; "" when it does not fit.
std::string HomeTable(const char* name) {
  char path[kPathSize];
  JoinPath(path, sizeof path, CWD, name);
  return path;
}

// Full path of a table in an area's directory; "" when it has none here.
std::string AreaTable(const Area& area, const char* name, bool create) {
  char dir[kPathSize], path[kPathSize];
  bool ok = AreaDirectory(area, dir, sizeof dir, create) && JoinPath(path, sizeof path, dir, name);
  BackHome();
  return ok ? std::string(path) : std::string();
}

// The base name of an area's table: the catalogue's, or for the game table
// the area's identifier. False for a blank identifier.
bool AreaTableName(catalogue::Id id, const Area& area, char* out, std::size_t size) {
  if (id == catalogue::kGame) return GameTableName(area, out, size);
  return JoinPath(out, size, "", catalogue::Of(id).name);
}

// Makes every missing level of dir.
void MakeDirectories(const std::string& dir) {
  if (dir.empty() || dos::exists(dir.c_str())) return;
  for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos == dir.size() || dir[pos] == '/') {
      std::string prefix = dir.substr(0, pos);
      if (!dos::exists(prefix.c_str())) dos::mkdir(prefix.c_str());
    }
  }
}

enum class Opened {
  Yes,
  Missing,   // nothing at its name: the table is to be created
  Unusable,  // there, but not a table that can be used (reported)
};

// d4open into *d. The library reports every failure but a missing file.
Opened OpenData(DATA4** d, const char* path) {
  *d = path[0] ? d4open(&CodeBase, path) : nullptr;
  if (*d) return Opened::Yes;
  if (CodeBase.error_code == 0 || !path[0]) CodeBase.error_code = e4open;
  return CodeBase.error_code == e4open ? Opened::Missing : Opened::Unusable;
}

// The index of the open table *d into *i: opened, or made when missing, or
// rebuilt when it cannot be used (all by the library). When there is no
// working index the table is closed again: both handles null.
void OpenIndex(DATA4** d, INDEX4** i, const char* path, const TAG4INFO* tags) {
  *i = nullptr;
  if (!*d) return;
  *i = i4open_build(*d, path, tags);
  if (!*i) {
    int e = CodeBase.error_code;
    d4close(*d);
    *d = nullptr;
    CodeBase.error_code = e ? e : e4index;
  }
}

// The table at path after its open routine found it missing and created
// it (made: the create's result, 0 or the library's code): opened, or
// reported when it still cannot be, unless the library reported why the
// create failed. e4create (the name was taken) and e4parm are not reported
// by the library, and neither is a create routine that did not get as far
// as the library (e4create).
Opened OpenCreated(DATA4** d, const char* path, int made) {
  Opened o = OpenData(d, path);
  if (o == Opened::Missing && (made == 0 || made == e4create || made == e4parm))
    report::Error(e4open, path, "the table could not be created");
  return o;
}

// Opens the table at path into *d and *i; a missing one is made by create
// first (before is run just before, as OpenDoor clears the screen). True
// when it was created.
template <typename Create>
bool OpenTable(DATA4** d, INDEX4** i, const std::string& path, const TAG4INFO* tags, Create create,
               void (*before)() = nullptr) {
  *i = nullptr;
  Opened o = OpenData(d, path.c_str());
  bool created = false;
  if (o == Opened::Missing) {
    if (before) before();
    o = OpenCreated(d, path.c_str(), create());
    created = true;
  }
  if (o == Opened::Yes) OpenIndex(d, i, path.c_str(), tags);
  return created;
}

// Creates the data file and its index at path and closes it again. An
// existing file is left untouched (the create fails). 0, or the library's
// code (e4create when there is no path).
int CreateTable(const char* path, const FIELD4INFO* fields, const TAG4INFO* tags) {
  if (!path[0]) return e4create;
  DATA4* d = d4create(&CodeBase, path, fields, nullptr);
  int made = CodeBase.error_code;
  if (d) i4create(d, path, tags);
  d4close(d);
  return made;
}

}  // namespace

// ---- the area directory ---------------------------------------------------------

bool AreaDirectory(char* out, std::size_t size, bool create) {
  return AreaDirectory(CurrentArea(), out, size, create);
}

bool AreaDirectory(const Area& area, char* out, std::size_t size, bool create) {
  const char* stored = area.dir;  // door_path
  std::string path;
  if (dos::isDrivePath(stored) || dos::isNetworkPath(stored)) {
    // A DOS path: through the drive table; nothing when it has no
    // directory here (never made, not even as a name in the home
    // directory).
    drives::Place p = drives::Locate(stored);
    if (!p.mapped || p.dir.empty()) {
      if (size) out[0] = '\0';
      return false;
    }
    path = p.dir;
  } else {
    path = dos::hostPath(stored);
  }
  while (!path.empty() && path.back() == ' ') path.pop_back();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string dir;
  if (path.empty())
    dir = CWD;
  else if (path[0] == '/' || !CWD[0])
    dir = path;
  else
    dir = std::string(CWD) + "/" + path;
  if (dir.size() + 1 > size) {
    if (size) out[0] = '\0';
    return false;
  }
  if (create && !path.empty()) MakeDirectories(dos::resolve(dir));
  std::memcpy(out, dir.c_str(), dir.size() + 1);
  return true;
}

bool GameTableName(char* out, std::size_t size) { return GameTableName(CurrentArea(), out, size); }

bool GameTableName(const Area& area, char* out, std::size_t size) {
  const char* id = area.id;
  std::size_t len = strnlen(id, sizeof area.id);
  while (len > 0 && id[len - 1] == ' ') --len;
  if (len == 0 || len + 1 > size) {
    if (size) out[0] = '\0';
    return false;
  }
  for (std::size_t i = 0; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(id[i]);
    out[i] = (c < 0x20 || std::strchr("\\/:*?\"<>|.", c)) ? '_' : static_cast<char>(c);
  }
  out[len] = '\0';
  return true;
}

// ---- create routines ---------------------------------------------------------------

int CreateDoorMaster() {
  BackHome();
  return CreateTable(HomeTable(NameOf(catalogue::kDoor)).c_str(), ksdoor, ksdoor_tag);
}

int CreatePlayerMaster() {
  BackHome();
  return CreateTable(HomeTable(NameOf(catalogue::kPlayer)).c_str(), playerfield, player_tag);
}

int CreateRatingBaseFile() {
  BackHome();
  return CreateTable(HomeTable(NameOf(catalogue::kRbase)).c_str(), ratingbase, player_tag);
}

namespace {

const FIELD4INFO* FieldsOf(catalogue::Id id) {
  switch (id) {
    case catalogue::kGame: return gamefield;
    case catalogue::kPbase: return playerbase;
    default: return playerfield;  // pstats
  }
}

const TAG4INFO* TagsOf(catalogue::Id id) { return id == catalogue::kGame ? game_tag : player_tag; }

}  // namespace

int CreateAreaTable(catalogue::Id id, const Area& area) {
  char name[9];
  if (!AreaTableName(id, area, name, sizeof name)) return e4create;
  std::string path = AreaTable(area, name, true);
  return path.empty() ? e4create : CreateTable(path.c_str(), FieldsOf(id), TagsOf(id));
}

int CreateGameMaster() { return CreateAreaTable(catalogue::kGame, CurrentArea()); }

int CreateStatsMaster() { return CreateAreaTable(catalogue::kPstats, CurrentArea()); }

int CreatePlayerBaseFile() { return CreateAreaTable(catalogue::kPbase, CurrentArea()); }

// ---- open routines ------------------------------------------------------------------

void (*PstatsLost)() = nullptr;

void OpenDoor() {
  OpenTable(&data, &index, HomeTable(NameOf(catalogue::kDoor)), ksdoor_tag, CreateDoorMaster, dos::clearScreen);
}

std::int16_t OpenPlayer() {
  static bool creating = false;  // a table that cannot be created: no loop
  const std::string path = HomeTable(NameOf(catalogue::kPlayer));
  index = nullptr;
  Opened o = OpenData(&data, path.c_str());
  if (o == Opened::Missing) {
    int made = e4create;
    if (!creating) {
      creating = true;
      made = CreatePlayerMaster();
      AddPlayerRecord();  // opens the new table through OpenPlayer, one blank row
      creating = false;
    }
    o = creating ? OpenData(&data, path.c_str()) : OpenCreated(&data, path.c_str(), made);
  }
  if (o == Opened::Yes) OpenIndex(&data, &index, path.c_str(), player_tag);
  return 0;
}

namespace {

// pstats: a missing one is made; one that can then still not be opened is
// the caller's failure (code set, no handles).
Handles OpenPstatsOf(const Area& area, const std::string& path, bool* lost) {
  Handles h;
  Opened o = OpenData(&h.data, path.c_str());
  if (o == Opened::Missing) {
    h.created = true;
    CreateAreaTable(catalogue::kPstats, area);
    o = OpenData(&h.data, path.c_str());
    if (o != Opened::Yes) {
      h.data = nullptr;
      h.created = false;
      if (CodeBase.error_code == 0) CodeBase.error_code = e4create;
      h.code = CodeBase.error_code;
      *lost = true;
      return h;
    }
  }
  if (o == Opened::Yes) OpenIndex(&h.data, &h.index, path.c_str(), player_tag);
  return h;
}

// lost: pstats was missing and could be neither made nor opened.
Handles OpenAreaTable(catalogue::Id id, const Area& area, bool* lost) {
  Handles h;
  char name[9];
  std::string path;
  if (AreaTableName(id, area, name, sizeof name)) path = AreaTable(area, name, false);
  if (path.empty()) {
    // No directory for the area here (a DOS drive that is not mapped, a
    // path too long), or no name: nothing to open, nothing made.
    CodeBase.error_code = h.code = e4open;
    return h;
  }
  if (id == catalogue::kPstats) {
    h = OpenPstatsOf(area, path, lost);
  } else {
    // The create makes the area directory when it is missing.
    h.created = OpenTable(&h.data, &h.index, path, TagsOf(id), [&] { return CreateAreaTable(id, area); });
  }
  if (!h.data) h.code = CodeBase.error_code ? CodeBase.error_code : e4open;
  return h;
}

}  // namespace

Handles OpenAreaTable(catalogue::Id id, const Area& area) {
  bool lost = false;
  return OpenAreaTable(id, area, &lost);
}

std::int16_t OpenGame() {
  Handles h = OpenAreaTable(catalogue::kGame, CurrentArea());
  data = h.data;
  index = h.index;
  return h.created || !h.data ? -1 : 0;
}

void OpenPstats() {
  bool lost = false;
  Handles h = OpenAreaTable(catalogue::kPstats, CurrentArea(), &lost);
  psdata = h.data;
  psindex = h.index;
  // Neither opened nor created: the caller's failure (a run at work fails
  // and puts its tables back), unless the program ends here.
  if (lost && PstatsLost) PstatsLost();
}

std::int16_t OpenPlayerBase() {
  Handles h = OpenAreaTable(catalogue::kPbase, CurrentArea());
  pbdata = h.data;
  pbindex = h.index;
  return 0;
}

DATA4* OpenToRead(catalogue::Id id, bool* missing, double wait, table::io::File* lock) {
  // (A table of the home directory needs no area.)
  Area area = catalogue::Of(id).place == catalogue::Place::Home ? Area{} : CurrentArea();
  return OpenToRead(id, area, missing, wait, lock);
}

DATA4* OpenToRead(catalogue::Id id, const Area& area, bool* missing, double wait, table::io::File* lock) {
  *missing = true;
  const catalogue::Table& t = catalogue::Of(id);
  std::string path;
  if (t.place == catalogue::Place::Home) {
    if (!CWD[0]) return nullptr;
    path = std::string(CWD) + "/" + t.file;
  } else {
    char dir[kPathSize];
    char name[9];
    const char* base = t.file;
    if (id == catalogue::kGame) {
      if (!GameTableName(area, name, sizeof name)) return nullptr;
      base = name;
    }
    if (!AreaDirectory(area, dir, sizeof dir, false)) return nullptr;
    path = std::string(dir) + "/" + base;
  }
  // Nothing at the name (in any case): an empty table, and nothing made.
  std::string dbf = dos::resolve(path + ".DBF");
  if (!dos::entryStatus(dbf)) return nullptr;
  *missing = false;
  if (lock) {
    table::io::Error e = lock->open(dbf);
    if (!e) e = lock->lock(false, wait);
    if (e) {
      if (e.code() == e4open) {
        *missing = true;  // gone meanwhile
        return nullptr;
      }
      CodeBase.error_code = e.code();
      report::Error(e.code(), dbf.c_str(),
                    e.code() == e4locked ? "another program is writing the table" : e.text().c_str());
      return nullptr;
    }
  }
  CodeBase.error_code = 0;
  int autoOpen = CodeBase.auto_open;
  CodeBase.auto_open = 0;  // the data file alone
  DATA4* d = d4open(&CodeBase, path.c_str());
  CodeBase.auto_open = autoOpen;
  if (!d && CodeBase.error_code == e4open) *missing = true;  // gone meanwhile
  return d;
}

Handles OpenHomeTable(catalogue::Id id) {
  Handles h;
  const std::string path = HomeTable(NameOf(id));
  switch (id) {
    case catalogue::kDoor:
      h.created = OpenTable(&h.data, &h.index, path, ksdoor_tag, CreateDoorMaster, dos::clearScreen);
      break;
    case catalogue::kRbase:
      BackHome();
      h.created = OpenTable(&h.data, &h.index, path, player_tag, CreateRatingBaseFile);
      break;
    case catalogue::kPlayer: {
      // A new player table gets its one blank row, as OpenPlayer gives it
      // (there through the record routine).
      Opened o = OpenData(&h.data, path.c_str());
      if (o == Opened::Missing) {
        h.created = true;
        o = OpenCreated(&h.data, path.c_str(), CreatePlayerMaster());
      }
      if (o == Opened::Yes) OpenIndex(&h.data, &h.index, path.c_str(), player_tag);
      if (h.created && h.data && fields::LockForChange(h.data)) {
        d4append_blank(h.data);
        d4unlock(h.data);  // written, as d4flush
      }
      break;
    }
    default:
      CodeBase.error_code = e4parm;
      break;
  }
  if (!h.data) h.code = CodeBase.error_code ? CodeBase.error_code : e4open;
  return h;
}

std::int16_t OpenRatingBase() {
  BackHome();
  OpenTable(&rdata, &rindex, HomeTable(NameOf(catalogue::kRbase)), player_tag, CreateRatingBaseFile);
  return 0;
}

}  // namespace ks
