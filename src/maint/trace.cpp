// The recalculation's computation observed, for the standings and the
// rating histories (TRACE.h).
#include "maint/TRACE.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "door/DBASERTN.h"
#include "door/DRIVES.h"
#include "door/REPORT.h"
#include "door/FIELDS.h"
#include "maint/MAINTUTIL.h"
#include "maint/recalcstate.h"
#include "platform/dos/dos.h"

namespace ks::trace {

// Unpacks a DOS date: day in bits 0-4, month in bits 5-8, years since 1980 above them. 22639 is 44
// * 512 + 3 * 32 + 15, so it gives 20240315. Days in this form compare in calendar order, and 0,
// meaning no day, sorts before them.
Day DayOfDos(std::uint16_t date) {
  unsigned day = date & 31u, month = (date >> 5) & 15u, year = 1980u + (date >> 9);
  if (day < 1 || month < 1 || month > 12) return 0;
  return year * 10000u + month * 100u + day;
}

Day DayOfText(const char* t, std::size_t n) {
  // Eight characters are needed before two() may read t[6] and t[7]; a missing field of width 0
  // ends here too.
  if (n < 8) return 0;
  auto two = [&](std::size_t at) {
    if (t[at] < '0' || t[at] > '9' || t[at + 1] < '0' || t[at + 1] > '9') return -1;
    return (t[at] - '0') * 10 + (t[at + 1] - '0');
  };
  int month = two(0), day = two(3), yy = two(6);
  // A pair that isn't two digits comes back from two() as -1, which fails these range tests.
  if (t[2] != '/' || t[5] != '/' || month < 1 || month > 12 || day < 1 || yy < 0) return 0;
  // Only blanks or NULs may follow, so "03/15/2024" is refused instead of being read as the year
  // 2020.
  for (std::size_t i = 8; i < n; ++i)
    if (t[i] != ' ' && t[i] != '\0') return 0;
  // The two-digit year turns at 69: "03/15/69" gives 19690315 and "03/15/68" gives 20680315.
  int year = yy >= 69 ? 1900 + yy : 2000 + yy;
  // February stands at 29 here; the test below takes the 29th away in years that aren't leap
  // years.
  static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) return 0;
  return static_cast<Day>(year * 10000 + month * 100 + day);
}

std::string IsoDay(Day d) {
  if (d == 0) return "";
  char buf[16];
  // The decimal digits are split again: 20240315 gives 2024, 3 and 15, printed as 2024-03-15.
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", d / 10000, d / 100 % 100, d % 100);
  return buf;
}

