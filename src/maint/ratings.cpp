// The rating run on the players in memory: the collected games rated one by
// one in key order, then every player's rating class, the counts blanked;
// and the writing of rbase and the player table.
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "door/REPORT.h"
#include "maint/MAINT.h"
#include "maint/MAINTUTIL.h"
#include "maint/recalcstate.h"
#include "platform/table/core.h"

namespace ks::maint {

namespace {

constexpr char kOutcome[4] = {' ', 'W', 'B', 'D'};

// What a rating step reads of a player row: its rating, the first letter
// of its class, the games rated so far (as the fields read). The count is
// not cut to 16 bits: past 32,767 games in one run it goes on (32768 is
// written, and read back as that), so a provisional player who has had
// four games rated stays established.
struct Side {
  std::int16_t rating = 0;
  char rate_class = ' ';
  long games = 0;
};

// Each player row's side as the rating steps read it.
std::vector<Side> SidesOf(Rows& players, Field rating, Field klass, Field accesses) {
  std::vector<Side> side(static_cast<std::size_t>(players.count()));
  for (long p = 0; p < players.count(); ++p) {
    const char* row = players.row(p);
    Side& s = side[static_cast<std::size_t>(p)];
    s.rating = ValueOf(row, rating);
    s.rate_class = klass.width ? row[klass.offset] : '\0';
    s.games = fields::NumberOf(row + accesses.offset, static_cast<std::size_t>(accesses.width));
  }
  return side;
}

// White's side of a rated game as the observer is told it.
RatedSide WhiteSide(const Game& g, std::size_t order, long wi, long bi, const Side& w, const Side& b,
                    std::int16_t after, const RatingDetail& how) {
  RatedSide s{};
  s.collected = static_cast<std::uint32_t>(g.order & 0xFFFFFFFFu);
  s.order = order;
  s.outcome = kOutcome[g.white >> 30];
  s.side = 0;
  s.player = wi;
  s.opponent = bi;
  s.name = g.white & 0x3FFFFFFFu;
  s.opponentName = g.black;
  s.before = w.rating;
  s.opponentBefore = b.rating;
  s.after = after;
  s.games = w.games;
  s.rateClass = w.rate_class;
  s.how = how;
  return s;
}

// Tells the observer both sides of a rated game: s as white's, then turned
// round for black's (its new rating, games and class, and how).
void TellBothSides(RecalcObserver* observer, RatedSide s, std::int16_t blackAfter, const Side& black,
                   const RatingDetail& blackHow) {
  observer->rated(s);
  s.side = 1;
  std::swap(s.player, s.opponent);
  std::swap(s.name, s.opponentName);
  std::swap(s.before, s.opponentBefore);
  s.after = blackAfter;
  s.games = black.games;
  s.rateClass = black.rate_class;
  s.how = blackHow;
  observer->rated(s);
}

}  // namespace

long Recalc::seekPlayer(std::uint32_t id) {
  if (seekOf_.size() <= id) seekOf_.resize(static_cast<std::size_t>(id) + 1, 0);
  std::int64_t& s = seekOf_[id];
  if (s == 0) {
    long p = players_.first(id);
    if (p < 0) {
      // Not there (a name whose pstats another area rewrote): the seek
      // stays on the row after it in key order, or on none.
      bool exact = false;
      p = players_.seekAfter(names_.name(id), pName_, &exact);
    }
    s = p + 1;
    if (p < 0) s = -1;
  }
  return s < 0 ? -1 : static_cast<long>(s - 1);
}

int Recalc::ratings() {
  games_.sort();
  const std::vector<Game>& games = games_.sorted();
  tally.gamesRated = static_cast<long>(games.size());

  long n = players_.count();
  std::vector<Side> side = SidesOf(players_, pRating_, pClass_, pAccesses_);
  std::vector<std::int16_t> written(static_cast<std::size_t>(n));
  std::vector<char> rated(static_cast<std::size_t>(n), 0);

  long done = 0;
  for (const Game& g : games) {
    if ((++done & 4095) == 0 || done == static_cast<long>(games.size()))
      report::Progress(done, static_cast<long>(games.size()));
    char letter = kOutcome[g.white >> 30];
    long wi = seekPlayer(g.white & 0x3FFFFFFFu);
    long bi = seekPlayer(g.black);
    // Both rows are read before either is written (a player against
    // himself ends with the black side's result).
    Side w = wi >= 0 ? side[static_cast<std::size_t>(wi)] : Side{};
    Side b = bi >= 0 ? side[static_cast<std::size_t>(bi)] : Side{};
    RatingDetail hw, hb;
    RatingDetail* how = observer_ ? &hw : nullptr;
    std::int16_t nw = RatingStep(letter, w.rate_class, static_cast<int>(w.games), w.rating, b.rating, 0, how);
    std::int16_t nb = RatingStep(letter, b.rate_class, static_cast<int>(b.games), b.rating, w.rating, 1, how ? &hb : nullptr);
    // The values the fields then read: written as text, cut to width.
    Field f4{0, pRating_.width < 8 ? pRating_.width : 7}, f5{0, pAccesses_.width < 8 ? pAccesses_.width : 7};
    auto asWritten = [&](std::int16_t rating) {
      char row[8];
      return AssignNumber(row, f4, rating);
    };
    if (observer_)
      TellBothSides(observer_, WhiteSide(g, static_cast<std::size_t>(done - 1), wi, bi, w, b, asWritten(nw), hw),
                    asWritten(nb), b, hb);
    auto put = [&](long p, const Side& before, std::int16_t rating) {
      if (p < 0) return;
      std::size_t i = static_cast<std::size_t>(p);
      written[i] = rating;
      rated[i] = 1;
      char row[8];
      side[i].rating = asWritten(rating);
      side[i].games = AssignCount(row, f5, before.games + 1);
    };
    put(wi, w, nw);
    put(bi, b, nb);
  }

  finishPlayers(rated, written);
  if (observer_) observer_->done();
  return 0;
}

void Recalc::finishPlayers(const std::vector<char>& rated, const std::vector<std::int16_t>& written) {
  // The ratings as written, the classes from them and the totals, the
  // counts blanked.
  for (long p = 0; p < players_.count(); ++p) {
    char* row = players_.row(p);
    if (rated[static_cast<std::size_t>(p)]) AssignNumber(row, pRating_, written[static_cast<std::size_t>(p)]);
    int r = ValueOf(row, pRating_);
    int g = ValueOf(row, pWins_) + ValueOf(row, pLosses_) + ValueOf(row, pDraws_);
    char c[2] = {g < 4 ? 'P' : RatingClassLetter(r), '\0'};
    Assign(row, pClass_, c);
    Assign(row, pAccesses_, "     ");
  }
}

int Recalc::write(bool dropBlanks) {
  // Each table's write phase under its locks (a door that locks waits for
  // it), each row written over the row as it is on disk then.
  if (int rc = writeRbase()) return rc;
  return writePlayers(dropBlanks);
}

int Recalc::writeRbase() {
  OpenRatingBase();
  if (int rc = Opened(rdata, rindex, "opening rbase")) return rc;
  if (int rc = Check(d4lock(rdata), "locking rbase")) return rc;
  // Only the rows whose names changed (rows another program added since
  // they were read are left as they are); the header's date as any write
  // leaves it.
  if (rbaseChanged_.empty() && rbaseCount_ > 0) rbaseChanged_.push_back(0);
  for (long i : rbaseChanged_) {
    if (int rc = Check(d4go(rdata, i + 1), "reading rbase")) return rc;
    char text[kNameWidth + 1];
    std::memcpy(text, rbase_.row(i) + rName_.offset, kNameWidth);
    text[kNameWidth] = '\0';
    fields::Assign(d4field_j(rdata, fld::rbase::kName), text);
    if (int rc = Check(d4write(rdata, i + 1), "writing rbase")) return rc;
  }
  return Close(rdata, "writing rbase");
}

namespace {

// The run's player rows over the rows on disk: only the fields the run
// computes go into a row, the rest is as the row is on disk; the rows read
// by the run get the run's values, another program's rows stay where they
// are, and a player the run added (by name) that another program added
// meanwhile gets the run's values in its own row instead.
class PlayerOverlay {
 public:
  PlayerOverlay(Rows& players, long stored, Field name, std::vector<Field> computed)
      : players_(players), stored_(stored), name_(name), computed_(std::move(computed)),
        taken_(static_cast<std::size_t>(players.count()), 0) {
    for (long p = stored_; p < players_.count(); ++p) added_.emplace(key(players_.row(p)), p);
  }
  // Row rec as it is on disk (in out) as the run writes it.
  void over(long rec, char* out) {
    if (rec <= stored_) {
      // A row the run read: its player's values, unless another program
      // put another player in its place meanwhile.
      if (key(out) == key(players_.row(rec - 1))) copy(out, players_.row(rec - 1));
      return;
    }
    // Another program's row, where it is.
    auto it = added_.find(key(out));
    if (it != added_.end() && !taken_[static_cast<std::size_t>(it->second)]) {
      copy(out, players_.row(it->second));
      taken_[static_cast<std::size_t>(it->second)] = 1;
    }
  }
  // Whether the run's added player p went into another program's row.
  bool taken(long p) const { return taken_[static_cast<std::size_t>(p)] != 0; }

