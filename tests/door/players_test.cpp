// The player record: codes, stepping, the base rating in rbase, empty table,
// and the name of the game status screen.
#include <cstring>
#include <memory>

#include "doorhome.h"

namespace {

// Exercises player rows through the ks globals: PLRECNO picks the row, ReadPlayerRecord fills a
// PlayerRecord from it and adds the base rating found by name in rbase, and WritePlayerRecord
// stores both. The helpers close the table they open, since the routines under test open it for
// themselves. kscom is shared as well: a read sets it and the next write uses it to code the
// monitor, so a write should follow the read of its own row.
class Players : public kstest::Home {
 protected:
  // Replaces the player table's rows.
  void Rows(const std::vector<std::vector<std::string>>& rows) {
    ks::OpenPlayer();
    // A newly made player table comes with one blank row; removing records 1 to the count makes
    // the first test row record 1.
    d4zap(ks::data, 1, d4reccount(ks::data));
    for (const auto& r : rows) kstest::AppendRow(ks::data, r);
    d4close(ks::data);
  }
  std::string Stored(long rec, int j) {
    ks::OpenPlayer();
    std::string s = kstest::FieldText(ks::data, rec, j);
    d4close(ks::data);
    return s;
  }
  long RbaseRows() {
    ks::OpenRatingBase();
    long n = d4reccount(ks::rdata);
    d4close(ks::rdata);
    return n;
  }
};

// name rating class wins losses draws accesses last monitor fw fb bw bb int bwh bbl status id desc
std::vector<std::string> Player(const char* name, const char* klass, const char* monitor,
                                const char* intensity) {
  return {name, "1612", klass, "3", "4", "5", "77", "12/01/26", monitor, "7", "2", "3", "0",
          intensity, "1", "2", "AB", "CHESS1", "Main area"};
}

TEST_F(Players, ClassMonitorAndIntensityCodes) {
  // An unknown or blank class letter reads as 7 and is written back as P. A monitor digit above 5
  // splits into kscom 5 and the rest, so 9 gives 4 and is written as 4 + 5. Intensity is the
  // stored number less 10: a blank field gives -10, held as the unsigned 16-bit value 65526, and
  // adding 10 again writes 0.
  struct Case {
    const char* klass; const char* monitor; const char* intensity;
    unsigned klassIdx, monitorIdx, kscom, intensityIdx;
    const char* klass_out; const char* monitor_out; const char* intensity_out;
  };
  const Case cases[] = {
      {"M", "6", "11", 0, 1, 5, 1, "M", "6", "11"},
      {"E", "2", "10", 6, 2, 0, 0, "E", "2", "10"},
      {"P", "0", "", 7, 0, 0, static_cast<std::uint16_t>(-10), "P", "0", "0 "},
      {"", "1", "11", 7, 1, 0, 1, "P", "1", "11"},
      {"m", "9", "11", 7, 4, 5, 1, "P", "9", "11"},
      {"X", "3", "10", 1, 3, 0, 0, "X", "3", "10"},
  };
  std::vector<std::vector<std::string>> rows;
  for (const Case& c : cases) rows.push_back(Player("Ann", c.klass, c.monitor, c.intensity));
  Rows(rows);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    ks::PLRECNO = static_cast<std::int32_t>(i + 1);
    ks::PlayerRecord r;
    ks::ReadPlayerRecord(&r, 0);
    EXPECT_EQ(+r.rate_class, c.klassIdx) << i;
    EXPECT_EQ(+r.monitor, c.monitorIdx) << i;
    EXPECT_EQ(ks::kscom, c.kscom) << i;
    EXPECT_EQ(+r.intensity, c.intensityIdx) << i;
    ks::WritePlayerRecord(&r);
    EXPECT_EQ(Stored(i + 1, 3), c.klass_out) << i;
    EXPECT_EQ(Stored(i + 1, 9), c.monitor_out) << i;
    EXPECT_EQ(Stored(i + 1, 14), c.intensity_out) << i;
  }
  // Laptop chosen for a stored 6 writes 7; an index outside 0-7 a blank class.
  ks::PLRECNO = 1;
  ks::PlayerRecord r;
  // Reading row 1 again brings kscom back to 5 after the last case left it at 0; without this,
  // monitor 2 would be written as 2 and not 7.
  ks::ReadPlayerRecord(&r, 0);
  r.monitor = 2;
  r.rate_class = 9;
  ks::WritePlayerRecord(&r);
  EXPECT_EQ(Stored(1, 9), "7");
  EXPECT_EQ(Stored(1, 3), " ");
}

