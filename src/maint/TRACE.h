// TRACE: the recalculation's computation without its writes, for the
// commands that show the ratings (the standings, a player's rating
// history): what the tables hold now, what a recalculation would store
// from them, and every rated game as the rating engine rates it. It runs
// the recalculation's own engine (maint/recalcstate.h) with an observer,
// so a history's last rating is what `kssys recalc` stores.
//
// Read() only reads: each data file on its own (never an index), nothing
// made, removed or written; a missing table reads as empty; an area whose
// directory is not on this machine is left out and named.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "maint/MAINT.h"

namespace ks::trace {

// A day as the number 20251123 (year, month, day); 0 for none.
using Day = std::uint32_t;
// The day of a DOS directory date ((year - 1980) * 512 + month * 32 + day).
Day DayOfDos(std::uint16_t date);
// The day of "MM/DD/YY" (as the door and strdate write dates), the year
// as POSIX reads two digits (69-99: 1969-1999, 00-68: 2000-2068, as the
// listings read them); 0 when the text is not such a date.
Day DayOfText(const char* text, std::size_t n);
// A day as ISO 8601 text, "2025-11-23"; "" for none.
std::string IsoDay(Day d);

struct Area {
  std::int32_t row = 0;  // its row in the door table
  std::string id;        // door_id, trailing blanks removed (code page 437)
  std::string desc;      // door_desc, the same
  std::string bullPath;  // bull_path as stored, the same
  char style = 'R';      // rate_style's letter
  bool rated = true;     // not 'C': its games are rated and count in the totals
  bool leftOut = false;  // its directory is not on this machine: not read
  std::string why;       // leftOut: why, and how to map its drive
};

// One side of a rated game: one game of a player's history.
struct Game {
  std::uint32_t order = 0;  // its place in the rating run, from 1
  std::int32_t area = -1;   // index into Door::areas
  long row = 0;             // its record number in the area's game table
  long number = 0;          // game_numbr
  bool moveFile = false;    // the order key is its move file's last write ...
  std::uint16_t date = 0, time = 0;  // ... in DOS form (else its row orders it)
  Day played = 0;           // the later of white_date and black_date
  int colour = 0;           // 0 white, 1 black
  std::string opponent;     // the opponent's name as the game holds it
  long opponentIndex = -1;  // into Door::players (-1: none)
  char outcome = ' ';       // as the game holds it: W, B, D, ' ' (rated as a draw)
  double score = 0.5;       // the player's: 1, 0.5, 0
  std::int16_t before = 0, after = 0, opponentBefore = 0;
  long gamesBefore = 0;     // games rated before it in the run
  char rateClass = 'P';     // the class the rule read
  bool established = false;
  int k = 0;                // established: the development factor
  double expected = 0;      // established: the expected score
  double exact = 0;         // the new rating before it was made whole
};

// A player's rating after one rated game, for a chart.
struct Point {
  Day day;  // the move file's day, else the game's
  std::int16_t rating;
};

struct Player {
  long recno = 0;         // its row in the player table; 0: a row the recalculation adds
  std::string name;       // as stored: up to a NUL, trailing blanks removed
  std::string key;        // the 20 bytes a seek compares
  bool deleted = false;   // marked deleted
  bool removed = false;   // the recalculation removes it (blank name, or deleted)
  // What the table holds now.
  std::int16_t rating = 0, wins = 0, losses = 0, draws = 0;
  char rateClass = ' ';
  // What a recalculation gives from the tables as they are.
  std::int16_t start = 0;  // after the reset (rbase, or 1500)
  char startClass = 'P';
  std::int16_t newRating = 0, newWins = 0, newLosses = 0, newDraws = 0;
  char newClass = 'P';
  long rated = 0;           // its games rated
  Day lastGame = 0;         // the latest day of its completed games in the rated areas
  std::vector<Game> games;  // Request::history: every one of its rated games
  std::vector<Point> chart; // Request::charts: its rating after each
};

// One name of an area's statistics (pstats) as the table holds it now: the
// rows of one name added together.
struct StatsRow {
  std::string name;  // trailing blanks removed
  std::string key;   // 20 bytes
  long wins = 0, losses = 0, draws = 0;
  Day lastGame = 0;  // the latest day of the name's completed games in the area
};

struct Door;
struct Request {
  std::string history;  // a player's name (code page 437): its games kept
  bool charts = false;  // the players' charts ...
  // ... of these players only, when given: asked once the players and
  // their stored values (and with stats the areas' statistics, their days
  // not yet known) are there, before any game is rated.
  std::function<std::vector<long>(const Door&)> chartsOf;
  bool stats = false;   // every area's statistics
  // How long each table's read waits for another program's write lock on
  // it (the door's library, a run of this program); then e4locked.
  double wait = 0;
};

struct Door {
  std::vector<Area> areas;      // the door table's rows in order
  std::vector<Player> players;  // the player rows in record order, then those the recalculation adds
  std::vector<std::vector<StatsRow>> stats;  // Request::stats: by area
  long gamesRated = 0;
  // Request::history: the player (its exact name, else the one name that
  // differs from it only in case); -1 with the names that would do when
  // none or several do.
  long history = -1;
  std::vector<std::string> candidates;
};

// The computation on the tables as they are, writing nothing. 0, or the
// code of the failure (reported) that stopped it.
int Read(const Request& request, Door* out);
// The recalculation itself (RatingCalculations) observed: 0 when it is
// done, with out as after it (the players and the statistics as it wrote
// them, the statistics read after it: chartsOf sees none); else the
// recalculation's failure (the tables as before it).
int Recalculate(const Request& request, Door* out, RecalcResult* result = nullptr);

}  // namespace ks::trace
