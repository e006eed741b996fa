// The rating arithmetic, the rating classes, the order key and the pairing
// list reader: the rules that need no table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "maint/MAINT.h"
#include "maint/MAINTUTIL.h"

namespace {

// ---- RatingProbs ------------------------------------------------------------

struct Band {
  int diff;
  double higher;
  double lower;
};

// The cases pair the first and last difference of a band: 10 and 19 both give 0.514, 300 and 324
// both give 0.849. From 800 up the answer stays at 0.99, so a player far ahead still risks a
// little.
TEST(RatingProbs, BandEdges) {
  const Band cases[] = {
      {0, 0.5, 0.5},       {9, 0.5, 0.5},       {10, 0.514, 0.486},
      {19, 0.514, 0.486},  {100, 0.64, 0.36},   {109, 0.64, 0.36},
      {200, 0.76, 0.24},   {240, 0.799, 0.201}, {299, 0.841, 0.159},
      {300, 0.849, 0.151}, {324, 0.849, 0.151}, {325, 0.867, 0.133},
      {425, 0.92, 0.08},   {799, 0.989, 0.011}, {800, 0.99, 0.01},
      {801, 0.99, 0.01},   {5000, 0.99, 0.01},  {32767, 0.99, 0.01},
  };
  for (const Band& c : cases) {
    // Neither start value is a possible probability, so a call that leaves an output unwritten
    // fails the comparisons below.
    double h = -1, l = -1;
    EXPECT_EQ(ks::RatingProbs(static_cast<std::int16_t>(c.diff), &h, &l), 0);
    // The comparison is exact, so both values must equal the literals bit for bit. A lower value
    // worked out as 1 minus the higher one could differ in the last bit.
    EXPECT_EQ(h, c.higher) << "diff " << c.diff;
    EXPECT_EQ(l, c.lower) << "diff " << c.diff;
  }
}

TEST(RatingProbs, EveryBandFollowsTheFormulaAndAddsUpToOne) {
  // Each higher value is 1 / (1 + 10^(-L/400)) for the band's lowest L,
  // rounded to three decimals; the band's two values add up to 1.
  for (int d = 0; d <= 900; ++d) {
    // Integer division finds the band's lower edge: steps of 10 below 300, steps of 25 up to 799,
    // then a single band. A difference of 437 gives 300 + 137 / 25 * 25 = 425.
    int low = d < 300 ? d / 10 * 10 : d < 800 ? 300 + (d - 300) / 25 * 25 : 800;
    double expect = 1.0 / (1.0 + std::pow(10.0, -low / 400.0));
    double h = 0, l = 0;
    ks::RatingProbs(static_cast<std::int16_t>(d), &h, &l);
    // Half a unit of the third decimal is the most that rounding can move a value; the extra 1e-9
    // absorbs floating point error at the halfway point.
    EXPECT_NEAR(h, expect, 0.0005 + 1e-9) << "diff " << d;
    EXPECT_NEAR(h + l, 1.0, 1e-12) << "diff " << d;
  }
}

// ---- RatingMethod -----------------------------------------------------------

struct Step {
  const char* what;
  const char* outcome;
  const char* rate_class;
  const char* games;
  int rating;
  int opponent;
  // 0 is the white side and 1 the black side; the outcome letter names the winning colour, so the
  // same "W" raises one side and lowers the other.
  int side;
  int expect;
};

// An established rating moves by K times (score - expected score): 1600 drawing with 1500 expects
// 0.64, so 1600 + 32 * (0.5 - 0.64) = 1595.52, stored as 1596. Class P with fewer than four games
// takes the average of both ratings instead, plus or minus 50 for a win or loss: (1500 + 1700 +
// 100) / 2 = 1650. The 32768 case needs a games count wider than 16 bits, since a wrapped negative
// count would look provisional.
TEST(RatingMethod, Steps) {
  const Step cases[] = {
      {"equal, white wins", "W", "C", "0", 1500, 1500, 0, 1516},
      {"equal, black loses", "W", "C", "0", 1500, 1500, 1, 1484},
      {"1600 draws 1500 (1595.52)", "D", "B", "0", 1600, 1500, 0, 1596},
      {"1500 draws 1600 (1504.48)", "D", "C", "0", 1500, 1600, 1, 1504},
      {"provisional beats 1700", "W", "P", "0", 1500, 1700, 0, 1650},
      {"1700 loses to provisional (1675.68)", "W", "B", "0", 1700, 1500, 1, 1676},
      {"provisional loses to 1700", "B", "P", "0", 1500, 1700, 0, 1550},
      {"P with four games loses (1492.32)", "B", "P", "4", 1500, 1700, 0, 1492},
      {"P with three games is provisional", "B", "P", "3", 1500, 1700, 0, 1550},
      {"P with games text ' 12 '", "B", "P", " 12 ", 1500, 1700, 0, 1492},
      {"P with 32768 games is established", "B", "P", "32768", 1500, 1700, 0, 1492},
      {"provisional rounding 1504.5", "W", "P", "", 1500, 1409, 0, 1505},
      {"provisional 1504.0", "D", "P", "", 1500, 1508, 0, 1504},
      {"blank outcome is a draw", " ", "C", "0", 1600, 1500, 0, 1596},
      {"blank outcome, black side", " ", "C", "0", 1500, 1600, 1, 1504},
      {"unknown letter is a draw", "X", "C", "0", 1500, 1500, 1, 1500},
      {"K 32 at 2099", "W", "X", "0", 2099, 2099, 0, 2115},
      {"K 24 at 2100", "W", "X", "0", 2100, 2100, 0, 2112},
      {"K 24 at 2399", "W", "M", "0", 2399, 2399, 0, 2411},
      {"K 16 at 2400", "W", "M", "0", 2400, 2400, 0, 2408},
      {"black wins", "B", "C", "0", 1500, 1500, 1, 1516},
      {"white loses", "B", "C", "0", 1500, 1500, 0, 1484},
      {"higher player loses far below", "B", "M", "0", 2400, 1500, 0, 2384},
      {"lower player wins far above", "B", "E", "0", 1000, 2000, 1, 1032},
  };
  for (const Step& c : cases) {
    // The rating is both input and output of the call, so each case works on its own copy.
    std::int16_t r = static_cast<std::int16_t>(c.rating);
    ks::RatingMethod(c.outcome, c.rate_class, c.games, &r,
                     static_cast<std::int16_t>(c.opponent), c.side);
    EXPECT_EQ(r, c.expect) << c.what;
  }
}

TEST(RatingMethod, GameAgainstOneself) {
  // Both steps start from the same rating: a win for white is a loss for
  // black, and equal ratings move by K/2 each way.
  std::int16_t white = 1500, black = 1500;
  // The opponent's rating is passed as the fixed 1500, not as the other variable, because the
  // first call has already changed white by the time black is worked out.
  ks::RatingMethod("W", "C", "0", &white, 1500, 0);
  ks::RatingMethod("W", "C", "0", &black, 1500, 1);
  EXPECT_EQ(white, 1516);
  EXPECT_EQ(black, 1484);
}

TEST(RatingMethod, StaysWithinSixteenBits) {
  std::int16_t r = 32767;
  // Equal ratings at K 16 would add 8 and give 32775, which does not fit; the result has to stop
  // at 32767 and not wrap to a negative rating.
  ks::RatingMethod("W", "M", "9", &r, 32767, 0);
  EXPECT_EQ(r, 32767);
  r = -32768;
  ks::RatingMethod("W", "P", "0", &r, 32767, 0);  // |diff| beyond 16 bits
  EXPECT_EQ(r, 50);  // (100 - 32768 + 32767) / 2 = 49.5
}

// ---- numbers, classes, keys ---------------------------------------------------

TEST(TextValue, ReadsAsAtol) {
  // Leading blanks are skipped and reading stops at the first character that is not a digit; text
  // without a leading number counts as 0. Null also gives 0, which atol itself does not promise.
  // 70000 keeps its low 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(ks::fields::Int16Of("    "), 0);
  EXPECT_EQ(ks::fields::Int16Of(""), 0);
  EXPECT_EQ(ks::fields::Int16Of("12  "), 12);
  EXPECT_EQ(ks::fields::Int16Of("  7x"), 7);
  EXPECT_EQ(ks::fields::Int16Of("-12 "), -12);
  EXPECT_EQ(ks::fields::Int16Of("1500"), 1500);
  EXPECT_EQ(ks::fields::Int16Of("x12"), 0);
  EXPECT_EQ(ks::fields::Int16Of(nullptr), 0);
  EXPECT_EQ(ks::fields::Int16Of("70000"), static_cast<std::int16_t>(70000));
}

// Each class is tested at its lowest rating and one point below it. The ends are open: M has no
// upper limit, and E takes in zero and negative ratings.
TEST(RatingClass, Bounds) {
  const std::pair<int, char> cases[] = {
      {2200, 'M'}, {2199, 'X'}, {2000, 'X'}, {1999, 'A'}, {1800, 'A'},
      {1799, 'B'}, {1600, 'B'}, {1599, 'C'}, {1400, 'C'}, {1399, 'D'},
      {1200, 'D'}, {1199, 'E'}, {0, 'E'},    {-5, 'E'},   {9999, 'M'},
  };
  for (auto [rating, letter] : cases)
    EXPECT_EQ(ks::maint::RatingClassLetter(rating), letter) << rating;
}

TEST(OrderKey, FormatsAndCuts) {
  struct Case {
    unsigned first, second;
    const char* key;
  };
  const Case cases[] = {
      {7, 0, "   7    0"},
      {999, 0, " 999    0"},
      {1000, 0, "1000    0"},
      {65535, 0, "65535    "},  // five digits: the tenth character is cut
      // 1 March 1999 12:34:56 -> date 19*512+3*32+1, time 12*2048+34*32+28
      {19 * 512 + 3 * 32 + 1, 12 * 2048 + 34 * 32 + 28, "982525692"},
      // 16 August 1999 is the first five-digit date
      {19 * 512 + 8 * 32 + 16, 49021, "1000049021"},
  };
  for (const Case& c : cases) {
    // Nine characters and the terminator. The first number is right-aligned in four places and the
    // second in five, so 7 and 0 give three blanks, 7, four blanks, 0. A five-digit first number
    // pushes the last digit of the second one out.
    char key[10];
    ks::maint::FormatOrderKey(key, static_cast<std::uint16_t>(c.first),
                              static_cast<std::uint16_t>(c.second));
    EXPECT_EQ(std::string(key), std::string(c.key).substr(0, 9)) << c.first;
  }
  // Keys of record numbers below 1000 sort before every file-date key.
  char low[10], date[10];
  // The order rests on text comparison: 999 leaves a leading blank, which sorts before the digit
  // that opens 5153, the value of the date used here.
  ks::maint::FormatOrderKey(low, 999, 0);
  ks::maint::FormatOrderKey(date, 10 * 512 + 33, 0);
  EXPECT_LT(std::string(low), std::string(date));
}

// ---- the pairing list reader --------------------------------------------------

std::vector<std::string> readAll(const std::string& bytes, bool* stoppedAtEnd = nullptr) {
  std::FILE* fp = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), fp);
  // C requires a repositioning call between writing and reading the same stream; it also puts the
  // reader at the first byte.
  std::rewind(fp);
  ks::maint::PairListReader reader(fp);
  std::vector<std::string> out;
  char entry[21];
  while (!reader.atEnd()) {
    // A read can fail although the end was not yet reported, so its result is checked before the
    // entry is kept.
    if (!reader.read(entry)) break;
    EXPECT_EQ(entry[20], '\0');
    // The length is given so that all 20 characters are compared, padding included, and a stray
    // NUL inside the entry would show up as a difference.
    out.emplace_back(entry, 20);
  }
  if (stoppedAtEnd) *stoppedAtEnd = reader.atEnd();
  // The stream is opened and closed here; the reader only borrows it and must not use it when it
  // is destroyed afterwards.
  std::fclose(fp);
  return out;
}