namespace {

// The text ends at the first NUL or after n bytes, then loses its trailing blanks; leading blanks
// stay.
std::string Trimmed(const char* p, std::size_t n) {
  std::size_t len = 0;
  while (len < n && p[len] != '\0') ++len;
  while (len > 0 && p[len - 1] == ' ') --len;
  return std::string(p, len);
}

std::string FieldText(const char* row, maint::Field f) {
  // Width 0 stands for a column the table lacks, and reads as empty text.
  return f.width > 0 ? Trimmed(row + f.offset, static_cast<std::size_t>(f.width)) : std::string();
}

// Folds A to Z alone, whatever the locale; other bytes, accented letters among them, must match
// exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameButCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// A collected game, as the area statistics counted it.
struct GameInfo {
  std::uint32_t area;  // index into the areas
  std::uint32_t row;
  std::int32_t number;
  Day played;
  std::uint16_t date, time;
  // When set, the game's day comes from date through DayOfDos; otherwise it is played.
  bool moveFile;
};

// The areas of the door table as they are now.
int ReadAreas(std::vector<Area>* out, double wait) {
  out->clear();
  bool missing = false;
  table::io::File lock;
  DATA4* door = OpenToRead(catalogue::kDoor, &missing, wait, &lock);
  // A missing table isn't an error: the caller gets 0 and an empty list.
  if (!door) return missing ? 0 : guard::Fail(CodeBase.error_code ? CodeBase.error_code : e4open, "reading the door table");
  using namespace fld::door;
  maint::Field id = maint::FieldOf(door, kDoorId), desc = maint::FieldOf(door, kDoorDesc),
               bull = maint::FieldOf(door, kBullPath), style = maint::FieldOf(door, kRateStyle);
  int rc = maint::Scan(door, [&](long rec, const char* row) {
    Area a;
    // This callback drops no row, not even a deleted one, because counted() and MarkLeftOut find
    // an area at its row number minus one.
    a.row = static_cast<std::int32_t>(rec);
    a.id = FieldText(row, id);
    a.desc = FieldText(row, desc);
    a.bullPath = FieldText(row, bull);
    a.style = style.width > 0 ? row[style.offset] : ' ';
    // Style 'C' alone is unrated; a table without the style column gives a blank, which counts as
    // rated.
    a.rated = a.style != 'C';
    out->push_back(std::move(a));
    return 0;
  });
  d4close(door);
  return rc ? guard::Fail(rc, "reading the door table") : 0;
}

// One area's pstats as it is now (its rows of one name added together).
template <typename Days>
int ReadStats(const ks::Area& area, std::vector<StatsRow>* out, const Days& lastIn, double wait) {
  out->clear();
  bool missing = false;
  table::io::File lock;
  DATA4* ps = OpenToRead(catalogue::kPstats, area, &missing, wait, &lock);
  if (!ps) return missing ? 0 : guard::Fail(CodeBase.error_code ? CodeBase.error_code : e4open, "reading pstats");
  using namespace fld::pstats;
  maint::Field name = maint::FieldOf(ps, kName), w = maint::FieldOf(ps, kWins), l = maint::FieldOf(ps, kLosses),
               d = maint::FieldOf(ps, kDraws);
  // Maps a name's fixed-width bytes to its place in out. An index is kept because push_back may
  // move the rows.
  std::unordered_map<std::string, std::size_t> at;
  int rc = maint::Scan(ps, [&](long, const char* row) {
    if (row[0] == '*') return 0;
    char key[maint::kNameWidth];
    maint::TextOf(row, name, key, maint::kNameWidth);
    std::string k(key, maint::kNameWidth);
    // The size of out is the right index for a new name, since its row is pushed just below; for a
    // known name emplace changes nothing.
    auto [it, fresh] = at.emplace(k, out->size());
    if (fresh) {
      StatsRow s;
      s.name = FieldText(row, name);
      s.key = k;
      s.lastGame = lastIn(k);
      out->push_back(std::move(s));
    }
    // Taken after the push, which could have left an earlier reference dangling. Two rows of one
    // name with 3 and 4 wins end as one row with 7.
    StatsRow& s = (*out)[it->second];
    s.wins += maint::ValueOf(row, w);
    s.losses += maint::ValueOf(row, l);
    s.draws += maint::ValueOf(row, d);
    return 0;
  });
  d4close(ps);
  return rc ? guard::Fail(rc, "reading pstats") : 0;
}

// Every area's statistics, read after the run; lastIn(area, key) gives the
// days of the last games.
template <typename Days>
int ReadAllStats(Door* out, const Days& lastIn, double wait) {
  // One list is made for every area, so stats[a] and areas[a] keep the same index even when the
  // loop skips an area.
  out->stats.assign(out->areas.size(), {});
  for (std::size_t a = 0; a < out->areas.size(); ++a) {
    const Area& area = out->areas[a];
    if (area.leftOut) continue;
    bool missing = false;
    // The door table is opened afresh for the row and closed before pstats is opened; failing to
    // open it leaves the area's list empty without failing the run.
    DATA4* door = OpenToRead(catalogue::kDoor, &missing);
    if (!door) continue;
    ks::Area row = ReadArea(door, area.row);
    d4close(door);
    // An area whose directory isn't on a mapped drive is passed over with an empty list, not
    // reported as an error.
    if (!drives::Locate(row.dir).mapped) continue;
    if (int rc = ReadStats(row, &out->stats[a], [&](const std::string& key) { return lastIn(a, key); }, wait))
      return rc;
  }
  return 0;
}

// Watches the run and keeps what the request asks for.
class Observer : public maint::RecalcObserver {
 public:
  // The request is held by reference and the Door by pointer, so both must outlive the observer.
  Observer(const Request& r, Door* out) : req_(r), out_(out) {}
  // Must come before the other callbacks, which use run_ without testing it.
  void started(maint::Recalc& run) override { run_ = &run; }

