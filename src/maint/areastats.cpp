// The collection stage of the recalculation: every area's pstats rebuilt
// from its pbase and its completed games, the completed games of the rated
// areas collected in tempdata with their order keys, and the rated areas'
// statistics added into the players' totals.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "db/REPORT.h"
#include "db/RUNGUARD.h"
#include "maint/MAINT.h"
#include "maint/MAINTUTIL.h"
#include "platform/pc/dos/dos.h"

namespace ks {

namespace {

using maint::assignField;
using maint::Check;
using maint::Close;
using maint::fieldText;
using maint::Opened;
using maint::Seek;
using maint::textValue;

// The move files of one area directory, listed once: a directory search per
// game would read the whole directory again for every game without one.
// A name is found whatever its case, an exact match first, as the DOS
// services find any file.
class MoveFiles {
 public:
  // dir: the area directory with a trailing '/' (empty: none).
  void load(const std::string& dir) {
    names_.clear();
    if (dir.empty()) return;
    dir_ = dos::resolve(dir);
    DIR* d = ::opendir(dir_.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
      std::size_t n = std::strlen(e->d_name);
      if (n < 5) continue;
      std::string upper(e->d_name, n);
      for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (upper.compare(n - 4, 4, ".KSG") != 0) continue;
      // The name asked for is "<number>.ksg": that exact name wins over
      // the same name in other case.
      std::string exact = upper.substr(0, n - 4) + ".ksg";
      auto it = names_.find(upper);
      if (it == names_.end())
        names_.emplace(std::move(upper), e->d_name);
      else if (exact == e->d_name)
        it->second = e->d_name;
    }
    ::closedir(d);
  }

  // The last-write date and time of the move file of game row recno.
  bool find(long recno, std::uint16_t* date, std::uint16_t* time) const {
    char name[32];
    std::snprintf(name, sizeof name, "%ld.KSG", recno);
    auto it = names_.find(name);
    if (it == names_.end()) return false;
    std::string path = dir_ + "/" + it->second;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *date = dos::dosDate(st.st_mtime);
    *time = dos::dosTime(st.st_mtime);
    return true;
  }