std::string pad(std::string s) {
  s.resize(20, ' ');
  return s;
}

TEST(PairList, Entries) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string bytes;
    V entries;
  };
  // Letters become capitals, and digits and marks other than '.' become blanks. An entry also ends
  // after 20 characters, so a line of exactly 20 leaves its line end to be read as a blank entry.
  // A CR before LF takes up no place, which is why 19 characters with CR LF give no such extra
  // entry. The NUL case passes its length, since a plain literal would end at the NUL.
  const Case cases[] = {
      {"three names", "alice\nBob\nCarl\n", {pad("ALICE"), pad("BOB"), pad("CARL")}},
      {"empty file", "", {}},
      {"last line without a line end", "ann\nbo", {pad("ANN"), pad("BO")}},
      {"marks become blanks, '.' stays", "o'neil-smith, j.2\n", {pad("O NEIL SMITH  J.")}},
      {"leading blank and digit", " ann\n7bo\n", {pad(" ANN"), pad(" BO")}},
      {"empty line", "ann\n\n", {pad("ANN"), pad("")}},
      {"exactly 20 characters", "abcdefghijklmnopqrst\nx\n",
       {"ABCDEFGHIJKLMNOPQRST", pad(""), pad("X")}},
      {"longer than 20", "abcdefghijklmnopqrstuvw\n",
       {"ABCDEFGHIJKLMNOPQRST", pad("UVW")}},
      {"DOS line ends", "ann\r\nbo\r\n", {pad("ANN"), pad("BO")}},
      {"19 characters and CR LF", "abcdefghijklmnopqrs\r\nx\r\n",
       {pad("ABCDEFGHIJKLMNOPQRS"), pad("X")}},
      {"a lone CR is a mark", "an\rn\n", {pad("AN N")}},
      {"Ctrl-Z ends the file", "ann\n\x1a" "bob\n", {pad("ANN")}},
      {"NUL and high bytes", std::string("a\0b\xff\x80z\n", 7), {pad("A B  Z")}},
  };
  for (const Case& c : cases) EXPECT_EQ(readAll(c.bytes), c.entries) << c.what;
}

}  // namespace
