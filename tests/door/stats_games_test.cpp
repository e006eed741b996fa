// Statistics rows (pstats, pbase) and game rows.
#include <cstring>

#include "doorhome.h"

namespace fld = ks::fld;

namespace {

// Checks rows of an area's pstats, pbase and game tables as they pass through StatsRecord and
// GameRecord. PSRECNO picks the row for both statistics tables and GMRECNO the row for games; a
// read moves that number onto an existing row and leaves it there for the write that follows. On
// an empty table the number becomes 0, and a write to pbase or the game table then stores nothing.
// Statistics texts keep their padding, while game names lose their trailing blanks.
class StatsGames : public kstest::Home {
 protected:
  void SetUp() override {
    kstest::Home::SetUp();
    kstest::SetArea("GAMES1", "area");
  }
};

TEST_F(StatsGames, PstatsRowsAsStoredAndClamped) {
  ks::OpenPstats();
  kstest::AppendRow(ks::psdata, {"ANN", "", "", "3", "4", "5"});
  kstest::AppendRow(ks::psdata, {"BEN", "", "", "10", "0", "1"});
  d4close(ks::psdata);
  ks::StatsRecord r;
  // 0 - 1 lies below the first row and becomes 1; the two steps of +1 further down reach 2 and
  // then stay there.
  ks::PSRECNO = 0;
  ks::ReadPlayerStats(&r, -1);
  EXPECT_EQ(ks::PSRECNO, 1);
  EXPECT_EQ(std::string(r.name), "ANN" + std::string(17, ' '));
  EXPECT_STREQ(r.wins, "3   ");
  EXPECT_STREQ(r.draws, "5   ");
  ks::ReadPlayerStats(&r, 1);
  ks::ReadPlayerStats(&r, 1);
  EXPECT_EQ(ks::PSRECNO, 2);
  EXPECT_STREQ(r.wins, "10  ");
  std::strcpy(r.losses, "12345");  // cut to the field's width
  ks::WritePlayerStats(&r);
  ks::OpenPstats();
  EXPECT_EQ(kstest::FieldText(ks::psdata, 2, fld::pstats::kName), "BEN" + std::string(17, ' '));
  EXPECT_EQ(kstest::FieldText(ks::psdata, 2, fld::pstats::kLosses), "1234");
  EXPECT_EQ(kstest::FieldText(ks::psdata, 2, fld::pstats::kRating), "    ");  // rating untouched
  d4close(ks::psdata);
}

TEST_F(StatsGames, PbaseAddsAndEmptyTable) {
  ks::StatsRecord r;
  // The fill makes a member that the read leaves unset show up as x instead of passing for blank.
  std::memset(&r, 'x', sizeof r);
  ks::PSRECNO = 3;
  ks::ReadPlayerBase(&r, 0);  // empty: a blank row's texts, PSRECNO 0
  EXPECT_EQ(ks::PSRECNO, 0);
  EXPECT_EQ(std::string(r.name), std::string(20, ' '));
  EXPECT_STREQ(r.draws, "    ");
  std::strcpy(r.name, "ZOE");
  ks::WritePlayerBase(&r);  // no row: nothing written
  ks::OpenPlayerBase();
  EXPECT_EQ(d4reccount(ks::pbdata), 0);
  d4close(ks::pbdata);
  std::strcpy(r.name, "ZOE");
  std::strcpy(r.wins, "7");
  std::strcpy(r.losses, "1");
  std::strcpy(r.draws, "0");
  // Each add appends a row and moves PSRECNO to it, so the write lands in the new row. The same
  // name twice gives two rows, as the add does not look for an existing one.
  for (int i = 0; i < 2; ++i) {
    ks::AddPlayerBaseRecord();
    ks::WritePlayerBase(&r);
  }
  EXPECT_EQ(ks::PSRECNO, 2);
  ks::OpenPlayerBase();
  EXPECT_EQ(d4reccount(ks::pbdata), 2);
  EXPECT_EQ(kstest::FieldText(ks::pbdata, 2, fld::pbase::kWins), "7   ");
  d4close(ks::pbdata);
  // Empty pstats too.
  ks::PSRECNO = 1;
  ks::ReadPlayerStats(&r, 0);
  EXPECT_EQ(ks::PSRECNO, 0);
  EXPECT_EQ(std::string(r.name), std::string(20, ' '));
}

// A game row: field texts by number.
std::vector<std::string> Game(const char* status, const char* who, const char* gme) {
  // g[n] is table field n + 1, so the status in g[5] is field 6.
  std::vector<std::string> g(33);
  g[0] = "      7";
  g[1] = "WHITE PLAYER";
  g[2] = "1500";
  g[3] = "Black Player Twenty!";
  g[4] = "1612";
  g[5] = status;
  g[6] = "1";
  g[7] = who;
  g[8] = "3";
  g[9] = "12";
  g[10] = "12/01/26";
  g[11] = "4";
  g[12] = "13";
  g[13] = "12/02/26";
  g[14] = "01";
  g[15] = "02";
  g[16] = "03";
  g[17] = "01:02:03";
  g[18] = "1";
  g[19] = "04";
  g[20] = "05";
  g[21] = "06";
  g[22] = "04:05:06";
  g[23] = "0";
  g[24] = " 17";
  g[25] = gme;
  g[26] = "1";
  g[27] = "2";
  g[28] = "Q";
  g[29] = "PNBRQ";
  g[30] = "e2e4";
  g[31] = "r1";
  g[32] = "r2";
  return g;
}

TEST_F(StatsGames, GameCodesAndUntouchedFields) {
  // Status letters A, C, J, D and S read as 0 to 4; a blank or unknown letter reads as 0 and is
  // written back as A. For the side to move, B gives 1 and the other texts tried give 0, written
  // as W. Blanks on either side of the game status number do not matter: " 5" and "5 " both give 5
  // and are written as "5 ", while text without a number gives 0.
  struct Case {
    const char* status; const char* who; const char* gme;
    unsigned statusIdx, whoIdx, gmeVal;
    const char* status_out; const char* who_out; const char* gme_out;
  };
  const Case cases[] = {
      {"J", "B", " 5", 2, 1, 5, "J", "B", "5 "},
      {"", "W", "5 ", 0, 0, 5, "A", "W", "5 "},
      {"C", "", "3", 1, 0, 3, "C", "W", "3 "},
      {"S", "x", "", 4, 0, 0, "S", "W", "0 "},
      {"D", "B", "7", 3, 1, 7, "D", "B", "7 "},
      {"Q", "B", "x", 0, 1, 0, "A", "B", "0 "},
  };
  ks::OpenGame();
  for (const Case& c : cases) kstest::AppendRow(ks::data, Game(c.status, c.who, c.gme));
  d4close(ks::data);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    ks::GMRECNO = static_cast<std::int32_t>(i + 1);
    ks::GameRecord g;
    ks::ReadGameRecord(&g, 0);
    EXPECT_EQ(+g.status, c.statusIdx) << i;
    EXPECT_EQ(+g.whomoves, c.whoIdx) << i;
    EXPECT_EQ(+g.status_gme, c.gmeVal) << i;
    ks::WriteGameRecord(&g);
    ks::OpenGame();
    EXPECT_EQ(kstest::FieldText(ks::data, i + 1, fld::game::kStatus), c.status_out) << i;
    EXPECT_EQ(kstest::FieldText(ks::data, i + 1, fld::game::kWhomoves), c.who_out) << i;
    EXPECT_EQ(kstest::FieldText(ks::data, i + 1, fld::game::kStatusGme), c.gme_out) << i;
    // Every other field as it was, the fields without a member included.
    std::vector<std::string> want = Game(c.status, c.who, c.gme);
    for (int j = 1; j <= 33; ++j) {
      // Fields 6, 8 and 26 are the coded ones, whose text a write may change; they are compared
      // with their own expected texts above.
      if (j == 6 || j == 8 || j == 26) continue;
      std::string s = kstest::FieldText(ks::data, i + 1, j);
      // Only trailing blanks are cut, so the leading blanks of a right-aligned number such as the
      // 7 in field 1 must survive the write.
      EXPECT_EQ(s.substr(0, s.find_last_not_of(' ') + 1), want[j - 1]) << i << " field " << j;
    }
    d4close(ks::data);
  }
}

