// The ladders of the standings, and the bulletins made of them: the players
// ranked by rating (ties by name), as a 79-column bulletin in code page 437
// (text) or with ANSI colours and a SAUCE record (ansi), and as typed
// records for programs.
#pragma once

#include <string>
#include <vector>

#include "cli/typed.h"
#include "maint/TRACE.h"

namespace ks::cli::ladder {

struct Filter {
  long minGames = 0;         // at least this many wins, losses and draws
  bool established = false;  // no provisional player (class P)
  long limit = -1;           // the first N (-1: all)
};

struct Row {
  long rank = 0;
  std::string name;        // code page 437
  bool hasRating = false;  // a player row holds the name (an area's name may have none)
  int rating = 0;
  char rateClass = ' ';
  long wins = 0, losses = 0, draws = 0;
  trace::Day lastGame = 0;
  long player = -1;  // into Door::players
};

struct Ladder {
  int area = -1;  // into Door::areas; -1: the whole door (the player table)
  std::vector<Row> rows;
  long ranked = 0;  // rows before the limit
};

// The whole door: the player rows (not marked deleted, not blank) with
// their ratings, classes and totals as stored.
Ladder Overall(const trace::Door& door, const Filter& f);
// An area: the names of its statistics that have games there, with the
// area's wins, losses and draws and their player row's rating and class
// (names without one come last, unrated).
Ladder OfArea(const trace::Door& door, int area, const Filter& f);

// What the bulletins say besides the ladder.
struct Heading {
  std::string bbs;    // the BBS name (code page 437), may be ""
  std::string title;  // "All rated areas", "AREA1  Open Play 1" (code page 437)
  std::string when;   // "2026-12-20 10:00"
};
Heading HeadingOf(const trace::Door& door, const Ladder& l, const std::string& bbs, const std::string& when);

// The first line of every bulletin this program writes begins so and ends
// with kMarkEnd: how it knows a file of that name is its own.
inline constexpr char kMarkStart[] = "Kestrova Chess Ladder";
inline constexpr char kMarkEnd[] = "written by kssys";
// Whether the first line of a file (its first bytes) says this program
// wrote it (ANSI sequences in it aside).
bool WrittenHere(const std::string& firstBytes);

// The width of every line of a bulletin.
inline constexpr int kWidth = 79;
// The bulletin in code page 437, lines of exactly 79 columns ending in CR LF.
std::string Text(const Ladder& l, const Heading& h);
// The same with ANSI colours (the classes in colour), a reset at its end,
// then Ctrl-Z and a SAUCE record (80 columns wide).
std::string Ansi(const Ladder& l, const Heading& h, const std::string& yyyymmdd);
// A bulletin for a terminal: UTF-8, the ANSI sequences kept, nothing from
// the Ctrl-Z on.
std::string ForTerminal(const std::string& cp437);

// For programs: rank, name, rating, class, wins, losses, draws, last_game.
std::vector<std::string> FieldNames();
std::vector<typed::Record> Records(const Ladder& l);

// The class letter's meaning ("provisional", "2200 and above", ...).
const char* ClassMeaning(char c);

// The local time as "2026-12-20 10:00", and its day as "20261220".
std::string Now();
std::string Today();

// What standard error says when the ratings the tables hold are not those
// their games give now (games changed since the last recalculation): ""
// when they are. player: that player first (-1: none).
std::string StaleNote(const trace::Door& door, long player = -1);

}  // namespace ks::cli::ladder
