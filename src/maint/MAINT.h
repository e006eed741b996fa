// MAINT: the recalculation of statistics and ratings, the tournament
// pairings, and the player game status walk.
#pragma once

#include <cstdint>

#include "db/DBASERTN.h"

namespace ks {

void RatingCalculations();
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

int CreatePairings();
int pair(const char* white, const char* black, std::int32_t number);
char* strdate();  // "MM/DD/YY", a new string (delete[])

void UpdatePlayerGameStatus(const GameStatusRecord* rec);

}  // namespace ks
