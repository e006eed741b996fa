// The maintenance dialogs, driven through the command handler with typed
// keys: their layout (a few anchor cells), their main paths, and what they
// leave in the tables.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "door/DBASERTN.h"
#include "platform/dos/cp437.h"
#include "platform/dos/dos.h"
#include "screen/BROWSE.h"
#include "door/OPTIONS.h"
#include "shell_fixture.h"

namespace {

namespace fld = ks::fld;

// A field of a row as stored, read with a context of its own.
std::string fieldOf(const std::string& table, long rec, int field) {
  CODE4 cb;
  d4init(&cb);
  cb.auto_open = 0;
  DATA4* d = d4open(&cb, table.c_str());
  if (!d) return "<no table " + table + ">";
  std::string s;
  if (d4go(d, rec) == 0) s = f4str(d4field_j(d, field));
  d4close(d);
  d4init_undo(&cb);
  return s;
}

long rowsOf(const std::string& table) {
  CODE4 cb;
  d4init(&cb);
  cb.auto_open = 0;
  DATA4* d = d4open(&cb, table.c_str());
  long n = d ? d4reccount(d) : -1;
  d4close(d);
  d4init_undo(&cb);
  return n;
}

std::string pad(const std::string& s, size_t w) { return s + std::string(w - s.size(), ' '); }

class DialogTest : public ShellTest {
 public:
  void SetUp() override {
    ShellTest::SetUp();
    ks::InitBrowse();
    ks::InitCodeBase();
  }
  void TearDown() override {
    if (HasFailure()) {  // the screens the test took, for the failure report
      for (size_t i = 0; i < snaps.size(); ++i) {
        std::string all;
        for (const auto& row : snaps[i]) all += dos::cp437ToUtf8(row) + "\n";
        ADD_FAILURE() << "screen " << i << ":\n" << all;
      }
    }
    ShellTest::TearDown();
  }
  // Starts the application with cmd as its first event, in place of the
  // About box.
  void startWith(ushort cmd) {
    start();
    app->probe = false;
    TEvent e;
    e.what = evCommand;
    e.message.command = cmd;
    e.message.infoPtr = nullptr;
    app->putEvent(e);
  }
  void text(const char* s) { hd->pushText(s); }
  void finish() {
    keys({kbAltX});
    app->run();
  }

