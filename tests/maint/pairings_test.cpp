// The round robin from PAIR.TXT, strdate, and the player game status walk.
#include <fstream>

#include "home.h"
#include "maint/MAINT.h"
#include "maint/MAINTUTIL.h"
#include "platform/dos/dos.h"
#include "platform/pc/keys.h"
#include "screen/WINDOW.h"

namespace {

using kstest::pad;
using kstest::Row;

// Game fields (0-based): game_numbr 0, white_name 1, black_name 3, status 5,
// whomoves 7, white_date 10, black_date 13, ...
enum { kNumber = 0, kWhite = 1, kWhiteRate = 2, kBlack = 3, kStatus = 5, kWhoMoves = 7,
       // These indexes count from 0, as a Row does, while d4field_j counts from 1: kWhite is field
       // 2 of the table.
       kWhiteDate = 10, kBlackDate = 13 };

// Fixture for the round robin tests. The area row exists from SetUp on, but its directory comes
// only with writeList or a test's own mkdir, so a test can choose what the run finds there.
class Pairings : public kstest::HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    // An ASSERT that fails in HomeTest::SetUp returns from that function only. Without this check
    // the tables would be built with no home directory and no open database layer.
    if (HasFatalFailure()) return;
    addArea("TOUR", "tour", "T");
    setArea("TOUR", "tour");
  }
  // Makes the directory if needed, writes the list byte for byte and selects TOUR again, because
  // CreatePairings without arguments works on the current area.
  void writeList(const std::string& bytes) {
    dos::mkdir(path("tour").c_str());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a test calls CreatePairings.
    std::ofstream(real("tour") + "/PAIR.TXT", std::ios::binary) << bytes;
    setArea("TOUR", "tour");
  }
  // A table that can't be opened also gives no rows, so tests that must tell a missing table from
  // an empty one check fileExists as well.
  std::vector<Row> games() { return rows("tour/TOUR.DBF"); }
  // White and black names of the games from row first on, trimmed.
  std::vector<std::pair<std::string, std::string>> meetings(std::size_t first = 0) {
    std::vector<std::pair<std::string, std::string>> out;
    auto trim = [](std::string s) {
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return s;
    };
    std::vector<Row> g = games();
    for (std::size_t i = first; i < g.size(); ++i) out.emplace_back(trim(g[i][kWhite]), trim(g[i][kBlack]));
    return out;
  }
};

TEST_F(Pairings, ThreeNamesAfterTenGames) {
  // The ten old games make the new ones start at number 11 and show that pairing appends: three
  // names give 3 * 2 = 6 games, 16 rows in all.
  for (int i = 0; i < 10; ++i) addGame("TOUR", "tour", "OLD", "GAME", "C", "1");
  writeList("a\nB\nc\n");
  EXPECT_EQ(ks::CreatePairings(), 0);

  std::vector<Row> g = games();
  ASSERT_EQ(g.size(), 16u);
  using M = std::vector<std::pair<std::string, std::string>>;
  // Names are upper-cased, and each pair plays both colours in a row before the next pair: A-B,
  // B-A, then A-C, C-A, then B-C, C-B.
  EXPECT_EQ(meetings(10), (M{{"A", "B"}, {"B", "A"}, {"A", "C"}, {"C", "A"}, {"B", "C"}, {"C", "B"}}));
  for (int i = 10; i < 16; ++i) {
    const Row& r = g[i];
    char number[8];
    std::snprintf(number, sizeof number, "%7d", i + 1);
    EXPECT_EQ(r[kNumber], number);
    EXPECT_EQ(r[kStatus], "A");
    EXPECT_EQ(r[kWhoMoves], "W");
    // Every field by number (1-based): the listed values, the rest blank.
    for (int j = 1; j <= 33; ++j) {
      std::string want;
      switch (j) {
        case 1: want = number; break;
        // Fields 2 and 4 are compared with themselves, since the meetings check above has already
        // settled the names.
        case 2: want = r[1]; break;
        case 4: want = r[3]; break;
        case 6: want = "A"; break;
        case 8: want = "W"; break;
        case 15: case 16: case 17: case 20: case 21: case 22: want = "00"; break;
        case 18: case 23: want = "00:00:00"; break;
        case 25: want = "  1"; break;
        // The blank text takes its width from the field itself, so this checks the content and not
        // the width.
        default: want = std::string(r[j - 1].size(), ' ');
      }
      EXPECT_EQ(r[j - 1], want) << "game " << i + 1 << " field " << j;
    }
  }
  EXPECT_EQ(g[10][kNumber], "     11");
  EXPECT_EQ(g[10][kWhite], pad("A", 20));
  EXPECT_EQ(ks::WinNum, -1);
}

