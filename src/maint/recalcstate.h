// The recalculation's state in memory: the player and rbase rows, the names
// met, the games collected for the rating run. Each table is read once and
// each table the run changes is written once, whole.
//
// The rows keep the bytes of the tables; every field is read and written as
// the table calls read and write it (a field's text ends at a NUL byte, a
// number is the value atol reads from that text, a value is written as its
// decimal text cut or padded to the width), so the tables come out byte for
// byte as the steps of the run give them one row at a time. A name is
// looked up as a seek on the name tag finds it: the first row in record
// order whose 20 bytes are the name (and, where the tag would position
// after a name that is not there, the row that follows it in key order).
//
// Memory: 16 bytes per collected game, one row (90 bytes and some 40 of
// lookup) per player and per rbase row, one row per pstats row of the area
// at work (of every area when two areas share a pstats, so that their
// totals come from the pstats as the last of them left it), and some 30
// bytes per distinct name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "door/CATALOGUE.h"
#include "platform/table/fileio.h"
#include "maint/MAINT.h"

namespace ks::maint {

constexpr int kNameWidth = catalogue::Width(playerfield, fld::player::kName);

// A field's place in the rows of a table (width 0: the table has no such
// field; its text is empty and nothing is written to it).
struct Field {
  int offset = 0;
  int width = 0;
};
Field FieldOf(DATA4* t, int j);
// The same where the table may not be open (null: field j of the door's
// layout of table id, which a table made for the run would have).
Field FieldOf(DATA4* t, catalogue::Id id, int j);
int RecordWidthOf(DATA4* t, catalogue::Id id);

// The value of a field as the table calls give it: the text up to a NUL
// byte, read as atol reads it, kept in 16 bits.
std::int16_t ValueOf(const char* row, Field f);
// The text of a field up to a NUL byte, padded with blanks to n bytes (the
// field assigned from its own text, or a seek key of n bytes).
void TextOf(const char* row, Field f, char* out, int n);
// Assigns text (up to its NUL) to the field: cut or padded with blanks.
void Assign(char* row, Field f, const char* text);
// Assigns a name of 20 bytes (a key: no NUL in it) as its text.
void AssignName(char* row, Field f, const char* name);
// Assigns a number as its decimal text; the value the field then reads.
std::int16_t AssignNumber(char* row, Field f, long value);
// The same for a count that is not kept in 16 bits (the games a player has
// had rated in the run): the value the field then reads, as atol reads it.
long AssignCount(char* row, Field f, long value);

// Names of 20 bytes, each given an id in the order first met.
class NameTable {
 public:
  std::uint32_t intern(const char* name);
  // The id, or -1.
  std::int64_t find(const char* name) const;
  const char* name(std::uint32_t id) const { return &names_[static_cast<std::size_t>(id) * kNameWidth]; }
  std::uint32_t size() const { return count_; }

 private:
  static std::uint64_t hash(const char* name);
  void grow();
  std::vector<char> names_;
  std::vector<std::uint32_t> slots_;  // id + 1; 0 empty
  std::uint32_t count_ = 0;
};

// A table's rows in memory (record width R, deletion flag first), with
// the lookup by name of a seek on the name tag.
class Rows {
 public:
  void reset(int width) {
    width_ = width;
    bytes_.clear();
    first_.clear();
    n_ = 0;
  }
  int width() const { return width_; }
  long count() const { return n_; }
  void reserve(long rows) { bytes_.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(width_)); }
  char* row(long i) { return &bytes_[static_cast<std::size_t>(i) * static_cast<std::size_t>(width_)]; }
  const char* data() const { return bytes_.data(); }
  // A blank row at the end; its index.
  long append();
  // Copies a row in.
  long append(const char* row);
  // The lookup by name id (names: the table of ids; key: the name field).
  // index() builds it from the rows; note() adds a row appended since.
  void index(NameTable& names, Field key);
  void note(NameTable& names, Field key, long i);
  // The first row whose name is id, or -1.
  long first(std::uint32_t id) const {
    return id < first_.size() ? first_[id] : -1;
  }
  // Where a seek on the name tag for the 20 bytes of name positions: the
  // first row in (key, record) order whose key is not below name; -1 at
  // the end. exact: whether its key is the name.
  long seekAfter(const char* name, Field key, bool* exact);

 private:
  int width_ = 0;
  long n_ = 0;
  std::vector<char> bytes_;
  std::vector<std::int32_t> first_;  // by name id
};