  // An area row written through the record routines; returns its number.
  long addArea(const char* id, const char* path, unsigned style = 0) {
    ks::DoorRecord r;
    ks::InitDoorData(&r);
    std::strcpy(r.door_id, id);
    std::strcpy(r.door_desc, (std::string("Area ") + id).c_str());
    std::strcpy(r.door_path, path);
    r.rate_style = static_cast<uint16_t>(style);
    ks::AddDoorRecord();
    ks::WriteDoorRecord(&r);
    ks::CreateGameMaster();
    ks::CreateStatsMaster();
    return ks::KSRECNO;
  }
  // Games in the current area's game table.
  void addGames(int n, const char* white = "ALICE", const char* black = "BOB") {
    ks::OpenGame();
    for (int i = 1; i <= n; ++i) {
      d4append_blank(ks::data);
      f4assign(d4field_j(ks::data, fld::game::kGameNumbr), std::to_string(i).c_str());
      f4assign(d4field_j(ks::data, fld::game::kWhiteName), white);
      f4assign(d4field_j(ks::data, fld::game::kBlackName), black);
      f4assign(d4field_j(ks::data, fld::game::kStatus), "A");
      d4write(ks::data, d4recno(ks::data));
    }
    d4close(ks::data);
  }
};

TEST_F(DialogTest, AreaAddModeSavesARowAndGivesTheAreaItsTables) {
  startWith(cmAddArea);
  snap();  // 0: the empty add dialog
  text("CHESS9");
  keys({kbTab});
  text("Night Games");
  keys({kbTab});
  text("areas\\chess9");
  keys({kbAltS});
  snap();  // 1: the confirmation
  keys({kbAltY});  // Yes (Enter would press the focused Cancel)
  keys({kbAltS, kbAltY});  // saved again: a second, identical row
  keys({kbEsc});
  finish();

  // dialog (4, 2, 75, 20) on the desktop, which starts on screen row 1
  EXPECT_EQ(snapText(0, 4, 3, 71).find(" Area Additions "), 27u);
  EXPECT_EQ(snapText(0, 7, 4, 7), "Area ID");
  EXPECT_EQ(snapText(0, 8, 5, 3), " \x20 ");      // one blank in the field
  EXPECT_EQ(snapText(0, 9, 18, 4), "Menu");
  EXPECT_EQ(snapText(0, 20, 18, 4), "Save");
  EXPECT_EQ(snapText(1, 4, 3, 71).find("Next"), std::string::npos);
  // radio marks: Rated, Suspend No, Computer Play Yes, Team Play No
  EXPECT_EQ(snapText(0, 7, 14, 3), "(\x07)");
  EXPECT_EQ(snapText(0, 25, 15, 3), "(\x07)");
  EXPECT_EQ(snapText(0, 43, 14, 3), "(\x07)");
  EXPECT_EQ(snapText(0, 58, 15, 3), "(\x07)");
  // the confirmation: 35 columns wide at (4, 2) of the desktop
  EXPECT_EQ(snapText(1, 7, 6, 29), "Are you sure you want to Save");

  ASSERT_EQ(rowsOf("ksdoor"), 2);
  for (long r = 1; r <= 2; ++r) {
    EXPECT_EQ(fieldOf("ksdoor", r, fld::door::kDoorId), pad("CHESS9", 8));
    EXPECT_EQ(fieldOf("ksdoor", r, fld::door::kDoorDesc), pad("Night Games", 20));
    EXPECT_EQ(fieldOf("ksdoor", r, fld::door::kDoorPath), pad("areas\\chess9", 60));
    EXPECT_EQ(fieldOf("ksdoor", r, fld::door::kRateStyle), "R");
    EXPECT_EQ(fieldOf("ksdoor", r, fld::door::kRounds), "  ");  // rounds stays blank
    EXPECT_EQ(fieldOf("ksdoor", r, fld::door::kFlags), pad("NY", 30));
  }
  // "areas" did not exist: only one level is made, so the tables follow the
  // open routines' rule for a missing directory
  EXPECT_EQ(ks::KSRECNO, 2);
}

TEST_F(DialogTest, AreaAddModeCreatesTheDirectoryGameTableAndPstats) {
  startWith(cmAddArea);
  text("NEWAREA");
  keys({kbTab, kbTab});
  text("newarea");
  keys({kbAltS, kbAltY, kbEsc});
  finish();
  EXPECT_TRUE(dos::exists("newarea/NEWAREA.DBF"));
  EXPECT_TRUE(dos::exists("newarea/NEWAREA.MDX"));
  EXPECT_TRUE(dos::exists("newarea/PSTATS.DBF"));
  EXPECT_FALSE(dos::exists("newarea/PBASE.DBF"));
  EXPECT_EQ(rowsOf("newarea/NEWAREA"), 0);
}

TEST_F(DialogTest, AreaMaintainModeStepsEditsAndHasNoDefaultButton) {
  addArea("ONE", "one");
  addArea("TWO", "two");
  addArea("THREE", "three");
  ks::KSRECNO = 1;
  startWith(cmAreaMaint);
  snap();  // 0: row 1
  text("EDITED");
  keys({kbEnter});  // no default button: nothing happens
  snap();  // 1
  keys({kbAltS, kbEsc});  // Save answered with Cancel
  snap();  // 2: the edit still on the screen
  keys({kbAltN});  // Next loses the edit
  snap();  // 3: row 2
  keys({kbAltP, kbAltP});
  snap();  // 4: Prev on the first row: row 1 again
  keys({kbAltN, kbAltN, kbAltN});
  snap();  // 5: Next past the last row: row 3
  keys({kbEsc});
  finish();

  EXPECT_EQ(snapText(0, 4, 3, 71).find("Area Maintenance"), 27u);
  EXPECT_EQ(snapText(0, 7, 5, 8), "ONE     ");
  for (const char* b : {"Next", "Prev", "Find"})
    EXPECT_NE(snapText(0, 4, 18, 71).find(b), std::string::npos) << b;
  EXPECT_EQ(snapText(1, 7, 5, 8), "EDITED  ");
  EXPECT_EQ(snapText(2, 7, 5, 8), "EDITED  ");
  EXPECT_EQ(snapText(3, 7, 5, 8), "TWO     ");
  EXPECT_EQ(snapText(4, 7, 5, 8), "ONE     ");
  EXPECT_EQ(snapText(5, 7, 5, 8), "THREE   ");
  EXPECT_EQ(fieldOf("ksdoor", 1, fld::door::kDoorId), pad("ONE", 8));
  EXPECT_EQ(ks::KSRECNO, 3);
}

TEST_F(DialogTest, AreaMaintainOnAnEmptyDoorTableSaysSoAndWritesNothing) {
  startWith(cmAreaMaint);
  snap();
  keys({kbEnter});
  finish();
  bool said = false;
  for (int y = 0; y < 25; ++y)
    if (snaps.at(0).at(y).find("There are no areas") != std::string::npos) said = true;
  EXPECT_TRUE(said);
  EXPECT_EQ(rowsOf("ksdoor"), 0);
}

TEST_F(DialogTest, F1InTheAreaDialogShowsItsTopic) {
  installHelp();
  startWith(cmAddArea);
  keys({kbF1});
  snap();
  keys({kbEsc, kbEsc});
  finish();
  EXPECT_EQ(snapText(0, 17, 4, 16), " The area dialog");
}

TEST_F(DialogTest, PlayerAddModeDefaultsAndBaseRating) {
  startWith(cmPlayerAdd);
  snap();  // 0: defaults
  text("TESTER");
  keys({kbTab, kbTab});
  text("1650");
  keys({kbAltS, kbAltY});
  keys({kbEsc});
  finish();

  // dialog (0, 0, 80, 23): screen rows 1..23
  EXPECT_NE(snapText(0, 0, 1, 80).find("Player Maintenance"), std::string::npos);
  EXPECT_EQ(snapText(0, 27, 3, 4), "1500");
  EXPECT_EQ(snapText(0, 43, 10, 3), "(\x07)");  // class P, the 8th item
  EXPECT_EQ(snapText(0, 69, 4, 3), "(\x07)");   // monitor Color
  EXPECT_EQ(snapText(0, 69, 9, 3), "(\x07)");   // intensity High
  EXPECT_EQ(snapText(0, 4, 14, 3), "(\x07)");   // white tile 1
  EXPECT_NE(snapText(0, 4, 14, 11).find("1\xB1\xB1\xB1\xB1"), std::string::npos);
  EXPECT_EQ(snapText(0, 16, 20, 3), "(\x07)");  // white foreground White
  EXPECT_EQ(snapText(0, 29, 16, 3), "(\x07)");  // white background Yellow
  EXPECT_EQ(snapText(0, 54, 15, 3), "(\x07)");  // black foreground Green
  EXPECT_EQ(snapText(0, 67, 13, 3), "(\x07)");  // black background Black
  EXPECT_EQ(snapText(0, 0, 22, 80).find("Next"), std::string::npos);

  // the new player table got its blank row first; the new player is row 2
  ASSERT_EQ(rowsOf("player"), 2);
  EXPECT_EQ(fieldOf("player", 2, fld::player::kName), pad("TESTER", 20));
  EXPECT_EQ(fieldOf("player", 2, fld::player::kRating), "1500");
  EXPECT_EQ(fieldOf("player", 2, fld::player::kRateClass), "P");
  EXPECT_EQ(fieldOf("player", 2, fld::player::kMonitor), "1");
  EXPECT_EQ(fieldOf("player", 2, fld::player::kIntensity), "11");
  ASSERT_EQ(rowsOf("rbase"), 1);
  EXPECT_EQ(fieldOf("rbase", 1, fld::rbase::kName), pad("TESTER", 20));
  EXPECT_EQ(fieldOf("rbase", 1, fld::rbase::kRating), "1650");
  EXPECT_EQ(ks::PLRECNO, 2);
}

TEST_F(DialogTest, BrowsePlayerThenEditAndStepStaysAtTheEnds) {
  ks::PlayerRecord p;
  for (const char* n : {"ANNA", "BORIS"}) {
    ks::InitPlayerData(&p);
    std::strcpy(p.name, n);
    ks::AddPlayerRecord();
    ks::WritePlayerRecord(&p);
  }
  startWith(cmBrowsePlayer);
  keys({kbDown, kbEnter});  // row 2 of three: ANNA (row 1 is the first blank row)
  snap();                   // 0
  keys({kbAltN, kbAltN});   // Next, Next: stays on BORIS
  snap();                   // 1
  keys({kbAltP, kbAltP, kbAltP});  // back to row 1
  snap();                   // 2
  keys({kbEsc});            // back to the browser
  keys({kbEsc});            // back to the menu
  finish();
  EXPECT_EQ(snapText(0, 3, 3, 8), "ANNA    ");
  EXPECT_EQ(snapText(1, 3, 3, 8), "BORIS   ");
  EXPECT_EQ(snapText(2, 3, 3, 8), "        ");
  EXPECT_EQ(ks::PLRECNO, 1);
  EXPECT_EQ(ks::TRECNO, 0);
}

TEST_F(DialogTest, GameDialogShowsTheRowNumberStepsAndEnterLeavesWithoutSaving) {
  addArea("GAMES", "games");
  addGames(8);
  startWith(cmGameMaint);
  keys({kbEnter});  // the only area
  keys({kbDown, kbDown, kbDown, kbDown, kbDown, kbDown, kbEnter});  // game 7
  snap();  // 0
  keys({kbAltN});
  snap();  // 1: game 8
  keys({kbAltN});
  snap();  // 2: still 8
  keys({kbAltJ, kbEnter});  // Join marked, then Enter = Menu: nothing saved
  snap();  // 3: back in the game browser
  keys({kbDown, kbEnter, kbAltJ, kbAltS, kbAltY, kbEsc});  // now saved on row 8
  keys({kbEsc});
  finish();
  EXPECT_EQ(snapText(0, 2, 1, 17), "[ Game#       7 ]");
  EXPECT_EQ(snapText(1, 2, 1, 17), "[ Game#       8 ]");
  EXPECT_EQ(snapText(2, 2, 1, 17), "[ Game#       8 ]");
  EXPECT_NE(snapText(0, 0, 1, 80).find("Game Maintenance"), std::string::npos);
  EXPECT_EQ(snapText(3, 2, 1, 1), "\xC9");  // the browser frame
  EXPECT_EQ(fieldOf("games/GAMES", 8, fld::game::kStatus), "J");
  EXPECT_EQ(fieldOf("games/GAMES", 8, fld::game::kGameNumbr), pad("8", 7));  // no member: kept
  EXPECT_EQ(fieldOf("games/GAMES", 7, fld::game::kStatus), "A");
  EXPECT_EQ(ks::GMRECNO, 8);
}

TEST_F(DialogTest, PickingFromAnEmptyGameListSaysSo) {
  addArea("EMPTY", "empty");
  startWith(cmGameMaint);
  keys({kbEnter, kbEnter});  // the area, then Enter on the empty game list
  snap();
  keys({kbEnter, kbEsc});  // the message closed; Esc leaves the game browser
  finish();
  bool said = false;
  for (int y = 0; y < 25; ++y)
    if (snaps.at(0).at(y).find("This area has no games.") != std::string::npos) said = true;
  EXPECT_TRUE(said);
  EXPECT_EQ(ks::TRECNO, 0);
}

TEST_F(DialogTest, BaseStatsAddModeAppendsARowPerConfirmedSave) {
  addArea("STATS", "stats");
  startWith(cmPbaseAdd);
  keys({kbEnter});  // the area
  snap();           // 0
  text("NEWCOMER");
  keys({kbTab});
  text("3");
  keys({kbAltS, kbAltY});
  keys({kbAltN, kbAltP});   // nothing in add mode
  keys({kbAltS, kbAltY});  // a second row
  keys({kbAltS, kbEsc});    // not confirmed: nothing
  keys({kbEnter});          // Enter = Menu
  finish();
  EXPECT_NE(snapText(0, 4, 3, 56).find("Player Area Base Maint"), std::string::npos);
  EXPECT_EQ(snapText(0, 7, 5, 20), std::string(20, ' '));
  ASSERT_EQ(rowsOf("stats/pbase"), 2);
  for (long r = 1; r <= 2; ++r) {
    EXPECT_EQ(fieldOf("stats/pbase", r, fld::pbase::kName), pad("NEWCOMER", 20));
    EXPECT_EQ(fieldOf("stats/pbase", r, fld::pbase::kWins), "3   ");
    EXPECT_EQ(fieldOf("stats/pbase", r, fld::pbase::kLosses), "    ");
  }
}

TEST_F(DialogTest, AreaStatsShowTheNameWithItsBlanksAndSaveItBack) {
  addArea("PS", "ps");
  ks::OpenPstats();
  d4append_blank(ks::psdata);
  f4assign(d4field_j(ks::psdata, fld::pstats::kName), "KASPAROV");
  f4assign(d4field_j(ks::psdata, fld::pstats::kWins), "7");
  d4write(ks::psdata, 1);
  d4close(ks::psdata);
  startWith(cmPstatsMaint);
  keys({kbEnter, kbEnter});  // area, then row 1 of pstats
  snap();
  keys({kbTab});
  text("9");
  keys({kbAltS, kbAltY, kbEsc, kbEsc});
  finish();
  EXPECT_NE(snapText(0, 4, 3, 56).find("Player Area Stats"), std::string::npos);
  // 20 characters with the cursor after them: the line scrolls by one
  EXPECT_EQ(snapText(0, 7, 5, 19), pad("ASPAROV", 19));
  EXPECT_EQ(fieldOf("ps/pstats", 1, fld::pstats::kName), pad("KASPAROV", 20));
  EXPECT_EQ(fieldOf("ps/pstats", 1, fld::pstats::kWins), "9   ");
}

TEST_F(DialogTest, PlayerGameStatusSuspendsThePlayersGames) {
  addArea("GS", "gs");
  addGames(3, "Bob", "ALICE");
  ks::OpenGame();
  f4assign(d4field_j(ks::data, fld::game::kStatus), "C");
  d4go(ks::data, 3);
  f4assign(d4field_j(ks::data, fld::game::kStatus), "C");
  d4write(ks::data, 3);
  d4close(ks::data);
  ks::PlayerRecord p;
  ks::InitPlayerData(&p);
  std::strcpy(p.name, "BOB");
  ks::AddPlayerRecord();
  ks::WritePlayerRecord(&p);
  dos::Date day{1993, 3, 5};
  dos::setToday(&day);

  startWith(cmPlayerGameStatus);
  keys({kbDown, kbEnter});  // BOB is row 2 (row 1 is the first blank row)
  snap();                   // 0
  keys({kbAltS, kbAltU});   // Suspend, Update
  snap();                   // 1: the same name and action again
  keys({kbEnter});          // Enter = Menu
  keys({kbEsc});
  finish();
  EXPECT_NE(snapText(0, 0, 1, 80).find("Player's Game Status"), std::string::npos);
  EXPECT_EQ(snapText(0, 3, 3, 4), "BOB ");
  EXPECT_EQ(snapText(0, 31, 3, 3), "(\x07)");  // Activate
  EXPECT_EQ(snapText(1, 31, 4, 3), "(\x07)");  // Suspend kept
  EXPECT_EQ(fieldOf("gs/GS", 1, fld::game::kStatus), "S");
  EXPECT_EQ(fieldOf("gs/GS", 1, fld::game::kWhiteDate), "03/05/93");
  EXPECT_EQ(fieldOf("gs/GS", 2, fld::game::kStatus), "S");
  EXPECT_EQ(fieldOf("gs/GS", 3, fld::game::kStatus), "C");  // completed games never change
  EXPECT_EQ(fieldOf("gs/GS", 3, fld::game::kWhiteDate), std::string(8, ' '));
}

TEST_F(DialogTest, BbsNameSavedToTheConfigurationFileAndCancelKeepsIt) {
  startWith(cmBBSName);
  snap();  // 0: 30 blanks from the new file
  text("Night Owl BBS");
  keys({kbAltS, kbAltY});
  snap();  // 1: saved, shown again
  text("Other");
  keys({kbAltS, kbEsc});
  snap();  // 2: not confirmed: the saved name again
  keys({kbEnter});  // Enter = Menu
  finish();
  EXPECT_EQ(snapText(0, 7, 5, 22), std::string(22, ' '));
  EXPECT_EQ(snapText(1, 7, 5, 14), "Night Owl BBS ");
  EXPECT_EQ(snapText(2, 7, 5, 14), "Night Owl BBS ");
  EXPECT_STREQ(ks::BBSNAME, "Night Owl BBS");
  std::memset(ks::BBSNAME, 'x', 30);
  EXPECT_FALSE(ks::ConfigFile(0));
  EXPECT_STREQ(ks::BBSNAME, "Night Owl BBS");
}

}  // namespace