  // Players are appended in the order of the calls, so index must rise from 0 without gaps: later
  // callbacks use a row's index directly as its place in players.
  void stored(long index, const char* row) override {
    const maint::PlayerFields f = run_->playerFields();
    Player p;
    p.recno = index + 1;
    p.name = FieldText(row, f.name);
    char key[maint::kNameWidth];
    maint::TextOf(row, f.name, key, maint::kNameWidth);
    p.key.assign(key, maint::kNameWidth);
    p.deleted = row[0] == '*';
    p.rating = maint::ValueOf(row, f.rating);
    p.rateClass = f.rateClass.width > 0 ? row[f.rateClass.offset] : ' ';
    p.wins = maint::ValueOf(row, f.wins);
    p.losses = maint::ValueOf(row, f.losses);
    p.draws = maint::ValueOf(row, f.draws);
    out_->players.push_back(std::move(p));
  }

  void counted(const maint::CountedGame& g) override {
    // g.area counts from 1, the vectors from 0.
    std::size_t area = static_cast<std::size_t>(g.area - 1);
    // Takes the later of the two sides' dates. An unreadable one is 0, so the other then wins;
    // with neither readable the day is 0.
    Day played = std::max(DayOfText(g.bytes + g.whiteDate.offset, static_cast<std::size_t>(g.whiteDate.width)),
                          DayOfText(g.bytes + g.blackDate.offset, static_cast<std::size_t>(g.blackDate.width)));
    // Done before the test of g.rated, so unrated games count towards an area's last day as well.
    if (req_.stats) {
      if (areaLast_.size() <= area) areaLast_.resize(area + 1);
      std::vector<Day>& last = areaLast_[area];
      for (std::uint32_t id : {g.white, g.black}) {
        // Grows to at least twice its size, so ids arriving in rising order don't cause a resize
        // for each new name.
        if (last.size() <= id) last.resize(std::max<std::size_t>(id + 1, last.size() * 2), 0);
        last[id] = std::max(last[id], played);
      }
    }
    // From here on only rated games matter: lastByName_, the charts and the history leave the
    // others out.
    if (!g.rated) return;
    for (std::uint32_t id : {g.white, g.black}) {
      if (lastByName_.size() <= id) lastByName_.resize(static_cast<std::size_t>(id) + 1, 0);
      lastByName_[id] = std::max(lastByName_[id], played);
    }
    if (req_.history.empty()) {
      // A chart needs each game's day only.
      if (req_.charts) {
        // Indexed by the game's collected number; numbers passed over by unrated games keep day 0.
        if (dayOf_.size() <= g.collected) dayOf_.resize(static_cast<std::size_t>(g.collected) + 1);
        // A move file's own date is preferred to the dates typed in the row, the same choice
        // rated() makes for a history.
        dayOf_[g.collected] = g.moveFile ? DayOfDos(g.date) : played;
      }
      return;
    }
    // A history: the games of the names it may be (the one asked for,
    // whatever its case).
    if (!mayBeHistory(g.white) && !mayBeHistory(g.black)) return;
    // Kept by collected number, under which rated() looks the game up again. The player's row is
    // settled later, in findHistory, so games of every matching spelling are held until then.
    GameInfo& i = info_[g.collected];
    i.area = static_cast<std::uint32_t>(area);
    i.row = static_cast<std::uint32_t>(g.row);
    i.number = static_cast<std::int32_t>(
        g.number.width > 0 ? fields::NumberOf(g.bytes + g.number.offset, static_cast<std::size_t>(g.number.width)) : 0);
    i.played = played;
    i.date = g.date;
    i.time = g.time;
    i.moveFile = g.moveFile;
  }

