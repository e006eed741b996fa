// DBASERTN: where each table lives, and its create and open routines.
//
// Every table is addressed by a full path built from the home directory
// (CWD) or the current area's directory, so nothing depends on the current
// directory. The area directory is DOORPATH taken from the home directory
// (or as it stands when absolute); when it is missing, the routines that
// need one of its tables make it, so an area's tables always live in its own
// directory and never in the home directory by accident.
#include <cstdio>
#include <cstring>
#include <string>

#include "db/DBASERTN.h"
#include "db/dbfield.h"
#include "platform/pc/display.h"
#include "platform/pc/dos/dos.h"
#include "platform/pc/video.h"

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

// Full path of a table in the home directory, into fpath.
void HomeTable(const char* name) { JoinPath(fpath, sizeof fpath, CWD, name); }

// Full path of a table in the current area's directory, into fpath.
bool AreaTable(const char* name, bool create) {
  char dir[sizeof fpath];
  bool ok = AreaDirectory(dir, sizeof dir, create) && JoinPath(fpath, sizeof fpath, dir, name);
  BackHome();
  if (!ok) fpath[0] = '\0';
  return ok;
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

// d4open into *d; true when it opened. (The handle tells; the context's
// error code says the same after an open.)
bool OpenData(DATA4** d, const char* path) {
  *d = path[0] ? d4open(&CodeBase, path) : nullptr;
  if (!*d && CodeBase.error_code == 0) CodeBase.error_code = e4open;
  return *d != nullptr;
}

// i4open into *i; a missing index is created from the tag array and rebuilt
// from the rows.
void OpenIndex(DATA4* d, INDEX4** i, const char* path, const TAG4INFO* tags) {
  *i = nullptr;
  if (!d) return;
  *i = i4open(d, path);
  if (!*i) {
    CodeBase.error_code = 0;
    *i = i4create(d, path, tags);
    if (*i) i4reindex(*i);
  }
}

// Creates the data file and its index at path and closes it again. An
// existing file is left untouched (the create fails).
void CreateTable(const char* path, const FIELD4INFO* fields, const TAG4INFO* tags) {
  if (!path[0]) return;
  DATA4* d = d4create(&CodeBase, path, fields, nullptr);
  if (d) i4create(d, path, tags);
  d4close(d);
}

}  // namespace

// ---- the area directory ---------------------------------------------------------

bool AreaDirectory(char* out, std::size_t size, bool create) {
  std::string path = dos::hostPath(DOORPATH);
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

bool GameTableName(char* out, std::size_t size) {
  std::size_t len = std::strlen(DOOR_ID);
  while (len > 0 && DOOR_ID[len - 1] == ' ') --len;
  if (len == 0 || len + 1 > size) {
    if (size) out[0] = '\0';
    return false;
  }
  for (std::size_t i = 0; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(DOOR_ID[i]);
    out[i] = (c < 0x20 || std::strchr("\\/:*?\"<>|.", c)) ? '_' : static_cast<char>(c);
  }
  out[len] = '\0';
  return true;
}

// ---- create routines ---------------------------------------------------------------

void CreateDoorMaster() {
  BackHome();
  HomeTable("ksdoor");
  CreateTable(fpath, ksdoor, ksdoor_tag);
}

void CreatePlayerMaster() {
  BackHome();
  HomeTable("player");
  CreateTable(fpath, playerfield, player_tag);
}

void CreateRatingBaseFile() {
  BackHome();
  HomeTable("rbase");
  CreateTable(fpath, ratingbase, player_tag);
}

void CreateTempData() {
  HomeTable("tempdata");
  DATA4* d = d4create(&CodeBase, fpath, tempbase, nullptr);
  if (d) i4create(d, fpath, temp_tag);
  d4close(d);
}

void CreateGameMaster() {
  char name[9];
  if (!GameTableName(name, sizeof name)) return;
  if (AreaTable(name, true)) CreateTable(fpath, gamefield, game_tag);
}

void CreateStatsMaster() {
  if (AreaTable("pstats", true)) CreateTable(fpath, playerfield, player_tag);
}

void CreatePlayerBaseFile() {
  if (AreaTable("pbase", true)) CreateTable(fpath, playerbase, player_tag);
}

// ---- open routines ------------------------------------------------------------------

void OpenDoor() {
  HomeTable("ksdoor");
  if (!OpenData(&data, fpath)) {
    pc::clearScreen();
    CreateDoorMaster();
    OpenData(&data, fpath);
  }
  OpenIndex(data, &index, fpath, ksdoor_tag);
}

std::int16_t OpenPlayer() {
  static bool creating = false;  // a table that cannot be created: no loop
  HomeTable("player");
  if (!OpenData(&data, fpath)) {
    if (!creating) {
      creating = true;
      CreatePlayerMaster();
      AddPlayerRecord();  // opens the new table through OpenPlayer, one blank row
      creating = false;
    }
    HomeTable("player");
    OpenData(&data, fpath);
  }
  OpenIndex(data, &index, fpath, player_tag);
  return 0;
}

std::int16_t OpenGame() {
  std::int16_t result = 0;
  char name[9];
  data = nullptr;
  index = nullptr;
  if (!GameTableName(name, sizeof name) || !AreaTable(name, false)) return -1;
  if (!OpenData(&data, fpath)) {
    CreateGameMaster();  // makes the area directory when it is missing
    AreaTable(name, false);
    OpenData(&data, fpath);
    result = -1;
  }
  OpenIndex(data, &index, fpath, game_tag);
  return result;
}

void OpenPstats() {
  AreaTable("pstats", false);
  if (!OpenData(&psdata, fpath)) {
    CreateStatsMaster();
    AreaTable("pstats", false);
    if (!OpenData(&psdata, fpath)) {
      pc::clearScreen();
      pc::fatalExit(1, "1");
    }
  }
  OpenIndex(psdata, &psindex, fpath, player_tag);
}

std::int16_t OpenPlayerBase() {
  AreaTable("pbase", false);
  if (!OpenData(&pbdata, fpath)) {
    CreatePlayerBaseFile();
    AreaTable("pbase", false);
    OpenData(&pbdata, fpath);
  }
  OpenIndex(pbdata, &pbindex, fpath, player_tag);
  return 0;
}

std::int16_t OpenRatingBase() {
  BackHome();
  HomeTable("rbase");
  if (!OpenData(&rdata, fpath)) {
    CreateRatingBaseFile();
    HomeTable("rbase");
    OpenData(&rdata, fpath);
  }
  OpenIndex(rdata, &rindex, fpath, player_tag);
  return 0;
}

INDEX4* OpenTempData() {
  HomeTable("tempdata");
  tempdata = d4open(&CodeBase, fpath);
  tempindex = tempdata ? i4open(tempdata, fpath) : nullptr;
  return tempindex;
}

}  // namespace ks