namespace {

// Save when kestro.cfg cannot be written: the box says so, and the dialog
// and the program keep the name as it was.
TEST_F(DialogTest, BbsNameNotSavedKeepsTheNameAsItWas) {
  UseScreenReports();
  std::filesystem::remove(home + "/KESTRO.CFG");
  std::filesystem::create_directory(home + "/KESTRO.CFG");
  startWith(cmBBSName);
  text("Night Owl BBS");
  keys({kbAltS, kbAltY});
  snap();  // 0: the message
  keys({kbEsc});
  snap();  // 1: the dialog again
  keys({kbEnter});
  finish();
  std::string box;
  for (const auto& row : snaps.at(0)) box += row + "\n";
  EXPECT_NE(box.find("kestro.cfg cannot be written"), std::string::npos) << box;
  EXPECT_NE(box.find("was not saved"), std::string::npos) << box;
  EXPECT_EQ(snapText(1, 7, 5, 22), std::string(22, ' '));
  EXPECT_EQ(std::string(ks::BBSNAME), std::string(30, ' '));
  EXPECT_TRUE(std::filesystem::is_directory(home + "/KESTRO.CFG"));
}

}  // namespace

// ---- a Save turned down at its question ----------------------------------------
// The game and statistics dialogs show the row as stored again; the player
// dialog keeps what was typed (so does the area dialog, and the BBS name
// dialog shows the saved name: both above). Nothing is written.