  // Runs between the counting and the rating, and settles what rated() depends on: the player
  // indexes, the history's row and the charted set.
  void collected() override {
    // The rows the totals added, and the starting ratings.
    maint::Rows& rows = run_->players();
    const maint::PlayerFields f = run_->playerFields();
    // Begins at the first row stored() didn't see. The list grows in step with p, so indexes still
    // match the rows.
    for (long p = static_cast<long>(out_->players.size()); p < rows.count(); ++p) {
      Player added;
      const char* row = rows.row(p);
      added.name = FieldText(row, f.name);
      char key[maint::kNameWidth];
      maint::TextOf(row, f.name, key, maint::kNameWidth);
      added.key.assign(key, maint::kNameWidth);
      out_->players.push_back(std::move(added));
    }
    for (long p = 0; p < rows.count(); ++p) {
      Player& pl = out_->players[static_cast<std::size_t>(p)];
      pl.start = maint::ValueOf(rows.row(p), f.rating);
      // Without a class column this is 'P', where stored() puts a blank in rateClass.
      pl.startClass = f.rateClass.width > 0 ? rows.row(p)[f.rateClass.offset] : 'P';
    }
    // Comes before chartsOf, which is handed the Door and can then see the history's row or its
    // candidates.
    if (!req_.history.empty()) findHistory();
    if (req_.charts && req_.chartsOf) {
      // Filled with zeros first, so a chartsOf that names nobody charts nobody; an empty charted_
      // means that everyone is charted.
      charted_.assign(out_->players.size(), 0);
      for (long p : req_.chartsOf(*out_))
        if (p >= 0 && static_cast<std::size_t>(p) < charted_.size()) charted_[static_cast<std::size_t>(p)] = 1;
    }
  }

  // Called for one side of a game, so a game between two players in the table adds to both. A
  // negative index has no row here and is dropped.
  void rated(const maint::RatedSide& s) override {
    if (s.player < 0) return;
    Player& p = out_->players[static_cast<std::size_t>(s.player)];
    ++p.rated;
    if (req_.history.empty()) {
      // The size test is needed because dayOf_ reaches only as far as the highest rated game
      // counted.
      if (req_.charts && s.collected < dayOf_.size() && charted(s.player))
        p.chart.push_back(Point{dayOf_[s.collected], s.after});
      return;
    }
    // With history at -1, no name or several found, this turns away every side and no details are
    // gathered.
    if (s.player != out_->history) return;
    // (A game of another name that the rating run gives this player's row,
    // as after a shared pstats was rewritten, is not known here: no details.)
    auto found = info_.find(s.collected);
    // Without details the game is still listed, with day 0, and kNoArea becomes area -1 below.
    GameInfo i = found != info_.end() ? found->second : GameInfo{kNoArea, 0, 0, 0, 0, 0, false};
    Day day = i.moveFile ? DayOfDos(i.date) : i.played;
    if (req_.charts) p.chart.push_back(Point{day, s.after});
    Game g;
    // s.order counts from 0, the order shown from 1.
    g.order = static_cast<std::uint32_t>(s.order + 1);
    g.area = i.area == kNoArea ? -1 : static_cast<std::int32_t>(i.area);
    g.row = static_cast<long>(i.row);
    g.number = i.number;
    g.moveFile = i.moveFile;
    g.date = i.date;
    g.time = i.time;
    g.played = i.played;
    g.colour = s.side;
    g.opponent = Trimmed(run_->names().name(s.opponentName), maint::kNameWidth);
    g.opponentIndex = s.opponent;
    g.outcome = s.outcome;
    g.score = s.how.score;
    g.before = s.before;
    g.after = s.after;
    g.opponentBefore = s.opponentBefore;
    g.gamesBefore = s.games;
    g.rateClass = s.rateClass;
    g.established = s.how.established;
    g.k = s.how.k;
    g.expected = s.how.expected;
    g.exact = s.how.exact;
    p.games.push_back(std::move(g));
  }

  // The new values, the last games' days, the areas left out.
  void done() override {
    maint::Rows& rows = run_->players();
    const maint::PlayerFields f = run_->playerFields();
    for (long p = 0; p < rows.count() && p < static_cast<long>(out_->players.size()); ++p) {
      const char* row = rows.row(p);
      Player& pl = out_->players[static_cast<std::size_t>(p)];
      pl.newRating = maint::ValueOf(row, f.rating);
      pl.newClass = f.rateClass.width > 0 ? row[f.rateClass.offset] : 'P';
      pl.newWins = maint::ValueOf(row, f.wins);
      pl.newLosses = maint::ValueOf(row, f.losses);
      pl.newDraws = maint::ValueOf(row, f.draws);
      // A row is taken as removed when it is marked deleted or its name starts with a blank;
      // Recalculate drops these players.
      pl.removed = row[0] == '*' || (f.name.width > 0 && row[f.name.offset] == ' ');
      // Finds the run's id for the name. A name without rated games keeps the lastGame it had, as
      // lastByName_ holds rated games alone.
      std::int64_t id = run_->names().find(pl.key.c_str());
      if (id >= 0 && static_cast<std::size_t>(id) < lastByName_.size())
        pl.lastGame = lastByName_[static_cast<std::size_t>(id)];
    }
    out_->gamesRated = run_->tally.gamesRated;
    leftOut_ = run_->leftOut();
    // Copied, since lastIn() is called after the run, when the Recalc inside Recalculation may be
    // gone.
    if (req_.stats) names_ = run_->names();
  }