 private:
  std::string key(const char* row) const {
    return std::string(row + name_.offset, static_cast<std::size_t>(name_.width));
  }
  void copy(char* out, const char* ours) const {
    for (const Field& f : computed_)
      if (f.width) std::memcpy(out + f.offset, ours + f.offset, static_cast<std::size_t>(f.width));
  }

  Rows& players_;
  long stored_;
  Field name_;
  std::vector<Field> computed_;
  std::unordered_map<std::string, long> added_;
  std::vector<char> taken_;
};

}  // namespace

int Recalc::writePlayers(bool dropBlanks) {
  OpenPlayer();
  if (int rc = Opened(data, index, "opening the player table")) return rc;
  // The player table read again under its lock: what another program wrote
  // since the run read it stays.
  if (int rc = Check(d4lock(data), "locking the player table")) return rc;
  long now = d4reccount(data);
  if (d4record_width(data) != players_.width() || now < playerCount_)
    return guard::Fail(e4data, "the player table lost rows to another program during the run");
  const std::size_t R = static_cast<std::size_t>(players_.width());
  long n = players_.count();
  PlayerOverlay overlay(players_, playerCount_, pName_,
                        {pRating_, pClass_, pWins_, pLosses_, pDraws_, pAccesses_, pStatus_, pDoorId_, pDoorDesc_});
  // Each row as it is on disk at the moment it is written, the players the
  // run added after them; without the players whose name begins with a
  // blank, nor rows marked deleted, as the pack that ends the run leaves it.
  long keep = 0;
  std::vector<char> out(R);
  auto put = [&](const char* row, const EmitRow& emit) {
    if (dropBlanks) {
      // The pack removes the rows marked deleted (whatever their names)
      // and the rows marked for their blank names.
      if (row[0] == '*') {
        ++tally.deletedRemoved;
        return 0;
      }
      if (pName_.width > 0 && row[pName_.offset] == ' ') {
        ++tally.blanksRemoved;
        return 0;
      }
    }
    ++keep;
    return emit(row);
  };
  int rc = d4rewrite_rows(
      data,
      [&](long rec, const char* row, const EmitRow& emit) {
        std::memcpy(out.data(), row, R);
        overlay.over(rec, out.data());
        return put(out.data(), emit);
      },
      [&](const EmitRow& emit) {
        for (long p = playerCount_; p < n; ++p)
          if (!overlay.taken(p))
            if (int e = put(players_.row(p), emit)) return e;
        return 0;
      });
  if (dropBlanks) tally.players = keep;
  if (int e = Check(rc, "writing the player table")) return e;
  return Close(data, "writing the player table");
}

}  // namespace ks::maint