namespace {

struct TurnedDown {
  const char* name;
  ushort cmd;
  int x, y, w;  // the first field on the screen
  bool keepsEdit;
  const char* table;
  long rec;
  int field;
  std::string stored;  // that field as stored
};

void PrintTo(const TurnedDown& c, std::ostream* os) { *os << c.name; }

class SaveTurnedDown : public DialogTest, public ::testing::WithParamInterface<TurnedDown> {};

TEST_P(SaveTurnedDown, ShowsTheRowAgainOrKeepsTheEdit) {
  const TurnedDown& c = GetParam();
  addArea("ONE", "one");
  addGames(2);
  ks::OpenPstats();
  d4append_blank(ks::psdata);
  f4assign(d4field_j(ks::psdata, fld::pstats::kName), "KASPAROV");
  d4write(ks::psdata, 1);
  d4close(ks::psdata);
  ks::PlayerRecord p;
  ks::InitPlayerData(&p);
  std::strcpy(p.name, "ANNA");
  ks::AddPlayerRecord();
  ks::WritePlayerRecord(&p);
  ks::PLRECNO = 2;
  const bool browsed = c.cmd != cmPlayerMaint;
  startWith(c.cmd);
  if (browsed) keys({kbEnter, kbEnter});  // the area, then its first row
  snap();  // 0
  text("ZZZ");
  keys({kbAltS, kbEsc});  // Save, the question answered with Cancel
  snap();  // 1
  keys({kbEsc});
  if (browsed) keys({kbEsc});
  finish();
  if (c.keepsEdit)
    EXPECT_EQ(snapText(1, c.x, c.y, 3), "ZZZ");
  else
    EXPECT_EQ(snapText(1, c.x, c.y, c.w), snapText(0, c.x, c.y, c.w));
  EXPECT_EQ(fieldOf(c.table, c.rec, c.field), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, SaveTurnedDown,
    ::testing::Values(
        TurnedDown{"game", cmGameMaint, 3, 3, 8, false, "one/ONE", 1, fld::game::kGameNumbr, pad("1", 7)},
        TurnedDown{"pstats", cmPstatsMaint, 7, 5, 19, false, "one/pstats", 1, fld::pstats::kName, pad("KASPAROV", 20)},
        TurnedDown{"player", cmPlayerMaint, 3, 3, 8, true, "player", 2, fld::player::kName, pad("ANNA", 20)}),
    [](const ::testing::TestParamInfo<TurnedDown>& i) { return std::string(i.param.name); });

}  // namespace

// ---- the door beside us: it writes the same tables while a dialog or a
// browser is on the screen -------------------------------------------------------

namespace {

// The door stand-in, run to its end, at the moment the program reaches it.
void Door(const std::string& args) {
  std::string cmd = std::string(KS_DOOR_STANDIN) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512];
  std::string out;
  while (fgets(buf, sizeof buf, p)) out += buf;
  EXPECT_EQ(pclose(p), 0) << args << ": " << out;
}

void AddPlayers(std::initializer_list<const char*> names) {
  ks::PlayerRecord p;
  for (const char* n : names) {
    ks::InitPlayerData(&p);
    std::strcpy(p.name, n);
    std::strcpy(p.accesses, "5");
    ks::AddPlayerRecord();
    ks::WritePlayerRecord(&p);
  }
}

// The names of the player table in record order, trimmed.
std::vector<std::string> PlayerNames() {
  std::vector<std::string> out;
  for (long r = 1; r <= rowsOf("player"); ++r) {
    std::string n = fieldOf("player", r, fld::player::kName);
    out.push_back(n.substr(0, n.find_last_not_of(' ') + 1));
  }
  return out;
}

bool ReaderAgrees(const std::string& dir, std::string* out) {
  FILE* p = popen(("/usr/bin/python3 -c 'import dbfread' 2>/dev/null && command -v index_dump >/dev/null && "
                   "/usr/bin/python3 " KS_DBFCHECK " check " + dir + " 2>&1 || "
                   "! /usr/bin/python3 -c 'import dbfread' 2>/dev/null")
                      .c_str(),
                  "r");
  char buf[512];
  while (fgets(buf, sizeof buf, p)) *out += buf;
  return pclose(p) == 0;
}

}  // namespace

