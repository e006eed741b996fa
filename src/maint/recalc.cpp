// The recalculation driver and the player reset that opens every run.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "door/REPORT.h"
#include "safety/RUNGUARD.h"
#include "maint/MAINT.h"
#include "maint/MAINTUTIL.h"
#include "maint/recalcstate.h"
#include "platform/dos/dos.h"

namespace ks {

// What the recalculation uses: it rewrites the players, rbase (its names
// upper-cased) and every area's pstats; it reads the door table, the pbase
// and the game table of every area; tempdata's place must be free (an
// older version made its scratch table there).
guard::Plan RecalcPlan() {
  using guard::Use;
  guard::Plan p;
  p.operation = "recalc";
  p.title = "The recalculation";
  p.home = {{catalogue::kDoor, Use::Read}, {catalogue::kPlayer, Use::Write}, {catalogue::kRbase, Use::Write}};
  p.areas = guard::Areas::Every;
  p.area = {{catalogue::kPstats, Use::Write}, {catalogue::kPbase, Use::Read}, {catalogue::kGame, Use::Read}};
  p.tempdata = true;
  return p;
}

// Handles both files in the current directory, or in "." when CWD is empty. The first one that
// cannot be removed ends the loop, so after a failure the second may still be there.
int RemoveTempData() {
  for (const char* name : {"TEMPDATA.DBF", "TEMPDATA.MDX"}) {
    std::string path = dos::resolve(std::string(CWD[0] ? CWD : ".") + "/" + name);
    dos::Status st = dos::entryStatus(path);
    if (!st) continue;  // not there: nothing to do
    // The directory test comes first, so unlink() is not tried on a directory and errno is read
    // only when unlink() has just set it.
    if (st.isDirectory() || ::unlink(path.c_str()) != 0) {
      report::Errorf(path.c_str(), "%s cannot be removed (%s)", name,
                     st.isDirectory() ? "it is a directory" : std::strerror(errno));
      return guard::Fail(e4write, "removing tempdata");
    }
  }
  return 0;
}

// Each phase runs only while rc is 0, so the player table and rbase are written only after every
// game has been rated. A failed phase skips the later ones but still passes through run.end() and
// the copying of the results below.
int Recalculation(RecalcResult* result, maint::RecalcObserver* observer, AreaWalkEnd* end) {
  if (end) *end = AreaWalkEnd{};
  guard::RunGuard run(RecalcPlan());
  // When the guard refuses the run, no Recalc is built: the caller gets a zeroed result, an
  // already cleared *end, and the guard's own code.
  if (!run.begin()) {
    if (result) *result = RecalcResult{};
    return run.end();
  }
  maint::Recalc r(maint::Access::Write, observer);

  report::Step("Resetting original Ratings");
  int rc = r.reset();
  report::StepDone();

  if (rc == 0) {
    report::Step("Recalculating Area Stats");
    dos::chdir(CWD);
    rc = r.areaStats();
    report::StepDone();
  }

  if (rc == 0) {
    report::Step("Calculating All Ratings");
    rc = r.ratings();
    if (rc == 0) rc = r.write(true);
    report::StepDone();
  }

  if (rc == 0) {
    dos::chdir(CWD);
    rc = RemoveTempData();
  }
  // The code returned is the one run.end() gives, not the phase's rc. The tally and walk end are
  // copied on failure too, so they can describe a run that stopped part way.
  rc = run.end();
  if (result) *result = r.tally;
  if (end) *end = r.walkEnd();
  return rc;
}

int RatingCalculations(RecalcResult* result, maint::RecalcObserver* observer) {
  AreaWalkEnd end;
  int rc = Recalculation(result, observer, &end);
  // The current area as the walk leaves it, as the menus have always had it.
  if (end.read) SetCurrentArea(end.last);
  if (end.row) KSRECNO = end.row;
  return rc;
}

// Only the reset phase, then written with write(false), so rows with a blank first letter or a
// deletion mark are kept. Nothing is written if the reset fails.
int ResetPlayerMaster() {
  maint::Recalc r;
  if (int rc = r.reset()) return rc;
  return r.write(false);
}

// Runs reset and area statistics with write access, even when out is null, and stops before
// ratings(). The games are therefore still in chunks, which at() needs, and come out in collection
// order, not key order.
int CollectGames(std::vector<CollectedGame>* out) {
  maint::Recalc r;
  if (int rc = r.reset()) return rc;
  if (int rc = r.areaStats()) return rc;
  if (out) {
    out->clear();
    for (std::size_t i = 0; i < r.games().size(); ++i) {
      const maint::Game& g = r.games().at(i);
      CollectedGame c;
      // The top two bits of white hold the outcome, so they are masked off to get the name id. For
      // 0x80000005 the id is 5 and the shift below gives 2, which picks 'B'.
      c.white.assign(r.names().name(g.white & 0x3FFFFFFFu), maint::kNameWidth);
      c.black.assign(r.names().name(g.black), maint::kNameWidth);
      c.outcome = " WBD"[g.white >> 30];
      char key[10];
      // The upper half of order is the key as a number; the lower half is the collection number
      // and is dropped here. The buffer holds nine key characters and the NUL.
      maint::OrderText(static_cast<std::uint32_t>(g.order >> 32), key);
      c.key = key;
      out->push_back(c);
    }
  }
  return 0;
}

namespace maint {

// The body runs before the members are destroyed, so close() can still find the door table's entry
// in readLocks_. A failure code cannot be returned from here.
Recalc::~Recalc() {
  if (door_) close(door_, "closing the door table");
}

// Returning 0 does not promise a table: in ReadOnly a missing one leaves d null, and callers must
// cope with that. In Write, the door, player and rbase cases assign nothing here, so d and i must
// be the variables their open routines fill, as data and index are for the player table.
int Recalc::open(catalogue::Id id, DATA4*& d, INDEX4*& i, const char* doing) {
  if (access_ == Access::ReadOnly) {
    bool missing = false;
    table::io::File lock;
    d = OpenToRead(id, area_, &missing, readWait_, &lock);
    i = nullptr;
    // The lock is stored beside its handle, which is how close() later finds the one to release.
    if (d) readLocks_.emplace_back(d, std::move(lock));
    if (d || missing) return 0;
    return guard::Fail(CodeBase.error_code ? CodeBase.error_code : e4open, doing);
  }
  switch (id) {
    case catalogue::kDoor: OpenDoor(); break;
    case catalogue::kPlayer: OpenPlayer(); break;
    case catalogue::kRbase: OpenRatingBase(); break;
    case catalogue::kPstats:
    case catalogue::kPbase:
    case catalogue::kGame: {
      Handles h = OpenAreaTable(id, area_);
      d = h.data;
      i = h.index;
      // An area without an identifier has no game table: no games.
      char name[9];
      if (id == catalogue::kGame && !GameTableName(area_, name, sizeof name)) return 0;
      break;
    }
    default: return guard::Fail(e4parm, doing);
  }
  return Opened(d, i, doing);
}

// The handle is looked up before Close() receives it by reference. In Write access readLocks_ is
// empty, so the call goes straight to Close().
int Recalc::close(DATA4*& d, const char* doing) {
  for (auto it = readLocks_.begin(); it != readLocks_.end(); ++it)
    if (it->first == d) {
      int rc = Close(d, doing);
      readLocks_.erase(it);  // the lock goes once the table is closed
      return rc;
    }
  return Close(d, doing);
}

// Besides setting area_, this records the area for walkEnd(), which RatingCalculations() uses to
// set the current area, so every step of the walk has to come through here.
void Recalc::readArea(std::int32_t row) {
  area_ = access_ == Access::ReadOnly ? ReadArea(door_, row) : ReadArea(row);
  end_.last = area_;
  end_.read = true;
}

// A null data or rdata is fine: FieldOf() then takes the place from the door's layout. The places
// stay valid after the tables are closed, because the rows in memory keep the table's record
// layout.
void Recalc::playerAndRbaseFields() {
  using namespace fld;
  using catalogue::kPlayer;
  pName_ = FieldOf(data, kPlayer, player::kName);
  pRating_ = FieldOf(data, kPlayer, player::kRating);
  pClass_ = FieldOf(data, kPlayer, player::kRateClass);
  pWins_ = FieldOf(data, kPlayer, player::kWins);
  pLosses_ = FieldOf(data, kPlayer, player::kLosses);
  pDraws_ = FieldOf(data, kPlayer, player::kDraws);
  pAccesses_ = FieldOf(data, kPlayer, player::kAccesses);
  pLastDate_ = FieldOf(data, kPlayer, player::kLastDate);
  pStatus_ = FieldOf(data, kPlayer, player::kStatus);
  pDoorId_ = FieldOf(data, kPlayer, player::kDoorid);
  pDoorDesc_ = FieldOf(data, kPlayer, player::kDoordesc);
  rName_ = FieldOf(rdata, catalogue::kRbase, rbase::kName);
  rRating_ = FieldOf(rdata, catalogue::kRbase, rbase::kRating);
}

namespace {

// The text of field f of row, as it reads (up to a NUL byte, at most cap
// characters), into out (room for cap + 1).
void ReadAsText(const char* row, Field f, int cap, char* out) {
  int n = f.width < cap ? f.width : cap;
  const void* nul = std::memchr(row + f.offset, 0, static_cast<std::size_t>(n));
  if (nul) n = static_cast<int>(static_cast<const char*>(nul) - (row + f.offset));
  std::memcpy(out, row + f.offset, static_cast<std::size_t>(n));
  out[n] = '\0';
}

}  // namespace

int Recalc::readRbase(long total) {
  // rbase: every name in upper case (as its text reads: up to a NUL byte).
  rbase_.reset(RecordWidthOf(rdata, catalogue::kRbase));
  rbase_.reserve(rbaseCount_);
  rbaseChanged_.clear();
  int rc = Scan(rdata, [&](long rec, const char* row) {
    if ((rec & 1023) == 0) report::Progress(rec, total);
    long i = rbase_.append(row);
    // Taken after append(), which may move the rows; row itself still points at the scanned
    // record.
    char* out = rbase_.row(i);
    char text[32];
    ReadAsText(row, rName_, 31, text);
    fields::Upper(text, kNameWidth);
    Assign(out, rName_, text);
    // Comparing the whole row also catches a name that was already upper case but had bytes after
    // a NUL, since Assign() turns those into blanks.
    if (std::memcmp(out, row, static_cast<std::size_t>(rbase_.width())) != 0) rbaseChanged_.push_back(i);
    return 0;
  });
  if (int e = Check(rc, "reading rbase")) return e;
  rbase_.index(names_, rName_);
  return 0;
}

int Recalc::readPlayers(long total) {
  // The players: each one's starting rating and class from rbase, the rest
  // blanked.
  players_.reset(RecordWidthOf(data, catalogue::kPlayer));
  players_.reserve(playerCount_ + playerCount_ / 8);  // and room for those the totals add
  int rc = Scan(data, [&](long rec, const char* row) {
    if (((rbaseCount_ + rec) & 1023) == 0) report::Progress(rbaseCount_ + rec, total);
    // The observer gets the row as scanned, before the copy below is reset.
    if (observer_) observer_->stored(rec - 1, row);
    long i = players_.append(row);
    char* out = players_.row(i);
    char key[kNameWidth];
    // The stored name is matched byte for byte, without upper-casing, against the rbase names
    // readRbase() has already upper-cased and indexed.
    TextOf(row, pName_, key, kNameWidth);
    char rating[8] = "1500";
    char rate_class[2] = "P";
    // find() adds nothing to the table, so a name rbase lacks gives -1 and the player keeps 1500
    // and class P.
    std::int64_t id = names_.find(key);
    long b = id < 0 ? -1 : rbase_.first(static_cast<std::uint32_t>(id));
    if (b >= 0) {
      ReadAsText(rbase_.row(b), rRating_, 7, rating);
      int value = fields::Int16Of(rating);
      // A starting rating below 1000 is replaced, so "950" or a blank field becomes 1500 while
      // "1000" stays. value is changed along with the text because the class letter is taken from
      // it; the rbase row keeps its own rating.
      if (value < 1000) {
        std::strcpy(rating, "1500");
        value = 1500;
      }
      rate_class[0] = RatingClassLetter(value);
    }
    // The name and last date are not in this list, so they keep their stored bytes. Assign() cuts
    // or pads each text to its field.
    const std::pair<Field, const char*> start[] = {
        {pRating_, rating},   {pClass_, rate_class},  {pWins_, "    "},
        {pLosses_, "    "},   {pDraws_, "    "},      {pAccesses_, "     "},
        {pStatus_, "  "},     {pDoorId_, "        "}, {pDoorDesc_, "NOT ONLINE          "},
    };
    for (const auto& [f, text] : start) Assign(out, f, text);
    return 0;
  });
  if (int e = Check(rc, "reading the player table")) return e;
  // Done once all rows are in. Names not met in rbase get their ids here, following those rbase
  // already gave out.
  players_.index(names_, pName_);
  return 0;
}

// rbase has to be read before the players, whose starting ratings come from it. Both tables are
// closed at the end and the later phases work on the rows in memory.
int Recalc::reset() {
  if (observer_) observer_->started(*this);
  if (int rc = open(catalogue::kPlayer, data, index, "opening the player table")) return rc;
  if (int rc = open(catalogue::kRbase, rdata, rindex, "opening rbase")) return rc;
  playerAndRbaseFields();

  // The counts are taken before reading because they size the row buffers and let progress run on
  // from rbase into the players: with 3000 rbase rows, player 1 is reported as step 3001 of the
  // total.
  rbaseCount_ = d4reccount(rdata);
  playerCount_ = d4reccount(data);
  long total = rbaseCount_ + playerCount_;
  if (int rc = readRbase(total)) return rc;
  if (int rc = readPlayers(total)) return rc;
  report::Progress(total, total);

  if (int e = close(data, "closing the player table")) return e;
  return close(rdata, "closing rbase");
}

}  // namespace maint

}  // namespace ks
