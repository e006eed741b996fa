// The collection stage of the recalculation: every area's pstats rebuilt
// from its pbase and its completed games and written whole, the completed
// games of the rated areas collected with their order keys, and the rated
// areas' statistics added into the players' totals (in memory).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "door/DRIVES.h"
#include "door/REPORT.h"
#include "safety/RUNGUARD.h"
#include "maint/MAINT.h"
#include "maint/MAINTUTIL.h"
#include "maint/recalcstate.h"
#include "platform/dos/dos.h"
#include "platform/dos/stamps.h"

namespace ks::maint {

namespace {

// The name of a move file: "N.ksg" for game row N (N from 1, without
// leading zeros), whatever the case of its extension; the exact name is the
// preferred spelling. Run on the scanner's threads: a function of the name
// alone.
bool PickMoveFile(const char* n, dos::Wanted* out) {
  if (n[0] < '1' || n[0] > '9') return false;
  std::size_t digits = 0;
  std::uint32_t number = 0;
  while (n[digits] >= '0' && n[digits] <= '9') {
    if (number > (UINT32_MAX >> 2) / 10) return false;  // past any game row
    number = number * 10 + static_cast<std::uint32_t>(n[digits++] - '0');
  }
  const char* ext = n + digits;
  if (ext[0] != '.' || (ext[1] | 0x20) != 'k' || (ext[2] | 0x20) != 's' || (ext[3] | 0x20) != 'g' || ext[4] != '\0')
    return false;
  out->key = number;
  out->preferred = ext[1] == 'k' && ext[2] == 's' && ext[3] == 'g';
  return true;
}

}  // namespace

// The move files of one area directory, as the scanner found them (one
// listing, one stat each). The file of game row N is "N.ksg", found
// whatever the case of its name: the exact name first, else the first name
// in the listing that differs from it only in case.
class MoveFiles {
 public:
  // rows: the game rows (files of rows past them are not theirs).
  void load(const dos::DirectoryFiles& found, long rows) {
    at_.assign(static_cast<std::size_t>(rows) + 1, 0);
    stamps_.clear();
    for (const dos::Stamp& s : found.stamps) {
      if (static_cast<long>(s.key) > rows) break;  // by key, ascending
      stamps_.push_back(s);
      at_[s.key] = static_cast<std::uint32_t>(stamps_.size());
    }
  }

  // The last-write date and time of the move file of game row recno.
  bool find(long recno, std::uint16_t* date, std::uint16_t* time) const {
    if (recno < 1 || recno >= static_cast<long>(at_.size()) || !at_[static_cast<std::size_t>(recno)]) return false;
    const dos::Stamp& s = stamps_[at_[static_cast<std::size_t>(recno)] - 1];
    *date = s.date;
    *time = s.time;
    return true;
  }

 private:
  std::vector<std::uint32_t> at_;  // by row: its stamp, from 1; 0 none
  std::vector<dos::Stamp> stamps_;
};

namespace {

char OutcomeLetter(int status_gme) {
  switch (status_gme) {
    case 1: case 5: case 7: return 'W';
    case 2: case 4: case 6: return 'B';
    case 3: return 'D';
    default: return ' ';
  }
}

int OutcomeCode(char letter) { return letter == 'W' ? 1 : letter == 'B' ? 2 : letter == 'D' ? 3 : 0; }

// What tells two pstats apart: the file (device and inode) when it is
// there, else the one spelling of where it will be made, so that areas
// whose paths name one directory in different ways ("d", "./d", "d/.",
// "D/") share it either way.
std::string PstatsIdentity(const Area& area) {
  std::string path = dos::resolve(AreaFilePath(area, "PSTATS.DBF"));
  std::string id = dos::targetStatus(path).identity();
  return id.empty() ? dos::identityPath(path) : id;
}

}  // namespace

// One area's pstats while it is rebuilt: its rows, the lookup by name and
// each row's counts as they read.
struct AreaStats {
  Rows rows;
  std::vector<std::int16_t> counts;  // wins, losses, draws of each row
  Field name, wins, losses, draws;

