// The recalculation on small crafted home directories: the player reset,
// the area statistics, the rating run and the clean-up, checked field by
// field in the resulting tables.
#include <ctime>

#include "door/REPORT.h"
#include "home.h"
#include "maint/MAINT.h"
#include "platform/pc/video.h"
#include "screen/WINDOW.h"

namespace fld = ks::fld;

namespace {

using kstest::pad;
using kstest::Row;

// Player fields (0-based here): name, rating, rate_class, wins, losses,
// draws, accesses, last_date, ..., status (16), doorid (17), doordesc (18).
enum { kName, kRating, kClass, kWins, kLosses, kDraws, kAccesses, kLastDate,
       kMonitor, kStatus = 16, kDoorId, kDoorDesc };

class Recalc : public kstest::HomeTest {
 protected:
  // The player row of a name (full width), or an empty row.
  Row player(const char* name) {
    for (const Row& r : rows("PLAYER.DBF"))
      if (r[kName] == pad(name, 20)) return r;
    return Row();
  }
};

TEST_F(Recalc, ResetSetsStartingRatingsAndBlanksTheRest) {
  addRbase("alice", "1700");  // lower case in rbase: upper-cased, then matches
  addRbase("BOB", "2200");
  addRbase("CARL", " 987");
  addRbase("DAN", "    ");
  addRbase("M", "2200");
  addRbase("X1", "2199");
  addRbase("X2", "2000");
  addRbase("A", "1999");
  addRbase("D", "1200");
  addRbase("E", "1199");
  const std::vector<std::pair<int, const char*>> used = {
      {fld::player::kRating, "1234"},   {fld::player::kRateClass, "Z"}, {fld::player::kWins, "12"},
      {fld::player::kLosses, "13"},     {fld::player::kDraws, "14"},    {fld::player::kAccesses, "99"},
      {fld::player::kLastDate, "01/02/93"}, {fld::player::kMonitor, "1"}, {fld::player::kBlockBlac, "ZZ"},
      {fld::player::kStatus, "RATED1"}, {fld::player::kDoorid, "Somewhere"}};
  addPlayer("ALICE", used);
  addPlayer("Bob", used);  // lower case: matches no rbase row
  for (const char* n : {"CARL", "DAN", "EVE", "M", "X1", "X2", "A", "D", "E"})
    addPlayer(n, used);

  ks::ResetPlayerMaster();

  std::vector<Row> rb = rows("RBASE.DBF");
  ASSERT_EQ(rb.size(), 10u);
  EXPECT_EQ(rb[0][0], pad("ALICE", 20));
  EXPECT_EQ(rb[0][1], "1700");

  struct Expect {
    const char* name;
    const char* rating;
    const char* cls;
  };
  const Expect expect[] = {
      {"ALICE", "1700", "B"}, {"Bob", "1500", "P"}, {"CARL", "1500", "C"},
      {"DAN", "1500", "C"},   {"EVE", "1500", "P"}, {"M", "2200", "M"},
      {"X1", "2199", "X"},    {"X2", "2000", "X"},  {"A", "1999", "A"},
      {"D", "1200", "D"},     {"E", "1199", "E"},
  };
  for (const Expect& e : expect) {
    Row r = player(e.name);
    ASSERT_FALSE(r.empty()) << e.name;
    EXPECT_EQ(r[kRating], e.rating) << e.name;
    EXPECT_EQ(r[kClass], e.cls) << e.name;
    EXPECT_EQ(r[kWins], "    ");
    EXPECT_EQ(r[kLosses], "    ");
    EXPECT_EQ(r[kDraws], "    ");
    EXPECT_EQ(r[kAccesses], "     ");
    EXPECT_EQ(r[kStatus], "  ");
    EXPECT_EQ(r[kDoorId], "        ");
    EXPECT_EQ(r[kDoorDesc], "NOT ONLINE          ");
    EXPECT_EQ(r[kLastDate], "01/02/93") << "last_date is kept";
    EXPECT_EQ(r[kMonitor], "1") << "monitor is kept";
  }
}

// Three areas: R1 rated, U1 unrated, T1 tournament (rated too).
class WholeRun : public Recalc {
 protected:
  void SetUp() override {
    Recalc::SetUp();
    if (HasFatalFailure()) return;
    addArea("R1", "r1", "R");
    addArea("U1", "u1", "C");
    addArea("T1", "t1", "T");
    addRbase("ALICE", "1600");
    addRbase("BOB", "1500");
    // The new player table starts with one blank row.
    for (const char* n : {"ALICE", "BOB", "CARL", " GHOST", "ANN LEE"}) addPlayer(n);
    addPbase("R1", "r1", "alice", "2", "1", "0");
    addGame("R1", "r1", "ALICE", "BOB", "C", "1");   // white wins
    addGame("R1", "r1", "BOB", "ALICE", "A", "2");   // active: not counted
    addGame("R1", "r1", "CARL", "ALICE", "C", "3");  // drawn
    addGame("R1", "r1", "BOB", "DAVE", "C", "5");    // black resigned
    addGame("R1", "r1", "CARL", "BOB", "D", "1");    // deleted: not counted
    addGame("U1", "u1", "ALICE", "BOB", "C", "1");
    addPbase("T1", "t1", "carl", "", "", "3");
  }
};

TEST_F(WholeRun, TablesFieldByField) {
  ks::RatingCalculations();

  // pstats of R1: the pbase copy, then one result per player and game.
  std::vector<Row> ps = rows("r1/PSTATS.DBF");
  ASSERT_EQ(ps.size(), 4u);
  const char* names[] = {"ALICE", "BOB", "CARL", "DAVE"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ps[i][0], pad(names[i], 20));
  EXPECT_EQ(ps[0][kWins], "3   ");
  EXPECT_EQ(ps[0][kLosses], "1   ");
  EXPECT_EQ(ps[0][kDraws], "1   ");
  EXPECT_EQ(ps[1][kWins], "1   ");
  EXPECT_EQ(ps[1][kLosses], "1   ");
  EXPECT_EQ(ps[1][kDraws], "0   ");
  EXPECT_EQ(ps[2][kDraws], "1   ");
  EXPECT_EQ(ps[3][kLosses], "1   ");
  for (const Row& r : ps) {
    EXPECT_EQ(r[kRating], "    ");
    EXPECT_EQ(r[kDoorDesc], pad("", 20));
  }

  // The unrated area's pstats are rebuilt too.
  std::vector<Row> us = rows("u1/PSTATS.DBF");
  ASSERT_EQ(us.size(), 2u);
  EXPECT_EQ(us[0][0], pad("ALICE", 20));
  EXPECT_EQ(us[0][kWins], "1   ");
  EXPECT_EQ(us[1][kLosses], "1   ");

  // T1: only its pbase.
  std::vector<Row> ts = rows("t1/PSTATS.DBF");
  ASSERT_EQ(ts.size(), 1u);
  EXPECT_EQ(ts[0][0], pad("CARL", 20));
  EXPECT_EQ(ts[0][kDraws], "3   ");

  // Players: blank names gone, DAVE added; totals of R1 and T1 only.
  std::vector<Row> pl = rows("PLAYER.DBF");
  ASSERT_EQ(pl.size(), 5u);
  struct Expect {
    const char* name;
    const char* rating;
    const char* cls;
    const char* w;
    const char* l;
    const char* d;
  };
  // Rated in key order (record numbers 1, 3, 4):
  //   ALICE 1600 (B) beats BOB 1500 (C): 1611.52 -> 1612, 1488.48 -> 1488
  //   CARL (P) draws ALICE: (1612+1500)/2 = 1556; ALICE 1607.104 -> 1607
  //   BOB beats DAVE (P): 1504.448 -> 1504; DAVE (1488+1500-100)/2 = 1444
  const Expect expect[] = {
      {"ALICE", "1607", "B", "3   ", "1   ", "1   "},
      {"BOB", "1504", "P", "1   ", "1   ", "0   "},
      {"CARL", "1556", "C", "0   ", "0   ", "4   "},  // 4 games with pbase: classed
      {"ANN LEE", "1500", "P", "    ", "    ", "    "},  // in no pstats
      {"DAVE", "1444", "P", "0   ", "1   ", "0   "},
  };
  for (int i = 0; i < 5; ++i) {
    const Expect& e = expect[i];
    EXPECT_EQ(pl[i][kName], pad(e.name, 20));
    EXPECT_EQ(pl[i][kRating], pad(e.rating, 4)) << e.name;
    EXPECT_EQ(pl[i][kClass], e.cls) << e.name;
    EXPECT_EQ(pl[i][kWins], e.w) << e.name;
    EXPECT_EQ(pl[i][kLosses], e.l) << e.name;
    EXPECT_EQ(pl[i][kDraws], e.d) << e.name;
    EXPECT_EQ(pl[i][kAccesses], "     ") << e.name;
    EXPECT_EQ(pl[i][kStatus], "  ") << e.name;
    EXPECT_EQ(pl[i][kDoorId], "        ") << e.name;
    // A player that the statistics added has its doordesc blank until the
    // next run resets it.
    EXPECT_EQ(pl[i][kDoorDesc], i == 4 ? pad("", 20) : "NOT ONLINE          ") << e.name;
  }

  EXPECT_FALSE(fileExists("TEMPDATA.DBF"));
  EXPECT_FALSE(fileExists("TEMPDATA.MDX"));
  EXPECT_EQ(ks::KSRECNO, 4);
}

TEST_F(WholeRun, SecondRunGivesTheSameTables) {
  ks::RatingCalculations();
  auto player = rows("PLAYER.DBF");
  auto rbase = rows("RBASE.DBF");
  auto r1 = rows("r1/PSTATS.DBF");
  auto u1 = rows("u1/PSTATS.DBF");
  ks::RatingCalculations();
  // The one change: DAVE, added by the first run, has now been reset too.
  ASSERT_EQ(player.size(), 5u);
  EXPECT_EQ(player[4][kName], pad("DAVE", 20));
  player[4][kDoorDesc] = "NOT ONLINE          ";
  EXPECT_EQ(rows("PLAYER.DBF"), player);
  EXPECT_EQ(rows("RBASE.DBF"), rbase);
  EXPECT_EQ(rows("r1/PSTATS.DBF"), r1);
  EXPECT_EQ(rows("u1/PSTATS.DBF"), u1);
  ks::RatingCalculations();
  EXPECT_EQ(rows("PLAYER.DBF"), player);
}

// By value the run leaves the current area as it was and says where its
// walk stopped; from the menus the current area is left there, as always.
TEST_F(WholeRun, TheRunByValueLeavesTheCurrentAreaAlone) {
  setArea("U1", "u1");
  ks::KSRECNO = 2;
  ks::AreaWalkEnd end;
  EXPECT_EQ(ks::Recalculation(nullptr, nullptr, &end), 0);
  EXPECT_EQ(ks::KSRECNO, 2);
  EXPECT_STREQ(ks::DOORPATH, "u1");
  EXPECT_EQ(end.row, 4);  // past the three areas
  EXPECT_STREQ(end.last.dir, "t1");

  EXPECT_EQ(ks::RatingCalculations(), 0);
  EXPECT_EQ(ks::KSRECNO, 4);
  EXPECT_STREQ(ks::DOORPATH, "t1");
}

TEST_F(WholeRun, ProgressMessagesLeaveTheScreenAsItWas) {
  pc::Cell* vm = pc::videoMemory();
  for (int i = 0; i < pc::kScreenCells; ++i) vm[i] = pc::makeCell('a' + i % 26, 0x1e);
  std::vector<pc::Cell> before(vm, vm + pc::kScreenCells);
  ks::RatingCalculations();
  EXPECT_EQ(std::vector<pc::Cell>(vm, vm + pc::kScreenCells), before);
  EXPECT_EQ(ks::WinNum, -1);  // the window stack is empty again
}

TEST_F(Recalc, NoAreasNoGames) {
  addPlayer("ANN");
  ks::RatingCalculations();
  std::vector<Row> pl = rows("PLAYER.DBF");
  ASSERT_EQ(pl.size(), 1u);
  EXPECT_EQ(pl[0][kName], pad("ANN", 20));
  EXPECT_EQ(pl[0][kRating], "1500");
  EXPECT_EQ(pl[0][kClass], "P");
  EXPECT_FALSE(fileExists("TEMPDATA.DBF"));
}

TEST_F(Recalc, BlankOutcomeAndGameAgainstOneself) {
  addArea("R1", "r1", "R");
  addRbase("ANN", "1600");
  addRbase("BEA", "1500");
  addPlayer("ANN");
  addPlayer("BEA");
  addGame("R1", "r1", "ANN", "BEA", "C", "0");  // no result: rated as a draw
  addGame("R1", "r1", "ANN", "ANN", "C", "1");  // against oneself
  addGame("R1", "r1", "BEA", "BEA", "C", "3");
  ks::RatingCalculations();

  std::vector<Row> ps = rows("r1/PSTATS.DBF");
  ASSERT_EQ(ps.size(), 2u);
  // ANN: the no-result game counts nothing, the self game a win and a loss.
  EXPECT_EQ(ps[0][kWins], "1   ");
  EXPECT_EQ(ps[0][kLosses], "1   ");
  EXPECT_EQ(ps[0][kDraws], "0   ");
  EXPECT_EQ(ps[1][kDraws], "2   ");

  // Game 1 as a draw: ANN 1595.52 -> 1596, BEA 1504.48 -> 1504.
  // Game 2, ANN against ANN (1596, B): white 1612, black 1580; the row ends
  // with black's rating. Game 3, BEA draws BEA: 1504.
  Row ann = player("ANN"), bea = player("BEA");
  EXPECT_EQ(ann[kRating], "1580");
  EXPECT_EQ(bea[kRating], "1504");
  EXPECT_EQ(ann[kClass], "P");  // two games in the totals
}

TEST_F(Recalc, MoveFilesOrderTheGames) {
  addArea("R1", "r1", "R");
  addPlayer("A");
  addPlayer("B");
  addGame("R1", "r1", "A", "B", "C", "1");  // row 1: A wins, move file
  addGame("R1", "r1", "B", "A", "C", "1");  // row 2: B wins, no move file
  addGame("R1", "r1", "A", "B", "A", "0");  // row 3: active, move file
  std::tm tm{};
  tm.tm_year = 2020 - 1900;
  tm.tm_mon = 4;
  tm.tm_mday = 6;
  tm.tm_hour = 10;
  tm.tm_min = 20;
  tm.tm_sec = 31;
  tm.tm_isdst = -1;
  touch("r1/1.KSG", std::mktime(&tm));  // found whatever its case
  touch("r1/3.ksg");

  std::vector<ks::CollectedGame> td;
  ASSERT_EQ(ks::CollectGames(&td), 0);
  ASSERT_EQ(td.size(), 2u);
  EXPECT_EQ(td[0].white, pad("A", 20));
  EXPECT_EQ(td[0].black, pad("B", 20));
  EXPECT_EQ(td[0].outcome, 'W');
  // 6 May 2020 10:20:31: date 40*512+5*32+6 = 20646, time 10*2048+20*32+15
  // = 21135; "2064621135" keeps its first 9 characters.
  EXPECT_EQ(td[0].key, "206462113");
  EXPECT_EQ(td[1].outcome, 'W');
  EXPECT_EQ(td[1].key, "   2    0");
  EXPECT_FALSE(fileExists("TEMPDATA.DBF"));
}

TEST_F(Recalc, RatingFollowsTheKeyOrder) {
  addArea("R1", "r1", "R");
  addPlayer("A");
  addPlayer("B");
  addGame("R1", "r1", "A", "B", "C", "1");  // row 1: A wins, move file: rated second
  addGame("R1", "r1", "B", "A", "C", "1");  // row 2: B wins, key "   2    0": first
  touch("r1/1.ksg");
  ks::RatingCalculations();
  // B wins first: B (3100+100)/2 = 1550, A 1450; then A wins: A 1550, B 1450.
  EXPECT_EQ(player("A")[kRating], "1550");
  EXPECT_EQ(player("B")[kRating], "1450");
}

TEST_F(Recalc, FiveDigitFileDateKeepsNineCharacters) {
  addArea("R1", "r1", "R");
  addPlayer("A");
  addGame("R1", "r1", "A", "A", "C", "3");
  std::tm tm{};
  tm.tm_year = 1999 - 1900;
  tm.tm_mon = 7;
  tm.tm_mday = 16;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  touch("r1/1.ksg", std::mktime(&tm));
  std::vector<ks::CollectedGame> td;
  ASSERT_EQ(ks::CollectGames(&td), 0);
  ASSERT_EQ(td.size(), 1u);
  EXPECT_EQ(td[0].key, "100002457");  // date 10000, time 24576
}

// A move file dated outside what a DOS directory entry holds (1980-01-01
// 00:00:00 to 2107-12-31 23:59:58) has the date and time of the nearer end,
// both together: earlier files are rated first, in record order.
TEST_F(Recalc, MoveFilesOutsideTheDosRangeTakeItsEnds) {
  struct Case {
    int y, mo, d, h, mi, s;
    const char* key;
  } cases[] = {
      {1975, 6, 15, 12, 30, 0, "  33    0"},      // before 1980: 1980-01-01 00:00:00
      {1979, 12, 31, 23, 59, 59, "  33    0"},
      {1980, 1, 1, 0, 0, 0, "  33    0"},        // the first DOS time itself
      {1980, 1, 2, 0, 0, 1, "  34    0"},
      {2107, 12, 31, 23, 59, 59, "654394902"},    // 65439 and 49021 (23:59:58), cut to 9
      {2108, 1, 1, 0, 0, 0, "654394902"},         // after 2107: its last time
      {2150, 6, 15, 12, 0, 0, "654394902"},
  };
  addArea("R1", "r1", "R");
  addPlayer("A");
  int row = 0;
  for (const Case& c : cases) {
    addGame("R1", "r1", "A", "A", "C", "3");
    std::tm tm{};
    tm.tm_year = c.y - 1900;
    tm.tm_mon = c.mo - 1;
    tm.tm_mday = c.d;
    tm.tm_hour = c.h;
    tm.tm_min = c.mi;
    tm.tm_sec = c.s;
    tm.tm_isdst = -1;
    touch("r1/" + std::to_string(++row) + ".ksg", std::mktime(&tm));
  }
  std::vector<ks::CollectedGame> td;
  ASSERT_EQ(ks::CollectGames(&td), 0);
  ASSERT_EQ(td.size(), std::size(cases));
  for (std::size_t i = 0; i < td.size(); ++i)
    EXPECT_EQ(td[i].key, cases[i].key) << cases[i].y << "-" << cases[i].mo << "-" << cases[i].d;
}

// What the summary tells of the rows: those left, and those the pack at the
// end removed, by kind; set against the table the run left.
TEST_F(Recalc, TheSummaryCountsTheRowsLeftAndTheRowsRemovedByKind) {
  addArea("R1", "r1", "R");
  // The new table's blank row, then two players, a leading blank, and two
  // rows marked deleted (one of them with a blank name).
  for (const char* n : {"ANN", "BOB", " LEAD", "CARL", " GONE"}) addPlayer(n);
  ks::OpenPlayer();
  for (long rec : {5L, 6L}) {
    d4go(ks::data, rec);
    d4delete(ks::data);
  }
  d4close(ks::data);
  // A name only a game has, with a leading blank: added by the totals, then
  // removed with the blank names.
  addGame("R1", "r1", "ANN", " NEWBIE", "C", "1");
  addGame("R1", "r1", "BOB", "CARL", "C", "3");

  ks::RecalcResult r;
  ASSERT_EQ(ks::RatingCalculations(&r), 0);
  std::vector<Row> pl = rows("PLAYER.DBF");
  ASSERT_EQ(pl.size(), 2u);
  EXPECT_EQ(pl[0][kName], pad("ANN", 20));
  EXPECT_EQ(pl[1][kName], pad("BOB", 20));
  EXPECT_EQ(r.players, static_cast<long>(pl.size()));
  EXPECT_EQ(r.blanksRemoved, 3);   // the blank row, " LEAD", " NEWBIE"
  EXPECT_EQ(r.deletedRemoved, 2);  // CARL, " GONE"
  EXPECT_EQ(r.gamesCounted, 2);
  EXPECT_EQ(r.gamesRated, 2);
}

// The count of games rated in the run goes on past 32,767: a provisional
// player (class "P") who has had 32,768 games rated is still established
// for the next one (a count cut to 16 bits would read -32768 and rate it as
// a provisional player's game).
TEST_F(Recalc, TheGamesRatedCountGoesOnPast32767) {
  addArea("R1", "r1", "R");
  addRbase("BOB", "1500");  // class C: established
  addPlayer("ANN");         // no rbase row: 1500, class P
  addPlayer("BOB");
  setArea("R1", "r1");
  ks::OpenGame();
  // 32,768 draws between two players of 1500 change nothing; the win of
  // row 9999 ("9999    0", the last key) comes after all of them.
  const long kGames = 32769;
  for (long g = 1; g <= kGames; ++g) {
    d4append_blank(ks::data);
    f4assign(d4field_j(ks::data, fld::game::kWhiteName), "ANN");
    f4assign(d4field_j(ks::data, fld::game::kBlackName), "BOB");
    f4assign(d4field_j(ks::data, fld::game::kStatus), "C");
    f4assign(d4field_j(ks::data, fld::game::kStatusGme), g == 9999 ? "1" : "3");
    d4write(ks::data, d4recno(ks::data));
  }
  d4close(ks::data);

  ks::RecalcResult r;
  ASSERT_EQ(ks::RatingCalculations(&r), 0);
  EXPECT_EQ(r.gamesRated, kGames);
  // Established: 1500 + 32 * (1 - 0.5) = 1516 (provisional: 1550).
  EXPECT_EQ(player("ANN")[kRating], "1516");
  EXPECT_EQ(player("BOB")[kRating], "1484");
  EXPECT_EQ(player("ANN")[kAccesses], "     ");
}

}  // namespace