TEST_F(Pairings, ListsAndTheirGames) {
  using M = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* what;
    std::string list;
    int result;
    M games;
  };
  // Entries are paired by position and not by name, so "bo" listed twice meets itself in two
  // games. A line is cut after 20 characters and the rest becomes the next entry: the 23 letters a
  // to w give a 20-letter name and "UVW". The empty line after "ann" counts towards the two
  // entries needed, so the result is 0 and the table is made, though no game is.
  const Case cases[] = {
      {"blank entries are not paired", "ann\n\n 7x\nbob\n", 0, {{"ANN", "BOB"}, {"BOB", "ANN"}}},
      {"20 characters, then its line end as a blank entry", "abcdefghijklmnopqrst\nbob\n", 0,
       {{"ABCDEFGHIJKLMNOPQRST", "BOB"}, {"BOB", "ABCDEFGHIJKLMNOPQRST"}}},
      {"a longer line gives two entries", "abcdefghijklmnopqrstuvw\n", 0,
       {{"ABCDEFGHIJKLMNOPQRST", "UVW"}, {"UVW", "ABCDEFGHIJKLMNOPQRST"}}},
      {"the same name twice", "bo\nbo", 0, {{"BO", "BO"}, {"BO", "BO"}}},
      {"one name and an empty line", "ann\n\n", 0, {}},
  };
  for (const Case& c : cases) {
    // Starts each case without a table. Otherwise meetings() would also return the games of the
    // case before.
    std::filesystem::remove_all(real("tour"));
    writeList(c.list);
    EXPECT_EQ(ks::CreatePairings(), c.result) << c.what;
    EXPECT_EQ(meetings(), c.games) << c.what;
    EXPECT_TRUE(fileExists("tour/TOUR.DBF")) << c.what;
  }
}

TEST_F(Pairings, AbsoluteAreaPath) {
  writeList("ann\nbob\n");
  // Must follow writeList, which sets the relative path again.
  setArea("TOUR", real("tour").c_str());
  EXPECT_EQ(ks::CreatePairings(), 0);
  EXPECT_EQ(games().size(), 2u);
}

TEST_F(Pairings, FewerThanTwoEntriesWriteNothing) {
  // Here the line end after "ann" adds no entry, unlike the empty line in the case above, so the
  // result is 1 and no table is made.
  for (const char* list : {"", "ann\n", "ann"}) {
    std::filesystem::remove_all(real("tour"));
    writeList(list);
    EXPECT_EQ(ks::CreatePairings(), 1) << list;
    EXPECT_FALSE(fileExists("tour/TOUR.DBF")) << list;
    EXPECT_EQ(ks::WinNum, -1);
  }
}

TEST_F(Pairings, NameCountGivesGames) {
  std::string list;
  for (int i = 0; i < 12; ++i) list += std::string("PLAYER ") + static_cast<char>('A' + i) + "\n";
  writeList(list);
  EXPECT_EQ(ks::CreatePairings(), 0);
  // With n names there are n * (n - 1) games, as each pair meets twice: 12 names give 132.
  EXPECT_EQ(games().size(), 12u * 11u);
}

TEST_F(Pairings, MissingListShowsTheMessageUntilAKey) {
  std::string shown;
  // Both must be queued before the call, which waits for a key. The action runs first and copies
  // the message while it is still on the screen, then Enter ends the wait. The width 32 is the
  // length of the message.
  headless_->pushAction([&] { shown = pc::screenText(17, 10, 32); });
  headless_->pushKey(pc::key::Enter);
  dos::mkdir(path("tour").c_str());
  // A missing list gives 0 as well, so 0 alone doesn't mean that games were added.
  EXPECT_EQ(ks::CreatePairings(), 0);
  EXPECT_EQ(shown, "The PAIR.TXT file does not exist");
  EXPECT_EQ(headless_->pending(), 0u);
  EXPECT_FALSE(fileExists("tour/TOUR.DBF"));
  EXPECT_EQ(ks::WinNum, -1);
  EXPECT_EQ(pc::screenText(17, 10, 32), std::string(32, ' '));
  EXPECT_EQ(std::filesystem::current_path(), home_);
}

TEST_F(Pairings, NoMemoryForTheListEndsWithFive) {
  writeList("ann\nbob\n");
  ks::maint::pairListRealloc = [](void*, std::size_t) -> void* { return nullptr; };
  // EXPECT_EXIT runs the call in a child process, so the test program survives the exit. The 5 is
  // the start of the text on standard error; the exit code is 1.
  EXPECT_EXIT(ks::CreatePairings(), ::testing::ExitedWithCode(1), "^5");
}

