// MAINT: the recalculation of statistics and ratings, the tournament
// pairings, and the player game status walk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "door/DBASERTN.h"
#include "safety/RUNGUARD.h"

namespace ks {

namespace maint {
class RecalcObserver;
}

// Where a walk over the areas stopped: the last area it read (read false:
// none) and the door row it stopped at (0: the walk did not start; past the
// last row when it went through them all).
struct AreaWalkEnd {
  Area last;
  bool read = false;
  std::int32_t row = 0;
};

// What a recalculation did, for a summary.
struct RecalcResult {
  long areas = 0;          // area rows walked
  long ratedAreas = 0;     // of them rated (rate_style not "C")
  long gamesCounted = 0;   // completed games counted into the areas' pstats
  long gamesRated = 0;     // completed games of the rated areas, rated one by one
  long players = 0;         // player rows left at the end
  long blanksRemoved = 0;   // player rows removed for their blank names
  long deletedRemoved = 0;  // player rows removed that were marked deleted
};

// What a pairing run did.
struct PairingsResult {
  // kRefused: the games would not fit in the area's game table (nothing
  // written); kFailed: a table failure stopped it (the table put back, or
  // the run not started); kUnreachable: the area is on a DOS drive that has
  // no directory here (said in a message; nothing done); kNoMemory: no
  // memory was left for the pairing list (nothing said, nothing done).
  enum Outcome { kWritten, kTooFew, kNoList, kRefused, kFailed, kUnreachable, kNoMemory } outcome = kNoList;
  long entries = 0;  // entries read from the list (blank ones included)
  long added = 0;    // games appended
  long first = 0;    // the number of the first game added (0 when none)
  std::string list;  // the path of the pairing list
};

// What a game status walk did: the games changed in each area walked.
// Two area rows may name one game table (the same id in one directory,
// however its path is spelled): the walk goes through it for each, and its
// games are counted once, for the first.
struct GameStatusResult {
  struct Area {
    std::string id;     // door_id without trailing blanks
    long changed = 0;   // games changed, not counted for an area before
    bool skipped = false;  // directory not there or game table new: not walked
    std::string sameTableAs;  // the earlier area whose game table it names, or ""
  };
  std::vector<Area> areas;
  long changed = 0;  // over all areas: distinct games
};

// The three batch runs are guarded (db/RUNGUARD.h): their tables are
// checked and copied first, the run stops at the first failed table call,
// and then every table is put back; their results say how they ended.
// The routines below them return 0, or at once the code of the first table
// call that failed (recorded as the failure of the run at work), leaving
// the tables they opened to the run guard.

// What each run uses (the tables its guard checks and copies).
guard::Plan RecalcPlan();
guard::Plan PairingsPlan(const Area& area);
guard::Plan StatusPlan();

// The result structs are filled when given; the menus pass none.
// 0 when the run is done, else the code of the failure that stopped it (or
// kept it from starting): the tables are as they were before it.
//
// The recalculation reads each table once, computes in memory and writes
// each table it changes once, whole: the tables, their row order and
// record numbers come out as the steps of the run (the player reset, the
// area statistics with their scratch table of games, the rating run, the
// removal of blank-named players) give them one row at a time. tempdata is
// never made; one left by an older version is removed.
// observer: told what the run does as it goes (maint/recalcstate.h).
// end: where the walk over the areas stopped. RatingCalculations is the
// same from the menus: the current area is then where the walk stopped.
int Recalculation(RecalcResult* result = nullptr, maint::RecalcObserver* observer = nullptr,
                  AreaWalkEnd* end = nullptr);
int RatingCalculations(RecalcResult* result = nullptr, maint::RecalcObserver* observer = nullptr);
// The player reset alone (the players' ratings and classes from rbase, the
// rest blanked; rbase's names in upper case), written.
int ResetPlayerMaster();
// Removes tempdata's two files when they are there.
int RemoveTempData();

// A completed game of a rated area as the area statistics collect it for
// the rating run: the names as stored, the outcome letter, the order key.
struct CollectedGame {
  std::string white, black;
  char outcome = ' ';
  std::string key;  // 9 characters
};
// The player reset and the area statistics (pstats written), then the games
// collected, in the order collected.
int CollectGames(std::vector<CollectedGame>* games);

void RatingMethod(const char* outcome, const char* rate_class, const char* games,
                  std::int16_t* rating, std::int16_t opponent, int side);
// How a rating step came to its result.
struct RatingDetail {
  bool established = false;  // else the provisional rule
  int k = 0;                 // established: the development factor
  double expected = 0;       // established: the expected score
  double score = 0;          // 1 won, 0.5 drawn (or no result), 0 lost
  double exact = 0;          // the new rating before it was made whole
};
// The same step on values: the outcome letter, the first letter of the
// class, the games rated so far; the new rating (and, when asked, how).
std::int16_t RatingStep(char outcome, char rate_class, int games, std::int16_t rating,
                        std::int16_t opponent, int side, RatingDetail* detail = nullptr);
int RatingProbs(std::int16_t diff, double* higher, double* lower);

// 0: the games were written, or the list file is missing; 1: the list has
// fewer than two entries; 2: its games would not fit in the area's game
// table (refused before anything was written, with a message); 3: the area
// has no directory on this machine (a DOS drive not mapped; a message);
// negative: a table failure stopped it (the game table is as before, or,
// when the door added a game meanwhile, as the door left it); e4memory
// (kNoMemory): no memory for the list, nothing done.
int CreatePairings(const Area& area, PairingsResult* result = nullptr);
// The same for the current area, as the menus run it: no memory for the
// list ends the program there (the screen cleared, "5", status 1).
int CreatePairings(PairingsResult* result = nullptr);
int pair(const char* white, const char* black, std::int32_t number);
char* strdate();  // "MM/DD/YY", a new string (delete[]); null when no memory is left
// How many new game rows the open game table t still takes: its data file
// and its index stay under 2 GB, and the game numbers fit in game_numbr.
long long PairingRoom(DATA4* t);
// The most names whose double round robin (n * (n - 1) games) fits in room.
long long MostNames(long long room);

// 0 when the walk is done, else the code of the failure that stopped it.
// end: where the walk stopped.
int WalkGameStatus(const GameStatusRecord* rec, GameStatusResult* result = nullptr, AreaWalkEnd* end = nullptr);
// The same from the menus: the current area is then where the walk stopped.
int UpdatePlayerGameStatus(const GameStatusRecord* rec, GameStatusResult* result = nullptr);

}  // namespace ks