TEST_F(StatsGames, GameMembersStepsAndEmptyTable) {
  ks::GameRecord g;
  std::memset(&g, 'x', sizeof g);
  ks::GMRECNO = 0;
  ks::ReadGameRecord(&g, 0);  // the table is created empty
  EXPECT_EQ(ks::GMRECNO, 0);
  EXPECT_STREQ(g.white_name, "");
  EXPECT_STREQ(g.black_sec, "");
  EXPECT_EQ(+g.status, 0);
  ks::WriteGameRecord(&g);
  ks::OpenGame();
  EXPECT_EQ(d4reccount(ks::data), 0);
  kstest::AppendRow(ks::data, Game("A", "W", "0"));
  kstest::AppendRow(ks::data, Game("C", "B", "1"));
  d4close(ks::data);

  ks::GMRECNO = 1;
  ks::ReadGameRecord(&g, -1);
  EXPECT_EQ(ks::GMRECNO, 1);
  ks::ReadGameRecord(&g, 1);
  ks::ReadGameRecord(&g, 1);
  EXPECT_EQ(ks::GMRECNO, 2);
  EXPECT_STREQ(g.white_name, "WHITE PLAYER");
  EXPECT_STREQ(g.black_name, "Black Player Twenty!");
  EXPECT_STREQ(g.white_rate, "1500");
  EXPECT_STREQ(g.move_numbr, " 17");
  EXPECT_STREQ(g.last_move, "e2e4");
  EXPECT_STREQ(g.white_clck, "01:02:03");
  EXPECT_STREQ(g.black_date, "12/02/26");
  EXPECT_STREQ(g.black_sec, "06");
  EXPECT_EQ(+g.white_stat, 1);
  EXPECT_EQ(+g.black_stat, 0);
  EXPECT_EQ(+g.flag, 1);
  EXPECT_EQ(+g.rate_flag, 1);
  EXPECT_EQ(+g.msg_wait, 2);
  std::strcpy(g.white_name, "Short");
  ks::WriteGameRecord(&g);
  ks::OpenGame();
  // The shorter name is padded to the field's 20 characters, so nothing of WHITE PLAYER remains
  // behind it.
  EXPECT_EQ(kstest::FieldText(ks::data, 2, fld::game::kWhiteName), "Short" + std::string(15, ' '));
  d4close(ks::data);
}

}  // namespace