// By value: no memory for the list is the caller's to report, nothing is
// written, and the program goes on.
TEST_F(Pairings, NoMemoryForTheListByValueIsAResult) {
  writeList("ann\nbob\n");
  ks::Area tour = ks::CurrentArea();
  auto was = ks::maint::pairListRealloc;
  ks::maint::pairListRealloc = [](void*, std::size_t) -> void* { return nullptr; };
  ks::PairingsResult r;
  EXPECT_EQ(ks::CreatePairings(tour, &r), e4memory);
  ks::maint::pairListRealloc = was;
  EXPECT_EQ(r.outcome, ks::PairingsResult::kNoMemory);
  EXPECT_EQ(r.added, 0);
  EXPECT_TRUE(games().empty());
}

// The area given is paired, whatever the current area is, and the current
// area stays as it was.
TEST_F(Pairings, ByValueTheAreaGivenIsPaired) {
  writeList("ann\nbob\n");
  // Taken while TOUR is still current; the setArea below then moves the current area to OTHER.
  ks::Area tour = ks::CurrentArea();
  addArea("OTHER", "other", "T");
  setArea("OTHER", "other");
  // Any value would do that the run could visibly disturb; it is checked again at the end.
  ks::KSRECNO = 2;
  ks::PairingsResult r;
  EXPECT_EQ(ks::CreatePairings(tour, &r), 0);
  EXPECT_EQ(r.added, 2);
  using M = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(meetings(), (M{{"ANN", "BOB"}, {"BOB", "ANN"}}));
  EXPECT_FALSE(std::filesystem::exists(path("other")));
  EXPECT_EQ(ks::KSRECNO, 2);
  EXPECT_STREQ(ks::DOOR_ID, "OTHER   ");
}

// ---- strdate ------------------------------------------------------------------

TEST(Strdate, FixedDates) {
  struct Case {
    dos::Date d;
    const char* text;
  };
  const Case cases[] = {{{1993, 3, 5}, "03/05/93"}, {{2000, 12, 31}, "12/31/00"},
                        {{2026, 1, 9}, "01/09/26"}};
  for (const Case& c : cases) {
    dos::setToday(&c.d);
    char* s = ks::strdate();
    EXPECT_STREQ(s, c.text);
    // strdate hands over an array made with new[], which the caller must free.
    delete[] s;
  }
  dos::setToday(nullptr);
}

// ---- the player game status walk ---------------------------------------------

class GameStatus : public kstest::HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    if (HasFatalFailure()) return;
    dos::Date d{1993, 3, 5};
    dos::setToday(&d);
    addArea("A1", "a1", "R");
    addArea("A2", "a2", "C");
    addArea("GONE", "gone", "R");   // its directory is missing
    addArea("NEW", "newarea", "R");  // directory without a game table
    std::filesystem::create_directories(path("newarea"));
    // Rows 0 to 4 have Bob as White, one for each status letter. Rows 5 to 7 below are all status
    // A and vary how the name matches.
    for (const char* s : {"A", "S", "C", "J", "D"}) addGame("A1", "a1", "Bob", "ANN", s, "");
    addGame("A1", "a1", "ANN", "bob   ", "A", "");  // black, other case
    addGame("A1", "a1", "Bobby", "ANN", "A", "");   // another player
    addGame("A1", "a1", "BOB", "BOB", "A", "");     // both colours
    addGame("A2", "a2", "ANN", "BOB", "S", "");
  }
  void TearDown() override {
    dos::setToday(nullptr);
    HomeTest::TearDown();
  }
  void run(const char* name, std::uint16_t action) {
    ks::GameStatusRecord rec{};
    std::snprintf(rec.name, sizeof rec.name, "%s", name);
    rec.action = action;
    ks::UpdatePlayerGameStatus(&rec);
  }
  // One letter per game in record order, so a position in the string is the row's index in the
  // table.
  std::string statuses(const char* table) {
    std::string out;
    for (const Row& r : rows(table)) out += r[kStatus];
    return out;
  }
};