namespace {

// Another program (the door) adds a player while the games are rated: the
// row is still there after the run, where the door put it (its number
// stays the door's), and the player the run adds from the statistics
// follows it.
class AddsAPlayer : public ks::report::Listener {
 public:
  void step(const char* text) override {
    if (std::string(text) != "Calculating All Ratings") return;
    DATA4* d = d4open(&ks::CodeBase, "PLAYER");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(i4open(d, "PLAYER"), nullptr);
    d4append_blank(d);
    f4assign(d4field_j(d, fld::player::kName), "NEWCOMER");
    d4write(d, d4recno(d));
    d4close(d);
  }
  void stepDone() override {}
  void notice(const char*) override {}
  void error(int, const char*, const char* what) override { errors += what; }
  std::string errors;
};

TEST_F(WholeRun, APlayerAddedDuringTheRunStays) {
  AddsAPlayer door;
  ks::report::Listener* before = ks::report::setListener(&door);
  int rc = ks::RatingCalculations();
  ks::report::setListener(before);
  ASSERT_EQ(rc, 0) << door.errors;
  std::vector<Row> pl = rows("PLAYER.DBF");
  ASSERT_EQ(pl.size(), 6u);
  EXPECT_EQ(pl[4][kName], pad("NEWCOMER", 20));
  EXPECT_EQ(pl[5][kName], pad("DAVE", 20));
}

}  // namespace
