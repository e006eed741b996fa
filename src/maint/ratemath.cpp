// The rating arithmetic: the expected-score table and one rating step.
#include <climits>
#include <cmath>
#include <cstdlib>

#include "maint/MAINT.h"
#include "maint/MAINTUTIL.h"

namespace ks {

namespace {

// Expected scores of the higher- and the lower-rated player. Bands 0..29
// are 10 points wide (0-9 .. 290-299), bands 30..49 are 25 points wide
// (300-324 .. 775-799), band 50 is 800 and above.
constexpr double kHigher[51] = {
    0.5,   0.514, 0.529, 0.543, 0.557, 0.571, 0.585, 0.599, 0.613, 0.627,
    0.64,  0.653, 0.666, 0.679, 0.691, 0.703, 0.715, 0.727, 0.738, 0.749,
    0.76,  0.77,  0.78,  0.79,  0.799, 0.808, 0.817, 0.826, 0.834, 0.841,
    0.849, 0.867, 0.882, 0.896, 0.909, 0.92,  0.93,  0.939, 0.947, 0.954,
    0.96,  0.965, 0.969, 0.973, 0.977, 0.98,  0.983, 0.985, 0.987, 0.989,
    0.99};
// Each band here is 1 minus the same band of kHigher, so the two tables have to be changed
// together.
constexpr double kLower[51] = {
    0.5,   0.486, 0.471, 0.457, 0.443, 0.429, 0.415, 0.401, 0.387, 0.373,
    0.36,  0.347, 0.334, 0.321, 0.309, 0.297, 0.285, 0.273, 0.262, 0.251,
    0.24,  0.23,  0.22,  0.21,  0.201, 0.192, 0.183, 0.174, 0.166, 0.159,
    0.151, 0.133, 0.118, 0.104, 0.091, 0.08,  0.07,  0.061, 0.053, 0.046,
    0.04,  0.035, 0.031, 0.027, 0.023, 0.02,  0.017, 0.015, 0.013, 0.011,
    0.01};

int developmentFactor(int rating) {
  if (rating < 2100) return 32;
  if (rating < 2400) return 24;
  return 16;
}

}  // namespace

int RatingProbs(std::int16_t diff, double* higher, double* lower) {
  // A difference is never negative; should one come, its size counts.
  int d = std::abs(static_cast<int>(diff));
  // The bands join without a gap: 299 gives 29, 300 gives 30 and 799 gives 30 + 499 / 25 = 49, so
  // the index stays within the 51 entries.
  int band;
  if (d < 300)
    band = d / 10;
  else if (d < 800)
    band = 30 + (d - 300) / 25;
  else
    band = 50;
  if (higher) *higher = kHigher[band];
  if (lower) *lower = kLower[band];
  return 0;
}

void RatingMethod(const char* outcome, const char* rate_class, const char* games,
                  std::int16_t* rating, std::int16_t opponent, int side) {
  if (!rating) return;
  // The count as the field reads (not cut to 16 bits: see ratings.cpp).
  long n = fields::NumberOf(games);
  if (n > INT_MAX) n = INT_MAX;
  if (n < INT_MIN) n = INT_MIN;
  *rating = RatingStep(outcome ? outcome[0] : ' ', rate_class ? rate_class[0] : 'P', static_cast<int>(n),
                       *rating, opponent, side);
}

std::int16_t RatingStep(char letter, char rate_class, int games, std::int16_t rating, std::int16_t opponent,
                        int side, RatingDetail* detail) {
  int s = 0;
  if ((side == 0 && letter == 'W') || (side == 1 && letter == 'B'))
    s = 1;
  else if ((side == 0 && letter == 'B') || (side == 1 && letter == 'W'))
    s = -1;

  bool established = rate_class != 'P' || games >= 4;

  int r = rating;
  int o = opponent;
  int d = std::abs(r - o);
  if (d > 32767) d = 32767;
  double higher = 0.5, lower = 0.5;
  RatingProbs(static_cast<std::int16_t>(d), &higher, &lower);

  double score = s == 1 ? 1.0 : s == 0 ? 0.5 : 0.0;
  double x;
  int k = 0;
  double expected = 0;
  if (!established) {
    x = (100.0 * s + o + r) / 2.0;
  } else {
    k = developmentFactor(r);
    expected = r > o ? higher : lower;
    x = r + k * (score - expected);
  }
  if (detail) *detail = RatingDetail{established, k, expected, score, x};

  double whole = std::trunc(x);
  if (x - whole > 0.4999) whole += 1.0;
  // A rating stays within 16 bits.
  if (whole > 32767.0) whole = 32767.0;
  if (whole < -32768.0) whole = -32768.0;
  return static_cast<std::int16_t>(whole);
}

}  // namespace ks
