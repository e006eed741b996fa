// MAINT: the recalculation of statistics and ratings, the tournament
// pairings, and the player game status walk.
#pragma once

#include <cstdint>

#include "db/DBASERTN.h"
#include "db/RUNGUARD.h"

namespace ks {

// The three batch runs are guarded (db/RUNGUARD.h): their tables are
// checked and copied first, the run stops at the first failed table call,
// and then every table is put back; their results say how they ended.
// The routines below them return 0, or at once the code of the first table
// call that failed (recorded as the failure of the run at work), leaving
// the tables they opened to the run guard.

// What each run uses (the tables its guard checks and copies).
guard::Plan RecalcPlan();
guard::Plan PairingsPlan();
guard::Plan StatusPlan();

// 0 when the run is done, else the code of the failure that stopped it (or
// kept it from starting): the tables are as they were before it.
int RatingCalculations();
int ResetPlayerMaster();
int RemovePlayerBlanks();
// Removes tempdata's two files when they are there.
int RemoveTempData();

int CalcAreaStats();
int CopyInPbase();
int PstatsUpdate(const char* name, const char* outcome, int side);
int TempdataUpdate(const char* white, const char* black, const char* outcome,
                   std::uint16_t first, std::uint16_t second);
int MergInFinalStats();

int CalcRatings();
void RatingMethod(const char* outcome, const char* rate_class, const char* games,
                  std::int16_t* rating, std::int16_t opponent, int side);
int RatingProbs(std::int16_t diff, double* higher, double* lower);
int SetRatingClasses();

// 0: the games were written, or the list file is missing; 1: the list has
// fewer than two entries; 2: its games would not fit in the area's game
// table (refused before anything was written, with a message); negative:
// a table failure stopped it (the game table is as before).
int CreatePairings();
int pair(const char* white, const char* black, std::int32_t number);
char* strdate();  // "MM/DD/YY", a new string (delete[])
// How many new game rows the open game table t still takes: its data file
// and its index stay under 2 GB, and the game numbers fit in game_numbr.
long long PairingRoom(DATA4* t);
// The most names whose double round robin (n * (n - 1) games) fits in room.
long long MostNames(long long room);

// 0 when the walk is done, else the code of the failure that stopped it.
int UpdatePlayerGameStatus(const GameStatusRecord* rec);

}  // namespace ks