// Player Addition while the door adds players: before the first Save and
// between two Saves. Each new player goes after the door's rows, the door's
// rows stay as it wrote them.
TEST_F(DialogTest, PlayerAdditionWhileTheDoorAddsPlayers) {
  AddPlayers({"ANN", "BEN"});  // rows 2 and 3 (row 1: the new table's blank row)
  startWith(cmPlayerAdd);
  text("NEWBIE");
  at([] { Door("append PLAYER.DBF 2 DOOR"); });
  keys({kbAltS, kbAltY});
  at([] { Door("append PLAYER.DBF 1 LATE"); });
  keys({kbAltS, kbAltY});
  keys({kbEsc});
  finish();
  EXPECT_EQ(PlayerNames(), (std::vector<std::string>{"", "ANN", "BEN", "DOOR 1", "DOOR 2", "NEWBIE", "LATE 1", "NEWBIE"}));
  EXPECT_EQ(ks::PLRECNO, 8);
  for (long r : {4L, 5L, 7L}) EXPECT_EQ(fieldOf("player", r, fld::player::kDoordesc).substr(0, 4), r == 7 ? "LATE" : "DOOR") << r;
  EXPECT_EQ(fieldOf("player", 7, fld::player::kLastDate), "LATE    ");
  EXPECT_EQ(fieldOf("player", 6, fld::player::kRating), "1500");
  std::string out;
  EXPECT_TRUE(ReaderAgrees(home, &out)) << out;
}