// A completed game of a rated area, collected for the rating run: its
// order key (9 text bytes as a number of the same order), its place in the
// collection, the outcome and the two names.
struct Game {
  std::uint64_t order;  // key << 32 | collection number
  std::uint32_t white;  // name id | outcome << 30
  std::uint32_t black;  // name id
};
static_assert(sizeof(Game) == 16);
// The 9-byte order key (blanks and digits only) as a number that orders as
// the text does; and back.
std::uint32_t OrderNumber(const char* key9);
void OrderText(std::uint32_t number, char* key10);

// The collected games, in chunks while they come, one array once sorted.
class GameList {
 public:
  void add(const Game& g);
  std::size_t size() const { return count_; }
  // Sorts them by order key, equal keys in the order collected; after this
  // sorted() holds them and the chunks are gone.
  void sort();
  const std::vector<Game>& sorted() const { return sorted_; }
  // The i-th game collected (before sort()).
  const Game& at(std::size_t i) const { return chunks_[i / kChunk][i % kChunk]; }

 private:
  static constexpr std::size_t kChunk = 1 << 16;
  std::vector<std::unique_ptr<Game[]>> chunks_;
  std::vector<Game> sorted_;
  std::size_t count_ = 0;
};

// How a recalculation reaches its tables.
enum class Access {
  // The recalculation: the open routines (a missing table made, an index
  // that cannot be used rebuilt), and the tables it changes written whole.
  Write,
  // The same computation, only read (the standings, a rating history): each
  // data file opened on its own and read, never its index; a missing table
  // reads as an empty one of the door's layout; nothing is made, removed or
  // written; an area whose directory is not on this machine is left out
  // (leftOut() names it).
  ReadOnly,
};

// A completed game as the area statistics count it.
struct CountedGame {
  std::int32_t area;      // its area's door row
  long row;               // its record number in the area's game table
  const char* bytes;      // the row (valid during the call)
  Field number, whiteDate, blackDate;  // where game_numbr, white_date, black_date are in it
  std::uint32_t white, black;  // the names' ids (names())
  char outcome;           // 'W', 'B', 'D' or ' '
  bool rated;             // collected for the rating run (a rated area) ...
  std::uint32_t collected;  // ... as its collected-th game (from 0)
  bool moveFile;          // rated: the order key is its move file's date and time ...
  std::uint16_t date, time;  // ... in DOS form (else the row and 0)
};

// One side of a game as the rating run rates it: both sides are told before
// either player's row takes its new rating.
struct RatedSide {
  std::uint32_t collected;  // the game (CountedGame::collected)
  std::size_t order;        // its place in the rating order (from 0)
  int side;                 // 0 white, 1 black
  long player, opponent;    // the player rows the seeks give (from 0; -1: none,
                            // and nothing is written for that side)
  std::uint32_t name, opponentName;  // the names as the game holds them
  char outcome;
  std::int16_t before, opponentBefore;  // the ratings before the game
  std::int16_t after;       // the new rating as its field then reads
  long games;               // the games rated before (the count the rule reads)
  char rateClass;           // the class the rule reads
  RatingDetail how;
};

// Told what a run does as it goes; each call may be left out. A run with no
// observer does none of this work.
class Recalc;
struct AreaStats;
class MoveFiles;
class RecalcObserver {
 public:
  virtual ~RecalcObserver() = default;
  // The run starts (its players, names and fields can be asked from here on).
  virtual void started(Recalc& run) { (void)run; }
  // A player row as the table holds it, before the run resets it (index:
  // from 0, in record order).
  virtual void stored(long index, const char* row) { (void)index, (void)row; }
  virtual void counted(const CountedGame& g) { (void)g; }
  // Every area is counted: the players' rows are all there (those the
  // totals add included) and the rating run starts.
  virtual void collected() {}
  virtual void rated(const RatedSide& s) { (void)s; }
  // Every game is rated and every class set: the players' rows hold what
  // the run writes.
  virtual void done() {}
};

// The player fields a run reads and writes (of the player table as it is).
struct PlayerFields {
  Field name, rating, rateClass, wins, losses, draws, lastDate;
};