TEST_F(Players, TextsAndColoursRoundTrip) {
  Rows({Player("Bob Smith", "B", "1", "11")});
  ks::PlayerRecord r;
  ks::PLRECNO = 1;
  ks::ReadPlayerRecord(&r, 0);
  EXPECT_STREQ(r.name, "Bob Smith");
  EXPECT_STREQ(r.rating, "1612");
  EXPECT_STREQ(r.accesses, "77");
  EXPECT_STREQ(r.last_date, "12/01/26");
  EXPECT_STREQ(r.status, "AB");
  EXPECT_STREQ(r.doorid, "CHESS1");
  EXPECT_STREQ(r.doordesc, "Main area");
  EXPECT_EQ(+r.fore_white, 7);
  EXPECT_EQ(+r.fore_black, 2);
  EXPECT_EQ(+r.back_white, 3);
  EXPECT_EQ(+r.back_black, 0);
  EXPECT_EQ(+r.block_whit, 1);
  EXPECT_EQ(+r.block_blac, 2);
  ks::WritePlayerRecord(&r);
  ks::OpenPlayer();
  d4go(ks::data, 1);
  std::vector<std::string> want = Player("Bob Smith", "B", "1", "11");
  for (int j = 1; j <= 19; ++j) {
    std::string s = f4str(d4field_j(ks::data, j));
    // For an all-blank field find_last_not_of gives npos, and npos + 1 wraps to 0, so the trimmed
    // text is empty.
    EXPECT_EQ(s.substr(0, s.find_last_not_of(' ') + 1), want[j - 1]) << j;
  }
  d4close(ks::data);
}

TEST_F(Players, StepsAreClamped) {
  Rows({Player("A", "P", "1", "11"), Player("B", "P", "1", "11"), Player("C", "P", "1", "11")});
  ks::PlayerRecord r;
  struct Case { std::int32_t start; long step; std::int32_t want; const char* name; };
  // The step is added first and the sum is then held between 1 and the row count: 1 - 1 = 0
  // becomes 1, 3 + 1 = 4 becomes 3, and a start of 9 becomes 3.
  for (Case c : {Case{1, -1, 1, "A"}, Case{3, 1, 3, "C"}, Case{0, 0, 1, "A"}, Case{2, 1, 3, "C"},
                 Case{9, 0, 3, "C"}}) {
    ks::PLRECNO = c.start;
    ks::ReadPlayerRecord(&r, c.step);
    EXPECT_EQ(ks::PLRECNO, c.want) << c.start << " " << c.step;
    EXPECT_STREQ(r.name, c.name);
  }
  ks::AddPlayerRecord();
  EXPECT_EQ(ks::PLRECNO, 4);
}