  const std::vector<std::int32_t>& leftOut() const { return leftOut_; }
  // The day of the last game of the name (20 bytes) in area (an index); 0: none.
  Day lastIn(std::size_t area, const std::string& key) const {
    std::int64_t id = names_.find(key.c_str());
    // An area's list reaches only to about the highest id seen there, so an id past its end means
    // no game in that area. The same answer, 0, is given for an unknown name.
    if (id < 0 || area >= areaLast_.size() || static_cast<std::size_t>(id) >= areaLast_[area].size()) return 0;
    return areaLast_[area][static_cast<std::size_t>(id)];
  }

 private:
  bool charted(long p) const {
    // Empty means no choice was made, so everyone is charted; otherwise the player's flag decides.
    return charted_.empty() || (static_cast<std::size_t>(p) < charted_.size() && charted_[static_cast<std::size_t>(p)]);
  }

  // Whether name id may be the history's player: its 20 bytes are the name
  // asked for but for case.
  bool mayBeHistory(std::uint32_t id) {
    if (maybe_.size() <= id) maybe_.resize(std::max<std::size_t>(id + 1, maybe_.size() * 2), 0);
    // 0 means not judged yet. The names are compared once per id and the answer, 1 or -1, is kept,
    // because this is asked for both sides of many games.
    std::int8_t& m = maybe_[id];
    if (m == 0) {
      std::string want = req_.history.substr(0, maint::kNameWidth);
      // Cut and padded to the table's width, so the comparison covers a whole name and not just
      // its beginning.
      want.resize(maint::kNameWidth, ' ');
      m = SameButCase(std::string(run_->names().name(id), maint::kNameWidth), want) ? 1 : -1;
    }
    return m > 0;
  }

  // An undeleted row spelled exactly as asked wins at once. Failing that, rows equal but for case
  // are gathered. Asked for "smith", a table with "Smith" alone gives that row; one with "Smith"
  // and "SMITH" gives -1 and leaves both spellings in candidates for the caller.
  void findHistory() {
    std::string want = req_.history.substr(0, maint::kNameWidth);
    want.resize(maint::kNameWidth, ' ');
    // Player names were trimmed when read, so the name asked for must be trimmed too before they
    // are compared.
    std::string bare = Trimmed(want.data(), want.size());
    out_->history = -1;
    out_->candidates.clear();
    for (std::size_t p = 0; p < out_->players.size(); ++p)
      if (out_->players[p].key == want && !out_->players[p].deleted) {
        out_->history = static_cast<long>(p);
        return;
      }
    for (std::size_t p = 0; p < out_->players.size(); ++p) {
      const Player& pl = out_->players[p];
      if (pl.deleted || !SameButCase(pl.name, bare)) continue;
      if (std::find(out_->candidates.begin(), out_->candidates.end(), pl.name) == out_->candidates.end())
        out_->candidates.push_back(pl.name);
      // Several rows of the same spelling make one candidate, and the last of them is taken.
      out_->history = static_cast<long>(p);
    }
    // No match or more than one spelling leaves no history; the candidates are kept only in that
    // case.
    if (out_->candidates.size() != 1) out_->history = -1;
    if (out_->history >= 0) out_->candidates.clear();
  }

