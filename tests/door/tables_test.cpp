// The table catalogue, start-up, the create and open routines, the area
// directory and the field helpers.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/table/fileio.h"
#include "screen/BROWSE.h"
#include "doorhome.h"

namespace fs = std::filesystem;
using kstest::Entries;
using kstest::Exists;

namespace {

class Tables : public kstest::Home {};

struct Layout {
  const char* file;    // relative to home
  const char* header;  // field list as the reader gives it
  int reclen;
};

TEST_F(Tables, FirstStartCreatesNoTableThenDoorEmptyAndPlayerOneBlankRow) {
  // Start-up writes the configuration file only.
  EXPECT_EQ(Entries(home), std::vector<std::string>{"KESTRO.CFG"});

  ks::DoorRecord door;
  ks::ReadDoorRecord(&door, 0);
  EXPECT_TRUE(Exists(home + "/KSDOOR.DBF"));
  EXPECT_TRUE(Exists(home + "/KSDOOR.MDX"));
  EXPECT_EQ(ks::KSRECNO, 0);
  EXPECT_STREQ(door.door_id, "");

  ks::PlayerRecord p;
  ks::ReadPlayerRecord(&p, 0);
  EXPECT_EQ(ks::PLRECNO, 1);
  EXPECT_STREQ(p.name, "");
  ks::OpenPlayer();
  EXPECT_EQ(d4reccount(ks::data), 1);
  d4close(ks::data);
  // No rbase row for the blank name: rbase is created empty by the lookup.
  EXPECT_STREQ(p.base_rating, "    ");

  if (!kstest::ReaderAvailable()) GTEST_SKIP() << "independent reader not installed";
  auto door_rows = kstest::Dump(home + "/KSDOOR.DBF");
  EXPECT_EQ(door_rows.size(), 1u);  // header only
  auto player_rows = kstest::Dump(home + "/PLAYER.DBF");
  ASSERT_EQ(player_rows.size(), 2u);
  EXPECT_EQ(player_rows[1].find_first_not_of(" |"), std::string::npos);
}

// The home tables by value: the same files as the global-writing open
// routines make (a new player table with its one blank row, the same bytes),
// and no global handle or record number written.
TEST_F(Tables, HomeTablesByValueAreMadeAsTheOpenRoutinesMakeThem) {
  ks::PLRECNO = 5;
  for (ks::catalogue::Id id : {ks::catalogue::kDoor, ks::catalogue::kPlayer, ks::catalogue::kRbase}) {
    ks::Handles h = ks::OpenHomeTable(id);
    ASSERT_TRUE(h.data && h.index) << ks::catalogue::Of(id).file;
    EXPECT_TRUE(h.created);
    EXPECT_EQ(d4reccount(h.data), id == ks::catalogue::kPlayer ? 1 : 0);
    d4close(h.data);
    ks::Handles again = ks::OpenHomeTable(id);
    EXPECT_TRUE(again.data && !again.created);
    d4close(again.data);
  }
  EXPECT_EQ(ks::data, nullptr);
  EXPECT_EQ(ks::rdata, nullptr);
  EXPECT_EQ(ks::PLRECNO, 5);
  auto bytes = [](const std::string& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::string dbf = bytes(home + "/PLAYER.DBF"), mdx = bytes(home + "/PLAYER.MDX");
  fs::remove(home + "/PLAYER.DBF");
  fs::remove(home + "/PLAYER.MDX");
  ks::OpenPlayer();
  ks::CloseTable(ks::data, ks::index, ks::field);
  // (The header's date is today's in both.)
  EXPECT_EQ(bytes(home + "/PLAYER.DBF"), dbf);
  EXPECT_EQ(bytes(home + "/PLAYER.MDX").size(), mdx.size());
}

TEST_F(Tables, EveryTableHasItsFieldsWidthsAndTag) {
  kstest::SetArea("CHESS1", "area1");
  ks::OpenDoor();
  d4close(ks::data);
  ks::OpenPlayer();
  d4close(ks::data);
  ks::OpenRatingBase();
  d4close(ks::rdata);
  EXPECT_EQ(ks::OpenGame(), -1);
  d4close(ks::data);
  EXPECT_EQ(ks::OpenGame(), 0);
  d4close(ks::data);
  ks::OpenPstats();
  d4close(ks::psdata);
  ks::OpenPlayerBase();
  d4close(ks::pbdata);
  // tempdata is never made any more; the catalogue still knows its layout
  // (a file an older version left is recognised by it).
  d4close(d4create(&ks::CodeBase, "TEMPDATA.DBF", ks::tempbase, ks::temp_tag));

  const char* player =
      "NAME:20 RATING:4 RATE_CLASS:1 WINS:4 LOSSES:4 DRAWS:4 ACCESSES:5 LAST_DATE:8 "
      "MONITOR:1 FORE_WHITE:1 FORE_BLACK:1 BACK_WHITE:1 BACK_BLACK:1 INTENSITY:2 "
      "BLOCK_WHIT:1 BLOCK_BLAC:1 STATUS:2 DOORID:8 DOORDESC:20";
  const Layout layouts[] = {
      {"KSDOOR.DBF",
       "DOOR_ID:8 DOOR_DESC:20 DOOR_PATH:60 MAX_GAME:7 MAX_ALLOW:2 DEF_MOVES:2 DEF_DAYS:2 "
       "RATE_STYLE:1 ROUNDS:2 TEAM_PLAY:1 TWIT_PATH:60 BULL_PATH:60 FLAGS:30",
       256},
      {"PLAYER.DBF", player, 90},
      {"RBASE.DBF", "NAME:20 RATING:4", 25},
      {"TEMPDATA.DBF", "WNAME:20 BNAME:20 OUTCOME:1 DATETIME:9", 51},
      {"AREA1/CHESS1.DBF",
       "GAME_NUMBR:7 WHITE_NAME:20 WHITE_RATE:4 BLACK_NAME:20 BLACK_RATE:4 STATUS:1 FLAG:1 "
       "WHOMOVES:1 WHITE_DAYS:2 WHITE_MVES:2 WHITE_DATE:8 BLACK_DAYS:2 BLACK_MVES:2 "
       "BLACK_DATE:8 WHITE_HRS:2 WHITE_MIN:2 WHITE_SEC:2 WHITE_CLCK:8 WHITE_STAT:2 "
       "BLACK_HRS:2 BLACK_MIN:2 BLACK_SEC:2 BLACK_CLCK:8 BLACK_STAT:2 MOVE_NUMBR:3 "
       "STATUS_GME:2 RATE_FLAG:2 MSG_WAIT:1 PIECETAKEN:1 CAPTURELST:10 LAST_MOVE:5 "
       "WHITE_RPTS:5 BLACK_RPTS:5",
       149},
      {"AREA1/PSTATS.DBF", player, 90},
      {"AREA1/PBASE.DBF", "NAME:20 WINS:4 LOSSES:4 DRAWS:4", 33},
  };
  for (const Layout& l : layouts) {
    std::string path = home + "/" + l.file;
    ASSERT_TRUE(Exists(path)) << l.file;
    std::string mdx = path.substr(0, path.size() - 3) + "MDX";
    EXPECT_TRUE(Exists(mdx)) << l.file;
    EXPECT_EQ(kstest::RecordLength(path), l.reclen) << l.file;
    if (kstest::ReaderAvailable()) {
      auto rows = kstest::Dump(path);
      ASSERT_FALSE(rows.empty()) << l.file;
      EXPECT_EQ(rows[0], l.header) << l.file;
    }
  }
  // Nothing of the area in the home directory.
  EXPECT_EQ(Entries(home), (std::vector<std::string>{"AREA1", "KESTRO.CFG", "KSDOOR.DBF",
                                                     "KSDOOR.MDX", "PLAYER.DBF", "PLAYER.MDX",
                                                     "RBASE.DBF", "RBASE.MDX", "TEMPDATA.DBF",
                                                     "TEMPDATA.MDX"}));
  if (kstest::ReaderAvailable()) {
    bool ok = false;
    std::string out = kstest::Check(home, &ok);
    EXPECT_TRUE(ok) << out;
  }
}

TEST_F(Tables, AreaDirectoryRelativeAndAbsoluteNameTheSameTables) {
  fs::create_directories(home + "/doors/one");
  kstest::SetArea("ABCDEF", "doors\\one");
  EXPECT_EQ(ks::OpenGame(), -1);
  kstest::AppendRow(ks::data, {"1", "ALICE"});
  d4close(ks::data);
  EXPECT_TRUE(Exists(home + "/doors/one/ABCDEF.DBF"));
  EXPECT_TRUE(Exists(home + "/doors/one/ABCDEF.MDX"));

  std::string abs = home + "/doors/one";
  kstest::SetArea("ABCDEF  ", abs.c_str());  // padded as ReadDoorPath leaves it
  EXPECT_EQ(ks::OpenGame(), 0);
  EXPECT_EQ(d4reccount(ks::data), 1);
  d4close(ks::data);
  // The current directory is the home directory afterwards.
  EXPECT_EQ(fs::current_path().string(), home);
}

// An area's tables opened by value: the area given, not the current one;
// the handles come back, and no global is read or written.
TEST_F(Tables, AnAreaByValueOpensItsOwnTablesAndLeavesTheCurrentAreaAlone) {
  fs::create_directories(home + "/one");
  kstest::SetArea("CURRENT", "current");
  ks::KSRECNO = 7;
  ks::Area area;
  area.row = 2;
  std::snprintf(area.id, sizeof area.id, "%s", "ONE     ");
  std::snprintf(area.dir, sizeof area.dir, "%s", "one");
  for (ks::catalogue::Id id : {ks::catalogue::kGame, ks::catalogue::kPstats, ks::catalogue::kPbase}) {
    ks::Handles h = ks::OpenAreaTable(id, area);
    ASSERT_TRUE(h.data && h.index) << ks::catalogue::Of(id).file;
    EXPECT_TRUE(h.created);
    EXPECT_EQ(h.code, 0);
    d4close(h.data);
    ks::Handles again = ks::OpenAreaTable(id, area);
    EXPECT_TRUE(again.data && !again.created);
    d4close(again.data);
  }
  EXPECT_EQ(Entries(home + "/one"), (std::vector<std::string>{"ONE.DBF", "ONE.MDX", "PBASE.DBF", "PBASE.MDX",
                                                               "PSTATS.DBF", "PSTATS.MDX"}));
  EXPECT_FALSE(Exists(home + "/CURRENT"));
  EXPECT_EQ(ks::KSRECNO, 7);
  EXPECT_STREQ(ks::DOOR_ID, "CURRENT");
  EXPECT_STREQ(ks::DOORPATH, "current");
  EXPECT_EQ(ks::data, nullptr);
  EXPECT_EQ(ks::psdata, nullptr);
  EXPECT_EQ(ks::pbdata, nullptr);

  // A blank identifier names no game table; a DOS drive with no directory
  // here names no directory: nothing opened, nothing made.
  ks::Area blank = area;
  std::snprintf(blank.id, sizeof blank.id, "%s", "   ");
  ks::Handles none = ks::OpenAreaTable(ks::catalogue::kGame, blank);
  EXPECT_EQ(none.data, nullptr);
  EXPECT_EQ(none.code, e4open);
  ks::Area drive = area;
  std::snprintf(drive.dir, sizeof drive.dir, "%s", "Q:\\NOWHERE");
  EXPECT_EQ(ks::OpenAreaTable(ks::catalogue::kPstats, drive).code, e4open);
  EXPECT_EQ(Entries(home), (std::vector<std::string>{"KESTRO.CFG", "one"}));

  // The current area as a value and back.
  ks::Area current = ks::CurrentArea();
  EXPECT_EQ(current.row, 7);
  EXPECT_STREQ(current.id, "CURRENT");
  ks::SetCurrentArea(area);
  EXPECT_EQ(ks::KSRECNO, 2);
  EXPECT_STREQ(ks::DOORPATH, "one");
}

TEST_F(Tables, ExistingNamesAreFoundWhateverTheirCase) {
  fs::create_directories(home + "/Doors/One");
  kstest::SetArea("chess", "DOORS/one");
  ks::OpenPstats();
  kstest::AppendRow(ks::psdata, {"BOB"});
  d4close(ks::psdata);
  // A new table in an existing directory gets upper-case names.
  EXPECT_EQ(Entries(home + "/Doors/One"), (std::vector<std::string>{"PSTATS.DBF", "PSTATS.MDX"}));
  fs::rename(home + "/Doors/One/PSTATS.DBF", home + "/Doors/One/pstats.dbf");
  fs::rename(home + "/Doors/One/PSTATS.MDX", home + "/Doors/One/Pstats.Mdx");
  ks::OpenPstats();
  EXPECT_EQ(d4reccount(ks::psdata), 1);
  d4close(ks::psdata);
  EXPECT_EQ(Entries(home + "/Doors/One"), (std::vector<std::string>{"Pstats.Mdx", "pstats.dbf"}));
}

// Left open by the door's tools: a missing area directory. The open routines
// make it, so the area's tables live in it and never in the home directory.
TEST_F(Tables, MissingAreaDirectoryIsMadeByEveryOpenRoutine) {
  kstest::SetArea("GAMES", "new\\deep\\area");
  ks::OpenPstats();
  d4close(ks::psdata);
  ks::OpenPlayerBase();
  d4close(ks::pbdata);
  EXPECT_EQ(ks::OpenGame(), -1);
  d4close(ks::data);
  EXPECT_EQ(Entries(home + "/NEW/DEEP/AREA"),
            (std::vector<std::string>{"GAMES.DBF", "GAMES.MDX", "PBASE.DBF", "PBASE.MDX",
                                      "PSTATS.DBF", "PSTATS.MDX"}));
  EXPECT_EQ(Entries(home), (std::vector<std::string>{"KESTRO.CFG", "NEW"}));
}

TEST_F(Tables, LongHomeAndAreaPathsDoNotOverflow) {
  // A home directory near the 127 characters CWD holds and a 60-character
  // door path.
  std::string deep = home;
  while (deep.size() + 11 <= 125) deep += "/dddddddddd";
  deep += "/" + std::string(126 - deep.size(), 'e');
  ASSERT_EQ(deep.size(), 127u);
  fs::create_directories(deep);
  fs::current_path(deep);
  ks::InitCodeBase();
  ASSERT_EQ(std::string(ks::CWD), deep);
  std::string path60(60, 'p');
  for (std::size_t i = 9; i < 60; i += 10) path60[i] = '/';
  path60.back() = 'q';
  kstest::SetArea("LONGID12", path60.c_str());
  EXPECT_EQ(ks::OpenGame(), -1);
  d4close(ks::data);
  ks::OpenPstats();
  d4close(ks::psdata);
  std::string dir = deep;
  std::string up = path60;
  for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(Exists(deep + "/" + up + "/LONGID12.DBF"));
  EXPECT_TRUE(Exists(deep + "/" + up + "/PSTATS.DBF"));
}

TEST_F(Tables, BlankOrOddAreaIdentifiers) {
  kstest::SetArea("        ", "a1");
  EXPECT_EQ(ks::OpenGame(), -1);  // a blank id names no table
  EXPECT_EQ(ks::data, nullptr);
  d4close(ks::data);
  ks::CreateGameMaster();
  ks::GameRecord g;
  ks::GMRECNO = 1;
  ks::ReadGameRecord(&g, 0);
  ks::WriteGameRecord(&g);
  EXPECT_FALSE(Exists(home + "/A1"));
  // Characters that cannot be in a file name cannot move the table.
  kstest::SetArea("..\\x/y.", "a1");
  ks::CreateGameMaster();
  EXPECT_EQ(Entries(home + "/A1"), (std::vector<std::string>{"___X_Y_.DBF", "___X_Y_.MDX"}));
}

TEST_F(Tables, DeletedIndexIsRebuiltWithEveryRow) {
  ks::OpenRatingBase();
  kstest::AppendRow(ks::rdata, {"ZED", "1400"});
  kstest::AppendRow(ks::rdata, {"AMY", "1700"});
  kstest::AppendRow(ks::rdata, {"MAX", "2100"});
  d4close(ks::rdata);
  fs::remove(home + "/RBASE.MDX");
  std::unique_ptr<char[]> r(ks::ReadPlayerBaseRating("MAX"));
  EXPECT_STREQ(r.get(), "2100");
  EXPECT_TRUE(Exists(home + "/RBASE.MDX"));
  ks::OpenRatingBase();
  EXPECT_EQ(d4reccount(ks::rdata), 3);
  d4close(ks::rdata);
  if (kstest::ReaderAvailable()) {
    bool ok = false;
    std::string out = kstest::Check(home, &ok);
    EXPECT_TRUE(ok) << out;
  }
}

TEST_F(Tables, CreatingNeverOverwrites) {
  kstest::SetArea("ONE", "one");
  ks::CreateGameMaster();
  ks::CreateStatsMaster();
  ks::OpenGame();
  kstest::AppendRow(ks::data, {"1", "A"});
  d4close(ks::data);
  ks::OpenPstats();
  kstest::AppendRow(ks::psdata, {"A"});
  d4close(ks::psdata);
  ks::CreateGameMaster();
  ks::CreateStatsMaster();
  ks::CreateDoorMaster();
  ks::CreateDoorMaster();
  EXPECT_EQ(ks::OpenGame(), 0);
  EXPECT_EQ(d4reccount(ks::data), 1);
  d4close(ks::data);
  ks::OpenPstats();
  EXPECT_EQ(d4reccount(ks::psdata), 1);
  d4close(ks::psdata);
}

TEST_F(Tables, FieldHelpers) {
  for (int n : {0, 1}) {
    std::unique_ptr<char[]> s(ks::initstring(n));
    EXPECT_STREQ(s.get(), " ");
  }
  std::unique_ptr<char[]> s30(ks::initstring(30));
  EXPECT_EQ(std::string(s30.get()), std::string(30, ' '));

  ks::OpenPlayer();
  kstest::AppendRow(ks::data, {"Alice", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                               "", "", "", "  lead"});
  d4go(ks::data, 2);
  struct Case { int field; const char* want; };
  for (Case c : {Case{ks::fld::player::kName, "Alice"}, Case{ks::fld::player::kRating, ""},
                 Case{ks::fld::player::kDoordesc, "  lead"}}) {
    ks::field = d4field_j(ks::data, c.field);
    std::unique_ptr<char[]> t(ks::SetCbaseData());
    EXPECT_STREQ(t.get(), c.want) << c.field;
  }
  d4close(ks::data);
}

}  // namespace

namespace {

class TablesFailing : public kstest::Home {};

// pstats missing in a directory where nothing can be created: the fatal
// "1", after the report of why, unless a batch run at work takes the
// failure as its own (it then puts its tables back and goes on). (An area
// path that names a file is no longer this case: that pstats cannot be
// used and is reported.)
TEST_F(TablesFailing, PstatsThatCannotBeMadeEndsTheProgramWithStatusOne) {
  kstest::SetArea("X", "area1");
  std::filesystem::create_directory(home + "/AREA1");
  EXPECT_EXIT(
      {
        ks::table::io::FaultPlan plan;
        plan.lockedDir = home + "/AREA1";
        ks::table::io::setFaults(plan);
        // Without the screen: the caller's failure, nothing more.
        ks::OpenPstats();
        if (ks::psdata || ks::CodeBase.error_code == 0) std::exit(3);
        std::fputs("went on\n", stderr);
        // The full-screen program ends there; by value, never.
        ks::InitBrowse();
        ks::Handles h = ks::OpenAreaTable(ks::catalogue::kPstats, ks::CurrentArea());
        if (h.data || h.code == 0) std::exit(4);
        ks::OpenPstats();
      },
      ::testing::ExitedWithCode(1), "cannot create the table: no permission\nwent on\n.*1$");
}

TEST_F(TablesFailing, TablesThatCannotBeMadeLeaveBlankRecordsAndEndBrowses) {
  { std::FILE* f = std::fopen("afile", "w"); std::fclose(f); }
  std::snprintf(ks::CWD, sizeof ks::CWD, "%s/afile", home.c_str());
  ks::PlayerRecord p;
  ks::PLRECNO = 1;
  ks::ReadPlayerRecord(&p, 0);  // no loop, no crash
  EXPECT_STREQ(p.name, "");
  EXPECT_EQ(ks::PLRECNO, 0);
  ks::WritePlayerRecord(&p);
  ks::DoorRecord d;
  ks::ReadDoorRecord(&d, 0);
  EXPECT_EQ(ks::KSRECNO, 0);
  ks::TRECNO = 1;
  ks::BrowsePlayer();
  EXPECT_EQ(ks::TRECNO, 0);
  EXPECT_EQ(Entries(home), (std::vector<std::string>{"KESTRO.CFG", "afile"}));
}

}  // namespace