TEST_F(Players, BaseRatingRules) {
  Rows({Player("Carol", "P", "1", "11"), Player("Dave", "P", "1", "11")});
  ks::PlayerRecord r;
  ks::PLRECNO = 1;
  ks::ReadPlayerRecord(&r, 0);
  EXPECT_STREQ(r.base_rating, "    ");
  ks::WritePlayerRecord(&r);  // no base rating typed
  EXPECT_EQ(RbaseRows(), 0);
  // Neither three digits nor a leading blank gets a row in rbase; the four digits tried after them
  // do.
  std::strcpy(r.base_rating, "900");
  ks::WritePlayerRecord(&r);
  EXPECT_EQ(RbaseRows(), 0);
  std::strcpy(r.base_rating, " 165");
  ks::WritePlayerRecord(&r);
  EXPECT_EQ(RbaseRows(), 0);
  std::strcpy(r.base_rating, "1650");
  ks::WritePlayerRecord(&r);
  EXPECT_EQ(RbaseRows(), 1);
  ks::ReadPlayerRecord(&r, 0);
  EXPECT_STREQ(r.base_rating, "1650");
  std::strcpy(r.base_rating, "1720");
  ks::WritePlayerRecord(&r);
  EXPECT_EQ(RbaseRows(), 1);
  // The caller owns the returned array and must free it with delete[], which unique_ptr<char[]>
  // does.
  std::unique_ptr<char[]> b(ks::ReadPlayerBaseRating("Carol"));
  EXPECT_STREQ(b.get(), "1720");
  // Letter case counts; trailing blanks do not.
  b.reset(ks::ReadPlayerBaseRating("CAROL"));
  EXPECT_STREQ(b.get(), "    ");
  b.reset(ks::ReadPlayerBaseRating("Carol   "));
  EXPECT_STREQ(b.get(), "1720");
  ks::AddPlayerBaseRating("Dave", "2001");
  ks::PLRECNO = 2;
  ks::ReadPlayerRecord(&r, 0);
  EXPECT_STREQ(r.base_rating, "2001");
  EXPECT_EQ(RbaseRows(), 2);
}

TEST_F(Players, EmptyTableReadsBlankAndWritesNothing) {
  ks::OpenRatingBase();
  // This row would match an empty player name, so the blank base rating expected below shows that
  // its 1999 is not picked up when there is no player.
  kstest::AppendRow(ks::rdata, {"", "1999"});  // a blank name in rbase
  d4close(ks::rdata);
  Rows({});
  ks::PlayerRecord r;
  std::memset(&r, 'x', sizeof r);
  ks::PLRECNO = 1;
  ks::ReadPlayerRecord(&r, 0);
  EXPECT_EQ(ks::PLRECNO, 0);
  EXPECT_STREQ(r.name, "");
  EXPECT_STREQ(r.wins, "");
  EXPECT_STREQ(r.base_rating, "    ");
  EXPECT_EQ(+r.rate_class, 7);
  ks::InitPlayerData(&r);
  // Four digits would be stored for an existing player, so the unchanged rbase count shows that a
  // write without a row skips both tables.
  std::strcpy(r.base_rating, "1800");
  ks::WritePlayerRecord(&r);
  ks::OpenPlayer();
  EXPECT_EQ(d4reccount(ks::data), 0);
  d4close(ks::data);
  EXPECT_EQ(RbaseRows(), 1);
}

TEST_F(Players, NewPlayerDefaults) {
  // Starting from a value other than 0 makes the reset by InitPlayerData visible.
  ks::kscom = 5;
  ks::PlayerRecord r;
  ks::InitPlayerData(&r);
  EXPECT_STREQ(r.name, " ");
  EXPECT_STREQ(r.rating, "1500");
  EXPECT_STREQ(r.base_rating, " ");
  EXPECT_STREQ(r.doordesc, " ");
  EXPECT_EQ(+r.rate_class, 7);
  EXPECT_EQ(+r.monitor, 1);
  EXPECT_EQ(+r.intensity, 1);
  EXPECT_EQ(+r.fore_white, 7);
  EXPECT_EQ(+r.back_white, 3);
  EXPECT_EQ(+r.fore_black, 2);
  EXPECT_EQ(+r.back_black, 0);
  EXPECT_EQ(ks::kscom, 0);
}

TEST_F(Players, GameStatusName) {
  // The first name fills all 20 characters of its field, so there is no padding to trim and the
  // terminator needs a place of its own.
  Rows({Player("Eve Long Name Twenty", "P", "1", "11"), Player("Fay", "P", "1", "11")});
  ks::GameStatusRecord g;
  g.action = 2;
  ks::PLRECNO = 1;
  ks::ReadPlayerNameGS(&g);
  EXPECT_STREQ(g.name, "Eve Long Name Twenty");
  EXPECT_EQ(+g.action, 0);
  ks::PLRECNO = 5;  // no such row: no clamping, a blank name
  ks::ReadPlayerNameGS(&g);
  EXPECT_STREQ(g.name, "");
}

}  // namespace