TEST_F(GameStatus, SuspendAcrossAreas) {
  run("BOB", 1);
  // The table starts as "ASCJDAAA". Rows 0, 5 and 7 go from A to S, whatever the case or colour of
  // the name; row 6 is Bobby, a different player, and stays A.
  EXPECT_EQ(statuses("a1/A1.DBF"), "SSCJDSAS");
  EXPECT_EQ(statuses("a2/A2.DBF"), "S");
  std::vector<Row> g = rows("a1/A1.DBF");
  // Row 1 was already S, yet it is dated too: a matching S game is written again even when its
  // letter doesn't change.
  for (int i : {0, 1, 5, 7}) {
    EXPECT_EQ(g[i][kWhiteDate], "03/05/93") << i;
    EXPECT_EQ(g[i][kBlackDate], "03/05/93") << i;
  }
  for (int i : {2, 3, 4, 6}) {
    EXPECT_EQ(g[i][kWhiteDate], pad("", 8)) << i;
    EXPECT_EQ(g[i][kBlackDate], pad("", 8)) << i;
  }
  // There are four area rows, so the walk stops at row 5, one past the last, while DOORPATH keeps
  // the last row read. The areas without a directory or a game table don't stop it.
  EXPECT_EQ(ks::KSRECNO, 5);
  EXPECT_EQ(std::string(ks::DOORPATH), "newarea");
  EXPECT_EQ(ks::WinNum, -1);
  EXPECT_EQ(std::filesystem::current_path(), home_);
}

// The walk by value leaves the current area as it was and says where it
// stopped; the menus' walk leaves the current area there (above).
TEST_F(GameStatus, TheWalkByValueLeavesTheCurrentAreaAlone) {
  setArea("A2", "a2");
  ks::KSRECNO = 2;
  ks::GameStatusRecord rec{};
  std::snprintf(rec.name, sizeof rec.name, "%s", "BOB");
  rec.action = 1;
  ks::AreaWalkEnd end;
  EXPECT_EQ(ks::WalkGameStatus(&rec, nullptr, &end), 0);
  EXPECT_EQ(statuses("a1/A1.DBF"), "SSCJDSAS");
  EXPECT_EQ(statuses("a2/A2.DBF"), "S");
  EXPECT_EQ(ks::KSRECNO, 2);
  EXPECT_STREQ(ks::DOORPATH, "a2");
  EXPECT_EQ(end.row, 5);
  EXPECT_TRUE(end.read);
  EXPECT_STREQ(end.last.dir, "newarea");
  EXPECT_EQ(std::filesystem::current_path(), home_);
}

TEST_F(GameStatus, DeleteThenActivate) {
  run("bob", 2);
  // Deleting takes A and S games alike, while finished rows C and J keep their letters.
  EXPECT_EQ(statuses("a1/A1.DBF"), "DDCJDDAD");
  run("Bob", 0);
  EXPECT_EQ(statuses("a1/A1.DBF"), "DDCJDDAD");  // D games never change
  run("ANN", 0);
  EXPECT_EQ(statuses("a1/A1.DBF"), "DDCJDDAD");
  EXPECT_EQ(statuses("a2/A2.DBF"), "D");
}

// Two area rows naming one game table (the same id, its directory spelled
// another way): the walk goes through it twice, its games are counted once.
TEST_F(GameStatus, AGameTableTwoAreasNameIsCountedOnce) {
  addArea("A1", "./a1/", "R");
  ks::GameStatusRecord rec{};
  std::snprintf(rec.name, sizeof rec.name, "%s", "BOB");
  rec.action = 1;
  ks::GameStatusResult r;
  ASSERT_EQ(ks::UpdatePlayerGameStatus(&rec, &r), 0);
  EXPECT_EQ(statuses("a1/A1.DBF"), "SSCJDSAS");
  long dated = 0;
  for (const char* t : {"a1/A1.DBF", "a2/A2.DBF"})
    for (const Row& g : rows(t)) dated += g[kWhiteDate] == "03/05/93";
  // The count must equal the rows that carry the date: rows 0, 1, 5 and 7 of A1 and the one game
  // of A2, so 4 + 1 = 5.
  EXPECT_EQ(r.changed, dated);
  EXPECT_EQ(r.changed, 5);
  // Each area row gets an entry, also those without a game table. An ASSERT, because the lines
  // below index up to areas[4].
  ASSERT_EQ(r.areas.size(), 5u);
  EXPECT_EQ(r.areas[0].changed, 4);
  EXPECT_EQ(r.areas[1].changed, 1);
  EXPECT_EQ(r.areas[4].id, "A1");
  EXPECT_EQ(r.areas[4].changed, 0);
  EXPECT_EQ(r.areas[4].sameTableAs, "A1");
  EXPECT_EQ(r.areas[0].sameTableAs, "");
}

TEST_F(GameStatus, NoPlayerRowChanges) {
  addPlayer("BOB");
  auto before = rows("PLAYER.DBF");
  run("BOB", 1);
  EXPECT_EQ(rows("PLAYER.DBF"), before);
}

}  // namespace
