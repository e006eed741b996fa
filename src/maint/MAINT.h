// MAINT: the recalculation of statistics and ratings, the tournament
// pairings, and the player game status walk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/DBASERTN.h"

namespace ks {

// What a recalculation did, for a summary.
struct RecalcResult {
  long areas = 0;          // area rows walked
  long ratedAreas = 0;     // of them rated (rate_style not "C")
  long gamesCounted = 0;   // completed games counted into the areas' pstats
  long gamesRated = 0;     // completed games of the rated areas, rated one by one
  long players = 0;        // player rows at the end
  long blanksRemoved = 0;  // player rows with a blank name removed
};

// What a pairing run did.
struct PairingsResult {
  enum Outcome { kWritten, kTooFew, kNoList } outcome = kNoList;
  long entries = 0;  // entries read from the list (blank ones included)
  long added = 0;    // games appended
  long first = 0;    // the number of the first game added (0 when none)
  std::string list;  // the path of the pairing list
};

// What a game status walk did: the games changed in each area walked.
struct GameStatusResult {
  struct Area {
    std::string id;     // door_id without trailing blanks
    long changed = 0;   // games rewritten
    bool skipped = false;  // directory not there or game table new: not walked
  };
  std::vector<Area> areas;
  long changed = 0;  // over all areas
};

// The result structs are filled when given; the menus pass none.
void RatingCalculations(RecalcResult* result = nullptr);
int ResetPlayerMaster();
int RemovePlayerBlanks();

void CalcAreaStats();
void CopyInPbase();
int PstatsUpdate(const char* name, const char* outcome, int side);
int TempdataUpdate(const char* white, const char* black, const char* outcome,
                   std::uint16_t first, std::uint16_t second);
void MergInFinalStats();

int CalcRatings();
void RatingMethod(const char* outcome, const char* rate_class, const char* games,
                  std::int16_t* rating, std::int16_t opponent, int side);
int RatingProbs(std::int16_t diff, double* higher, double* lower);
void SetRatingClasses();

int CreatePairings(PairingsResult* result = nullptr);
int pair(const char* white, const char* black, std::int32_t number);
char* strdate();  // "MM/DD/YY", a new string (delete[])

void UpdatePlayerGameStatus(const GameStatusRecord* rec, GameStatusResult* result = nullptr);

}  // namespace ks