 private:
  std::string dir_;
  std::unordered_map<std::string, std::string> names_;
};

char outcomeLetter(int status_gme) {
  switch (status_gme) {
    case 1: case 5: case 7: return 'W';
    case 2: case 4: case 6: return 'B';
    case 3: return 'D';
    default: return ' ';
  }
}

void writeNumber(DATA4* t, FIELD4*& handle, int j, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  assignField(t, handle, j, text);
}

}  // namespace

int CalcAreaStats() {
  dos::chdir(CWD);
  if (int rc = RemoveTempData()) return rc;

  OpenDoor();
  if (int rc = Opened(data, index, "opening the door table")) return rc;
  long areas = d4reccount(data);
  if (int rc = Close(data, "closing the door table")) return rc;

  CreateTempData();
  OpenTempData();
  if (int rc = Opened(tempdata, tempindex, "making TEMPDATA.DBF, the scratch table of the recalculation,")) return rc;

  maint::recalcTally.areas = areas;
  MoveFiles moves;
  for (KSRECNO = 1; KSRECNO <= areas; ++KSRECNO) {
    report::Progress(KSRECNO - 1, 2 * areas);
    ReadDoorPath();
    if (guard::LeftOut(KSRECNO)) continue;

    OpenPstats();
    if (int rc = Opened(psdata, psindex, "opening pstats")) return rc;
    long old = d4reccount(psdata);
    if (old > 0)
      if (int rc = Check(d4zap(psdata, 1, old), "emptying pstats")) return rc;

    OpenPlayerBase();
    if (int rc = Opened(pbdata, pbindex, "opening pbase")) return rc;
    if (int rc = CopyInPbase()) return rc;
    if (int rc = Close(pbdata, "closing pbase")) return rc;

    // An area without an identifier has no game table: no games.
    char name[9];
    bool hasGames = GameTableName(name, sizeof name);
    OpenGame();
    if (hasGames)
      if (int rc = Opened(data, index, "opening the game table")) return rc;
    bool rated = RSTYLE[0] != 'C';
    if (rated) moves.load(maint::AreaFilePath(""));
    if (rated) ++maint::recalcTally.ratedAreas;

    long games = d4reccount(data);
    for (long row = 1; row <= games; ++row) {
      if (int rc = Check(d4go(data, row), "reading the game table")) return rc;
      char white[32], black[32], status[8], gme[8];
      fieldText(data, field, 2, white, sizeof white);
      fieldText(data, field, 4, black, sizeof black);
      fieldText(data, field, 6, status, sizeof status);
      fieldText(data, field, 26, gme, sizeof gme);
      if (status[0] != 'C') continue;
      ++maint::recalcTally.gamesCounted;

      char outcome[2] = {outcomeLetter(textValue(gme)), '\0'};
      if (int rc = PstatsUpdate(white, outcome, 0)) return rc;
      if (int rc = PstatsUpdate(black, outcome, 1)) return rc;

      if (rated) {
        std::uint16_t date = 0, time = 0;
        int rc = moves.find(row, &date, &time)
                     ? TempdataUpdate(white, black, outcome, date, time)
                     : TempdataUpdate(white, black, outcome, static_cast<std::uint16_t>(row), 0);
        if (rc) return rc;
      }
    }
    if (int rc = Close(psdata, "writing pstats")) return rc;
    if (int rc = Close(data, "closing the game table")) return rc;
  }
  return 0;
}

int CopyInPbase() {
  long rows = d4reccount(pbdata);
  for (long row = 1; row <= rows; ++row) {
    if (int rc = Check(d4go(pbdata, row), "reading pbase")) return rc;
    char name[32], wins[8], losses[8], draws[8];
    fieldText(pbdata, pbfield, 1, name, sizeof name);
    fieldText(pbdata, pbfield, 2, wins, sizeof wins);
    fieldText(pbdata, pbfield, 3, losses, sizeof losses);
    fieldText(pbdata, pbfield, 4, draws, sizeof draws);
    for (int i = 0; i < 20 && name[i]; ++i)
      if (name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 'a' + 'A');

    if (int rc = Check(d4append_blank(psdata), "adding a pstats row")) return rc;
    assignField(psdata, psfield, 1, name);
    assignField(psdata, psfield, 4, wins);
    assignField(psdata, psfield, 5, losses);
    assignField(psdata, psfield, 6, draws);
    if (int rc = Check(d4write(psdata, d4recno(psdata)), "writing a pstats row")) return rc;
  }
  return 0;
}

int PstatsUpdate(const char* name, const char* outcome, int side) {
  int found = Seek(psdata, name, "seeking in pstats");
  if (found < 0) return found;
  if (found != r4success)
    if (int rc = Check(d4append_blank(psdata), "adding a pstats row")) return rc;

  char text[8];
  fieldText(psdata, psfield, 4, text, sizeof text);
  std::int16_t w = textValue(text);
  fieldText(psdata, psfield, 5, text, sizeof text);
  std::int16_t l = textValue(text);
  fieldText(psdata, psfield, 6, text, sizeof text);
  std::int16_t d = textValue(text);

  char letter = outcome ? outcome[0] : ' ';
  if (letter == 'D')
    ++d;
  else if ((side == 0 && letter == 'W') || (side == 1 && letter == 'B'))
    ++w;
  else if ((side == 0 && letter == 'B') || (side == 1 && letter == 'W'))
    ++l;

  assignField(psdata, psfield, 1, name);
  writeNumber(psdata, psfield, 4, w);
  writeNumber(psdata, psfield, 5, l);
  writeNumber(psdata, psfield, 6, d);
  return Check(d4write(psdata, d4recno(psdata)), "writing a pstats row");
}

int TempdataUpdate(const char* white, const char* black, const char* outcome,
                   std::uint16_t first, std::uint16_t second) {
  char key[10];
  maint::FormatOrderKey(key, first, second);
  char letter[2] = {outcome ? outcome[0] : ' ', '\0'};

  if (int rc = Check(d4append_blank(tempdata), "adding a tempdata row")) return rc;
  assignField(tempdata, tempfield, 1, white);
  assignField(tempdata, tempfield, 2, black);
  assignField(tempdata, tempfield, 3, letter);
  assignField(tempdata, tempfield, 4, key);
  return Check(d4write(tempdata, d4recno(tempdata)), "writing a tempdata row");
}

int MergInFinalStats() {
  OpenDoor();
  if (int rc = Opened(data, index, "opening the door table")) return rc;
  long areas = d4reccount(data);
  if (int rc = Close(data, "closing the door table")) return rc;

  for (KSRECNO = 1; KSRECNO <= areas; ++KSRECNO) {
    report::Progress(areas + KSRECNO - 1, 2 * areas);
    ReadDoorPath();
    if (RSTYLE[0] == 'C' || guard::LeftOut(KSRECNO)) continue;

    OpenPlayer();
    if (int rc = Opened(data, index, "opening the player table")) return rc;
    OpenPstats();
    if (int rc = Opened(psdata, psindex, "opening pstats")) return rc;
    long rows = d4reccount(psdata);
    for (long row = 1; row <= rows; ++row) {
      if (int rc = Check(d4go(psdata, row), "reading pstats")) return rc;
      char name[32], text[8];
      fieldText(psdata, psfield, 1, name, sizeof name);
      fieldText(psdata, psfield, 4, text, sizeof text);
      std::int16_t w = textValue(text);
      fieldText(psdata, psfield, 5, text, sizeof text);
      std::int16_t l = textValue(text);
      fieldText(psdata, psfield, 6, text, sizeof text);
      std::int16_t d = textValue(text);

      int found = Seek(data, name, "seeking in the player table");
      if (found < 0) return found;
      if (found != r4success) {
        if (int rc = Check(d4append_blank(data), "adding a player row")) return rc;
        assignField(data, field, 1, name);
        assignField(data, field, 2, "1500");
        assignField(data, field, 3, "P");
        if (int rc = Check(d4write(data, d4recno(data)), "writing a player row")) return rc;
      }
      fieldText(data, field, 4, text, sizeof text);
      w = static_cast<std::int16_t>(w + textValue(text));
      fieldText(data, field, 5, text, sizeof text);
      l = static_cast<std::int16_t>(l + textValue(text));
      fieldText(data, field, 6, text, sizeof text);
      d = static_cast<std::int16_t>(d + textValue(text));
      writeNumber(data, field, 4, w);
      writeNumber(data, field, 5, l);
      writeNumber(data, field, 6, d);
      if (int rc = Check(d4write(data, d4recno(data)), "writing a player row")) return rc;
    }
    if (int rc = Close(psdata, "closing pstats")) return rc;
    if (int rc = Close(data, "writing the player table")) return rc;
  }
  return 0;
}

}  // namespace ks
