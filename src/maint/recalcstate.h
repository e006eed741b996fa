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

#include "db/CATALOGUE.h"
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

// The whole recalculation, phase by phase (RatingCalculations runs them in
// order under its messages; tests may run the first ones alone). Each
// returns 0, or the failure's code (guard::Fail) at once.
class Recalc {
 public:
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
  RecalcResult tally;

 private:
  int mergeArea(Rows& pstats, Field name, Field wins, Field losses, Field draws);
  // The player row a seek for name id positions on (-1: none).
  long seekPlayer(std::uint32_t id);

  NameTable names_;
  Rows players_;
  Rows rbase_;
  long rbaseCount_ = 0, playerCount_ = 0;
  std::vector<long> rbaseChanged_;
  // Player fields: name, rating, class, wins, losses, draws, accesses,
  // status, doorid, doordesc.
  Field pName_, pRating_, pClass_, pWins_, pLosses_, pDraws_, pAccesses_, pStatus_, pDoorId_, pDoorDesc_;
  Field rName_, rRating_;
  GameList games_;
  std::vector<std::int64_t> seekOf_;  // by name id: the player row + 1, -1 none, 0 not looked up
};

}  // namespace ks::maint