// A row deleted in the browser while the door added players: the door's
// rows stay, and the browser shows them.
TEST_F(DialogTest, BrowserDeleteKeepsWhatTheDoorAdded) {
  AddPlayers({"ANN", "BEN", "CAL"});
  startWith(cmBrowsePlayer);
  keys({kbDown, kbDown});  // BEN
  at([] { Door("append PLAYER.DBF 5 DOOR"); });
  keys({kbDel, pc::key::ofChar('y')});
  snap();  // 0: the browser after the delete
  keys({kbEsc});
  finish();
  EXPECT_EQ(PlayerNames(),
            (std::vector<std::string>{"", "ANN", "CAL", "DOOR 1", "DOOR 2", "DOOR 3", "DOOR 4", "DOOR 5"}));
  for (long r = 4; r <= 8; ++r) EXPECT_EQ(fieldOf("player", r, fld::player::kDoordesc), pad("DOOR", 20)) << r;
  EXPECT_EQ(snapText(0, 3, 9, 6), "DOOR 5");
  std::string out;
  EXPECT_TRUE(ReaderAgrees(home, &out)) << out;
}

// Save on a row the door changed since the dialog showed it: the question,
// whose default shows the row as the door left it; Overwrite writes what
// the dialog holds.
TEST_F(DialogTest, SaveOfARowTheDoorChangedAsks) {
  AddPlayers({"ANN", "BEN"});
  ks::PLRECNO = 3;  // BEN
  startWith(cmPlayerMaint);
  at([] { Door("rewrite PLAYER.DBF 3 7 77"); });  // accesses
  keys({kbAltS, kbAltY});
  snap();  // 0: the question
  keys({kbEnter});  // the default: the new row
  snap();  // 1
  at([] { Door("rewrite PLAYER.DBF 3 8 12/12/99"); });  // last_date
  keys({kbAltS, kbAltY, kbAltO});  // overwrite
  keys({kbEsc});
  finish();
  EXPECT_NE(snapText(0, 0, 7, 80).find("Changed by Another Program"), std::string::npos);
  EXPECT_NE(snapText(0, 0, 9, 80).find("Another program (the door) has changed this row"), std::string::npos);
  EXPECT_EQ(snapText(1, 3, 7, 5), "77   ");  // Accesses, as the door wrote it
  EXPECT_EQ(fieldOf("player", 3, fld::player::kAccesses), "77   ");  // kept: the dialog showed it
  EXPECT_EQ(fieldOf("player", 3, fld::player::kLastDate), "        ");  // overwritten with the dialog's
  EXPECT_EQ(fieldOf("player", 3, fld::player::kName), pad("BEN", 20));
}