  const Request& req_;
  Door* out_;
  maint::Recalc* run_ = nullptr;
  static constexpr std::uint32_t kNoArea = 0xFFFFFFFFu;
  std::unordered_map<std::uint32_t, GameInfo> info_;  // a history: the games of its names
  std::vector<std::int8_t> maybe_;                    // by name id: 1 may be the history's, -1 not
  std::vector<Day> dayOf_;      // charts only: every collected game's day
  std::vector<char> charted_;   // Request::chartsOf: by player, whether charted
  // By name id, over all areas, rated games only; areaLast_ takes in unrated ones too.
  std::vector<Day> lastByName_;
  std::vector<std::vector<Day>> areaLast_;  // by area, by name id
  maint::NameTable names_;                  // the run's, for the ids after it
  std::vector<std::int32_t> leftOut_;
};

// Names the areas the run left out, and why.
void MarkLeftOut(Door* out, const std::vector<std::int32_t>& rows) {
  for (std::int32_t row : rows) {
    // The rows count from 1; one outside the list read earlier is ignored.
    if (row < 1 || static_cast<std::size_t>(row) > out->areas.size()) continue;
    bool missing = false;
    ks::Area read;
    // ReadAreas keeps no directory, so the door row is read again to find out what is wrong with
    // its place.
    if (DATA4* door = OpenToRead(catalogue::kDoor, &missing)) {
      read = ReadArea(door, row);
      d4close(door);
    }
    Area& a = out->areas[static_cast<std::size_t>(row - 1)];
    a.leftOut = true;
    drives::Place place = drives::Locate(read.dir);
    a.why = place.why + ". " + place.how;
  }
}

}  // namespace

// Rates the games with read-only access and reports what came of it. The statistics are read
// before the run with day 0 in each row, and the days are filled in afterwards, when the observer
// knows them.
int Read(const Request& request, Door* out) {
  *out = Door{};
  dos::chdir(CWD);
  if (int rc = ReadAreas(&out->areas, request.wait)) return rc;
  // The statistics as they are (the days of their last games follow the run).
  if (request.stats)
    if (int rc = ReadAllStats(out, [](std::size_t, const std::string&) { return Day{0}; }, request.wait)) return rc;
  Observer watch(request, out);
  maint::Recalc run(maint::Access::ReadOnly, &watch);
  run.setReadWait(request.wait);
  report::Step("Rating the games");
  int rc = run.reset();
  // The ratings build on the area totals, and those on the reset, so a step runs only when the one
  // before gave 0.
  if (rc == 0) rc = run.areaStats();
  if (rc == 0) rc = run.ratings();
  report::StepDone();
  // Done before rc is looked at, so a failed run also ends in CWD.
  dos::chdir(CWD);
  if (rc) return rc;
  MarkLeftOut(out, watch.leftOut());
  // Stats is empty unless the request asked for it, and then nothing happens here. Rows read
  // earlier from an area the run left out are cleared, to agree with its leftOut mark.
  for (std::size_t a = 0; a < out->stats.size(); ++a)
    if (out->areas[a].leftOut)
      out->stats[a].clear();
    else
      for (StatsRow& row : out->stats[a]) row.lastGame = watch.lastIn(a, row.key);
  return 0;
}

// Unlike Read, runs the full Recalculation and then makes the Door show the resulting table.
// Statistics are read after the run, so they hold what it wrote.
int Recalculate(const Request& request, Door* out, RecalcResult* result) {
  *out = Door{};
  dos::chdir(CWD);
  if (int rc = ReadAreas(&out->areas, request.wait)) return rc;
  Observer watch(request, out);
  int rc = Recalculation(result, &watch);
  dos::chdir(CWD);
  if (rc) return rc;
  // The table as the run left it: without the rows it removed, each kept
  // one holding what the run wrote.
  std::vector<Player> kept;
  for (Player& p : out->players) {
    if (p.removed) continue;
    // Numbers the rows afresh from 1: when the second of three is removed, the third becomes
    // record 2.
    p.recno = static_cast<long>(kept.size()) + 1;
    p.rating = p.newRating;
    p.rateClass = p.newClass;
    p.wins = p.newWins;
    p.losses = p.newLosses;
    p.draws = p.newDraws;
    kept.push_back(std::move(p));
  }
  out->players = std::move(kept);
  out->history = -1;  // its index is gone with the rows removed
  // Must come before ReadAllStats, which skips the areas marked here.
  MarkLeftOut(out, watch.leftOut());
  return request.stats
             ? ReadAllStats(out, [&](std::size_t a, const std::string& k) { return watch.lastIn(a, k); }, request.wait)
             : 0;
}

}  // namespace ks::trace