  // Row i, as it now reads, looked up by name and its counts kept.
  void addRow(NameTable& names, long i) {
    rows.note(names, name, i);
    counts.push_back(ValueOf(rows.row(i), wins));
    counts.push_back(ValueOf(rows.row(i), losses));
    counts.push_back(ValueOf(rows.row(i), draws));
  }

  // One player's result: the row of the name (a new one when there is
  // none), its counts raised. The name's id.
  std::uint32_t count(NameTable& names, const char* key, char letter, int side) {
    std::uint32_t id = names.intern(key);
    long i = rows.first(id);
    if (i < 0) {
      i = rows.append();
      AssignName(rows.row(i), name, key);
      addRow(names, i);
    }
    std::int16_t* c = &counts[static_cast<std::size_t>(i) * 3];
    if (letter == 'D')
      ++c[2];
    else if ((side == 0 && letter == 'W') || (side == 1 && letter == 'B'))
      ++c[0];
    else if ((side == 0 && letter == 'B') || (side == 1 && letter == 'W'))
      ++c[1];
    char* row = rows.row(i);
    AssignName(row, name, key);
    c[0] = AssignNumber(row, wins, c[0]);
    c[1] = AssignNumber(row, losses, c[1]);
    c[2] = AssignNumber(row, draws, c[2]);
    return id;
  }
};

bool Recalc::areaLeftOut() const {
  // A run guard leaves such an area out of a run; read only, the same.
  return access_ == Access::Write ? guard::LeftOut(area_.row) : !drives::Locate(area_.dir).mapped;
}

int Recalc::listAreas(long* areas, std::vector<std::string>* identity, std::vector<std::string>* moveDirs,
                      bool* shared) {
  if (int rc = open(catalogue::kDoor, data, index, "opening the door table")) return rc;
  *areas = d4reccount(data);
  // Areas whose pstats is that of another area: their totals wait until
  // every pstats has its last rows.
  std::map<std::string, int> users;
  identity->assign(static_cast<std::size_t>(*areas) + 1, std::string());
  moveDirs->assign(static_cast<std::size_t>(*areas) + 1, std::string());
  for (long a = 1; a <= *areas; ++a) {
    area_ = ReadArea(data, static_cast<std::int32_t>(a));
    end_ = AreaWalkEnd{area_, true, area_.row};
    if (areaLeftOut()) continue;  // no directory here: never walked
    (*identity)[static_cast<std::size_t>(a)] = PstatsIdentity(area_);
    ++users[(*identity)[static_cast<std::size_t>(a)]];
    if (area_.style[0] != 'C') (*moveDirs)[static_cast<std::size_t>(a)] = AreaFilePath(area_, "");
  }
  *shared = false;
  for (const auto& [id, n] : users) *shared = *shared || n > 1;
  return 0;
}

int Recalc::copyPbase(AreaStats& st) {
  if (int rc = open(catalogue::kPbase, pbdata, pbindex, "opening pbase")) return rc;
  Field bn = FieldOf(pbdata, fld::pbase::kName), bw = FieldOf(pbdata, fld::pbase::kWins),
        bl = FieldOf(pbdata, fld::pbase::kLosses), bd = FieldOf(pbdata, fld::pbase::kDraws);
  int rc = Scan(pbdata, [&](long, const char* row) {
    long i = st.rows.append();
    char* out = st.rows.row(i);
    // As the field is read (its text, up to cap characters) and assigned.
    auto copy = [&](Field from, Field to, bool upper, int cap) {
      char text[32];
      int n = std::min(from.width, cap);
      const void* nul = std::memchr(row + from.offset, 0, static_cast<std::size_t>(n));
      if (nul) n = static_cast<int>(static_cast<const char*>(nul) - (row + from.offset));
      std::memcpy(text, row + from.offset, static_cast<std::size_t>(n));
      text[n] = '\0';
      if (upper) fields::Upper(text, kNameWidth);
      Assign(out, to, text);
    };
    copy(bn, st.name, true, 31);
    copy(bw, st.wins, false, 7);
    copy(bl, st.losses, false, 7);
    copy(bd, st.draws, false, 7);
    st.addRow(names_, i);
    return 0;
  });
  if (int e = Check(rc, "reading pbase")) return e;
  return close(pbdata, "closing pbase");
}

int Recalc::countGames(AreaStats& st, bool rated, const MoveFiles& moves, std::uint32_t* collected) {
  Field gw = FieldOf(data, fld::game::kWhiteName), gb = FieldOf(data, fld::game::kBlackName),
        gs = FieldOf(data, fld::game::kStatus), gg = FieldOf(data, fld::game::kStatusGme);
  CountedGame seen{};
  if (observer_) {
    seen.area = area_.row;
    seen.number = FieldOf(data, fld::game::kGameNumbr);
    seen.whiteDate = FieldOf(data, fld::game::kWhiteDate);
    seen.blackDate = FieldOf(data, fld::game::kBlackDate);
    seen.rated = rated;
  }
  int rc = Scan(data, [&](long row, const char* r) {
    if (gs.width == 0 || r[gs.offset] != 'C') return 0;
    ++tally.gamesCounted;
    char white[kNameWidth], black[kNameWidth];
    TextOf(r, gw, white, kNameWidth);
    TextOf(r, gb, black, kNameWidth);
    char letter = OutcomeLetter(ValueOf(r, gg));
    std::uint32_t w = st.count(names_, white, letter, 0);
    std::uint32_t b = st.count(names_, black, letter, 1);
    std::uint16_t date = 0, time = 0;
    bool moveFile = false;
    if (rated) {
      moveFile = moves.find(row, &date, &time);
      if (!moveFile) {
        date = static_cast<std::uint16_t>(row);
        time = 0;
      }
      char key[10];
      FormatOrderKey(key, date, time);
      games_.add(Game{static_cast<std::uint64_t>(OrderNumber(key)) << 32 | *collected,
                      w | static_cast<std::uint32_t>(OutcomeCode(letter)) << 30, b});
    }
    if (observer_) {
      seen.row = row;
      seen.bytes = r;
      seen.white = w;
      seen.black = b;
      seen.outcome = letter;
      seen.collected = *collected;
      seen.moveFile = moveFile;
      seen.date = date;
      seen.time = time;
      observer_->counted(seen);
    }
    if (rated) ++*collected;
    return 0;
  });
  return Check(rc, "reading the game table");
}

// What the walk over the areas carries from one area to the next.
struct Recalc::Walk {
  long areas = 0;
  bool shared = false;
  std::vector<std::string> identity;
  dos::DirectoryStamps scan;
  MoveFiles moves;
  AreaStats st;
  std::map<std::string, Rows> last;  // shared: each pstats as the last area left it
  std::vector<std::pair<long, std::string>> merges;
  std::uint32_t collected = 0;
};

int Recalc::walkArea(Walk& w) {
  const std::size_t at = static_cast<std::size_t>(area_.row);
  AreaStats& st = w.st;
  if (int rc = open(catalogue::kPstats, psdata, psindex, "opening pstats")) return rc;
  long old = d4reccount(psdata);
  using catalogue::kPstats;
  st.rows.reset(RecordWidthOf(psdata, kPstats));
  st.counts.clear();
  st.name = FieldOf(psdata, kPstats, fld::pstats::kName);
  st.wins = FieldOf(psdata, kPstats, fld::pstats::kWins);
  st.losses = FieldOf(psdata, kPstats, fld::pstats::kLosses);
  st.draws = FieldOf(psdata, kPstats, fld::pstats::kDraws);
  // pbase, copied row for row, names upper-cased.
  if (int rc = copyPbase(st)) return rc;

  if (int rc = open(catalogue::kGame, data, index, "opening the game table")) return rc;
  bool rated = area_.style[0] != 'C';
  long gameRows = d4reccount(data);
  if (rated) w.moves.load(w.scan.wait(at), gameRows);
  w.scan.release(at);
  if (rated) ++tally.ratedAreas;
  if (int e = countGames(st, rated, w.moves, &w.collected)) return e;

  // The pstats written whole (as it was when it had no rows and gets none).
  if (access_ == Access::Write && (old > 0 || st.rows.count() > 0))
    if (int e = Check(d4replace_rows(psdata, st.rows.data(), st.rows.count()), "writing pstats")) return e;
  if (int e = close(psdata, "writing pstats")) return e;
  if (int e = close(data, "closing the game table")) return e;

  const std::string& ident = w.identity[at];
  if (w.shared) {
    w.last[ident] = st.rows;
    if (rated) w.merges.emplace_back(area_.row, ident);
  } else if (rated) {
    report::Progress(2 * area_.row - 1, 2 * w.areas);
    if (int e = mergeArea(st.rows, st.name, st.wins, st.losses, st.draws)) return e;
  }
  return 0;
}

int Recalc::areaStats() {
  dos::chdir(CWD);
  bool writing = access_ == Access::Write;
  if (writing)
    if (int rc = RemoveTempData()) return rc;

  // The move files of every rated area, looked at on the scanner's threads
  // while the areas are walked in turn.
  std::vector<std::string> moveDirs;
  Walk w;
  if (int rc = listAreas(&w.areas, &w.identity, &moveDirs, &w.shared)) return rc;
  w.scan.start(moveDirs, PickMoveFile);
  if (writing) {
    if (int rc = close(data, "closing the door table")) return rc;
  } else {
    door_ = data;  // kept open for the walk: the game tables take the shared handle
    data = nullptr;
  }

  const long areas = w.areas;
  tally.areas = areas;
  for (std::int32_t row = 1; row <= areas; ++row) {
    end_.row = row;
    report::Progress(2 * (row - 1), 2 * areas);
    readArea(row);
    if (areaLeftOut()) {
      leftOut_.push_back(row);
      continue;
    }
    if (int rc = walkArea(w)) return rc;
  }
  // Shared pstats: every rated area's totals from its pstats as the last
  // area that wrote it left it, in area order.
  for (const auto& [area, ident] : w.merges) {
    end_.row = static_cast<std::int32_t>(area);
    report::Progress(areas + area - 1, 2 * areas);
    if (int e = mergeArea(w.last[ident], w.st.name, w.st.wins, w.st.losses, w.st.draws)) return e;
  }
  end_.row = static_cast<std::int32_t>(areas + 1);
  if (door_)
    if (int e = close(door_, "closing the door table")) return e;
  if (observer_) observer_->collected();
  return 0;
}

int Recalc::mergeArea(Rows& ps, Field name, Field wins, Field losses, Field draws) {
  for (long i = 0; i < ps.count(); ++i) {
    const char* s = ps.row(i);
    char key[kNameWidth];
    TextOf(s, name, key, kNameWidth);
    std::int16_t w = ValueOf(s, wins), l = ValueOf(s, losses), d = ValueOf(s, draws);
    std::uint32_t id = names_.intern(key);
    long p = players_.first(id);
    if (p < 0) {
      p = players_.append();
      char* row = players_.row(p);
      AssignName(row, pName_, key);
      Assign(row, pRating_, "1500");
      Assign(row, pClass_, "P");
      players_.note(names_, pName_, p);
    }
    char* row = players_.row(p);
    AssignNumber(row, pWins_, static_cast<std::int16_t>(w + ValueOf(row, pWins_)));
    AssignNumber(row, pLosses_, static_cast<std::int16_t>(l + ValueOf(row, pLosses_)));
    AssignNumber(row, pDraws_, static_cast<std::int16_t>(d + ValueOf(row, pDraws_)));
  }
  return 0;
}

}  // namespace ks::maint