// ---- areas on DOS drives ---------------------------------------------------------

namespace {

// Every name below dir, sorted.
std::vector<std::string> TreeOf(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    out.push_back(e.path().lexically_relative(dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// An area whose path is on a drive without a directory here: picking it
// for Game Maintenance shows one message naming its path and how to map
// the drive, and nothing else happens (no browser, nothing made).
TEST_F(DialogTest, AnAreaOnAnUnmappedDriveSaysHowToMapIt) {
  UseScreenReports();
  addArea("BLITZ", "D:\\DOORS\\KS\\BLITZ");
  auto before = TreeOf(home);
  startWith(cmGameMaint);
  keys({kbEnter});  // the only area
  snap();           // 0: the message
  keys({kbEnter});
  snap();           // 1: back on the desktop
  finish();
  std::string shown;
  for (int y = 0; y < 25; ++y) shown += snaps.at(0).at(y) + "\n";
  for (const char* part : {"Area BLITZ is at", "D:\\DOORS\\KS\\BLITZ: drive D: is", "not mapped",
                           "KESTROVA_DRIVES=\"D:=DIR\"", "kssys --drive D:=DIR", "Nothing was", "done in this area."})
    EXPECT_NE(shown.find(part), std::string::npos) << part << "\n" << shown;
  EXPECT_EQ(snapText(1, 0, 3, 80).find("\xC9"), std::string::npos);  // no browser frame
  EXPECT_EQ(TreeOf(home), before);  // not even the lock: nothing was changed
}

// Adding an area with such a path saves its row as typed and makes nothing.
TEST_F(DialogTest, AddingAnAreaOnAnUnmappedDriveSavesItsRowOnly) {
  UseScreenReports();
  startWith(cmAddArea);
  text("BLITZ");
  keys({kbTab, kbTab});
  text("D:\\DOORS\\KS\\BLITZ");
  keys({kbAltS, kbAltY});
  snap();  // 0: the message
  keys({kbEnter, kbEsc});
  finish();
  std::string shown;
  for (int y = 0; y < 25; ++y) shown += snaps.at(0).at(y) + "\n";
  for (const char* part : {"Area BLITZ is at D:\\DOORS\\KS\\BLITZ: drive D: is", "Its row is", "saved; no directory or table was made for it."})
    EXPECT_NE(shown.find(part), std::string::npos) << part << "\n" << shown;
  EXPECT_EQ(fieldOf("ksdoor", 1, fld::door::kDoorPath), pad("D:\\DOORS\\KS\\BLITZ", 60));
  EXPECT_EQ(TreeOf(home), (std::vector<std::string>{"KESTRO.CFG", "KSDOOR.DBF", "KSDOOR.MDX", "KSSYS.LCK"}));
}