// The whole recalculation, phase by phase (RatingCalculations runs them in
// order under its messages; tests may run the first ones alone). Each
// returns 0, or the failure's code (guard::Fail) at once.
class Recalc {
 public:
  explicit Recalc(Access access = Access::Write, RecalcObserver* observer = nullptr)
      : access_(access), observer_(observer) {}
  // ReadOnly: each table is read under a whole-file read lock, waiting up
  // to this long for another program's write lock (then the run fails
  // with e4locked).
  void setReadWait(double seconds) { readWait_ = seconds; }
  ~Recalc();
  Recalc(const Recalc&) = delete;
  Recalc& operator=(const Recalc&) = delete;
  // Reads the player and rbase rows (their open routines make them when
  // missing); the player reset and rbase's names in upper case, in memory.
  int reset();
  // Every area: its pstats rebuilt from its pbase and its completed games
  // and written; the games of the rated areas collected; the rated areas'
  // pstats added into the players' totals.
  int areaStats();
  // The collected games rated in key order, then the rating classes and
  // the counts blanked.
  int ratings();
  // Writes rbase and the player table (dropBlanks: without the players
  // whose name begins with a blank, nor rows marked deleted, as the pack
  // that ends the run leaves it).
  int write(bool dropBlanks);

  const NameTable& names() const { return names_; }
  const GameList& games() const { return games_; }
  // The player rows (after ratings(): as the run writes them, those it
  // removes at the end included), the count the table had, their fields.
  Rows& players() { return players_; }
  long storedPlayers() const { return playerCount_; }
  PlayerFields playerFields() const {
    return {pName_, pRating_, pClass_, pWins_, pLosses_, pDraws_, pLastDate_};
  }
  // The door rows of the areas left out (no directory here).
  const std::vector<std::int32_t>& leftOut() const { return leftOut_; }
  // Where areaStats stopped.
  const AreaWalkEnd& walkEnd() const { return end_; }
  RecalcResult tally;

 private:
  int mergeArea(Rows& pstats, Field name, Field wins, Field losses, Field draws);
  // The parts of reset: the field places of the open player table and
  // rbase; rbase's rows read (names upper-cased); the player rows read and
  // reset (total: both tables' rows, for the progress).
  void playerAndRbaseFields();
  int readRbase(long total);
  int readPlayers(long total);
  // The parts of ratings and write: the players' ratings as written, their
  // classes from them and the counts blanked; rbase written; the player
  // table written.
  void finishPlayers(const std::vector<char>& rated, const std::vector<std::int16_t>& written);
  int writeRbase();
  int writePlayers(bool dropBlanks);
  // The parts of areaStats. listAreas: the door's areas (the door table
  // left open in data), each one's pstats identity and, for a rated area,
  // the directory of its move files; shared when two areas have one
  // pstats. copyPbase: the area's pbase into st. countGames: the area's
  // completed games (the game table open in data) counted into st, and a
  // rated area's collected for the ratings.
  int listAreas(long* areas, std::vector<std::string>* identity, std::vector<std::string>* moveDirs, bool* shared);
  int copyPbase(AreaStats& st);
  int countGames(AreaStats& st, bool rated, const MoveFiles& moves, std::uint32_t* collected);
  // The player row a seek for name id positions on (-1: none).
  long seekPlayer(std::uint32_t id);
  // Opens table id for the run into d and i: 0, or the run's failure.
  int open(catalogue::Id id, DATA4*& d, INDEX4*& i, const char* doing);
  // Closes a table open() opened (and its read lock): 0, or the run's failure.
  int close(DATA4*& d, const char* doing);
  // Makes door row `row` the area the run is at (area_).
  void readArea(std::int32_t row);
  // That area is left out of the run (its directory is not here).
  bool areaLeftOut() const;
  // One area of the walk (area_): its pstats rebuilt and written, its games
  // counted (and collected when rated); its rows kept in *last for a shared
  // pstats, else merged into the players' totals.
  struct Walk;
  int walkArea(Walk& w);

  Access access_;
  RecalcObserver* observer_;
  Area area_;       // the area the walk is at
  AreaWalkEnd end_;  // where the area walk stopped
  DATA4* door_ = nullptr;  // ReadOnly: the door table, open for the area walk
  double readWait_ = 0;
  std::vector<std::pair<DATA4*, table::io::File>> readLocks_;  // ReadOnly: the tables open
  std::vector<std::int32_t> leftOut_;

  NameTable names_;
  Rows players_;
  Rows rbase_;
  long rbaseCount_ = 0, playerCount_ = 0;
  std::vector<long> rbaseChanged_;
  // Player fields: name, rating, class, wins, losses, draws, accesses,
  // status, doorid, doordesc.
  Field pName_, pRating_, pClass_, pWins_, pLosses_, pDraws_, pAccesses_, pStatus_, pDoorId_, pDoorDesc_, pLastDate_;
  Field rName_, rRating_;
  GameList games_;
  std::vector<std::int64_t> seekOf_;  // by name id: the player row + 1, -1 none, 0 not looked up
};

}  // namespace ks::maint
