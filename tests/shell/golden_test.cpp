// Golden screens of the program: the About box, each menu, each dialog, the
// confirmation, the browser on each table and the delete question, reached
// with the operator's keys on a small fixed home and compared cell by cell
// (characters and attributes) with the pictures in golden/.
//
// To rewrite the pictures on purpose, after checking the new screens:
//   KS_GOLDEN_UPDATE=1 ctest --test-dir build -R GoldenScreens
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "door/DBASERTN.h"
#include "golden_screen.h"
#include "platform/dos/dos.h"
#include "screen/BROWSE.h"
#include "door/OPTIONS.h"
#include "shell_fixture.h"

namespace fld = ks::fld;

namespace {

struct Picture {
  const char* name;            // golden/<name>.screen, and the test's name
  std::vector<ushort> reach;   // from the start, with the About box up
  std::vector<ushort> leave;   // back to the desktop afterwards
  const char* door = nullptr;  // then the door stand-in does this ...
  std::vector<ushort> then = {};  // ... and these keys follow
};

void PrintTo(const Picture& p, std::ostream* os) { *os << p.name; }

const ushort kN = pc::key::ofChar('n');
const std::vector<ushort> kEscapes = {kbEsc, kbEsc, kbEsc, kbEsc};

// The operator's keys: Alt-A, Alt-P, Alt-M and Alt-U open the menus (Up on
// a menu's first item wraps to its last), Alt-B, Alt-G, Alt-S and Alt-E start
// their items, Enter picks the highlighted item or row.
const Picture kPictures[] = {
    {"about", {}, {kbEnter}},
    {"menu_area", {kbEnter, kbAltA}, kEscapes},
    {"menu_players", {kbEnter, kbAltP}, kEscapes},
    {"menu_maintenance", {kbEnter, kbAltM}, kEscapes},
    {"menu_utility", {kbEnter, kbAltU}, kEscapes},
    {"area_add", {kbEnter, kbAltA, kbDown, kbEnter}, kEscapes},
    {"area_maint", {kbEnter, kbAltA, kbEnter}, kEscapes},
    {"confirm_save", {kbEnter, kbAltA, kbEnter, kbAltS}, kEscapes},
    {"player_add", {kbEnter, kbAltP, kbDown, kbEnter}, kEscapes},
    {"player_maint", {kbEnter, kbAltP, kbEnter}, kEscapes},
    {"game", {kbEnter, kbAltG, kbEnter, kbDown, kbEnter}, kEscapes},
    {"pstats", {kbEnter, kbAltS, kbEnter, kbDown, kbEnter}, kEscapes},
    {"pbase_add", {kbEnter, kbAltP, kbUp, kbUp, kbEnter, kbEnter}, kEscapes},
    {"pbase_maint", {kbEnter, kbAltP, kbUp, kbEnter, kbEnter, kbEnter}, kEscapes},
    {"player_game_status",
     {kbEnter, kbAltA, kbDown, kbDown, kbDown, kbDown, kbEnter, kbDown, kbDown, kbEnter},
     kEscapes},
    {"bbs_name", {kbEnter, kbAltE}, kEscapes},
    {"browse_door", {kbEnter, kbAltB, kbDown}, kEscapes},
    {"browse_player", {kbEnter, kbAltP, kbDown, kbDown, kbEnter, kbDown}, kEscapes},
    {"browse_game", {kbEnter, kbAltG, kbEnter, kbDown}, kEscapes},
    {"browse_pstats", {kbEnter, kbAltS, kbEnter}, kEscapes},
    {"browse_pbase", {kbEnter, kbAltP, kbUp, kbEnter, kbEnter, kbDown}, kEscapes},
    {"delete_question", {kbEnter, kbAltB, kbDown, kbDel}, {kN, kbEsc, kbEsc}},
    // The door changed the row the player dialog shows, then Save.
    {"row_changed", {kbEnter, kbAltP, kbEnter}, {kbEnter, kbEsc, kbEsc, kbEsc}, "rewrite PLAYER.DBF 2 7 122",
     {kbAltS, kbAltY}},
};

class GoldenScreens : public ShellTest, public ::testing::WithParamInterface<Picture> {
 public:
  void SetUp() override {
    ShellTest::SetUp();
    dos::Date day{1994, 6, 17};
    dos::setToday(&day);
    // Each picture from the program's start: no browse has ended yet (the
    // next browse opens where the last one ended, of whatever table).
    ks::CURRECNO = 0;
    ks::curbrow = 0;
    ks::TRECNO = 0;
    ks::GMRECNO = 0;
    ks::PSRECNO = 0;
    ks::InitBrowse();
    ks::InitCodeBase();
    buildHome();
  }

  // Two areas (the first with games and statistics), three players, a BBS
  // name: the same rows for every picture.
  void buildHome() {
    addArea("CHESS", "Open Chess Ladder", "chess", "500", "5", "10", "14", "chess\\twit.lst",
            "chess\\bulletin.txt", 0, 1, 0, 1);
    addArea("BLITZ", "Blitz Tournament", "blitz", "50", "2", "40", "3", "", "", 2, 0, 1, 0);

    addPlayer("ALICE WALKER", "1712", "1650", 3, "14", "9", "3", "121", "06/01/94", "CHESS",
              "Open Chess Ladder");
    addPlayer("BORIS KOVAC", "2031", "1900", 1, "40", "12", "8", "377", "06/15/94", "CHESS",
              "Open Chess Ladder");
    addPlayer("CARLA MENDES", "1500", "1500", 7, "2", "3", "0", "9", "05/30/94", "BLITZ",
              "Blitz Tournament");

    ks::KSRECNO = 1;
    ks::ReadDoorPath();
    addGame("1", "ALICE WALKER", "1712", "BORIS KOVAC", "2031", 0, 1, 0, "12", "Nf3", "06/14/94");
    addGame("2", "BORIS KOVAC", "2031", "CARLA MENDES", "1500", 1, 0, 3, "41", "Qxf7", "06/02/94");
    addGame("3", "CARLA MENDES", "1500", "ALICE WALKER", "1712", 2, 0, 0, "1", "", "06/16/94");
    addStats("ALICE WALKER", "3", "1", "1");
    addStats("BORIS KOVAC", "5", "2", "0");
    addBase("ALICE WALKER", "11", "8", "2");
    addBase("BORIS KOVAC", "35", "10", "8");

    std::strcpy(ks::BBSNAME, "The Knight's Tour BBS");
    ASSERT_FALSE(ks::ConfigFile(1));
    ks::KSRECNO = 1;
    ks::PLRECNO = 2;  // row 1 is the blank row the new player table got
  }

  void addArea(const char* id, const char* desc, const char* path, const char* maxGame,
               const char* maxAllow, const char* moves, const char* days, const char* twit,
               const char* bull, unsigned style, unsigned suspend, unsigned computer,
               unsigned team) {
    ks::DoorRecord r;
    ks::InitDoorData(&r);
    std::strcpy(r.door_id, id);
    std::strcpy(r.door_desc, desc);
    std::strcpy(r.door_path, path);
    std::strcpy(r.max_game, maxGame);
    std::strcpy(r.max_allow, maxAllow);
    std::strcpy(r.def_moves, moves);
    std::strcpy(r.def_days, days);
    std::strcpy(r.twit_path, twit);
    std::strcpy(r.bull_path, bull);
    r.rate_style = static_cast<std::uint16_t>(style);
    r.suspend_activity = static_cast<std::uint16_t>(suspend);
    r.computer_play = static_cast<std::uint16_t>(computer);
    r.team_play = static_cast<std::uint16_t>(team);
    ks::AddDoorRecord();
    ks::WriteDoorRecord(&r);
    ks::CreateGameMaster();
    ks::CreateStatsMaster();
  }

  void addPlayer(const char* name, const char* rating, const char* base, unsigned klass,
                 const char* wins, const char* losses, const char* draws, const char* accesses,
                 const char* date, const char* doorid, const char* doordesc) {
    ks::PlayerRecord p;
    ks::InitPlayerData(&p);
    std::strcpy(p.name, name);
    std::strcpy(p.rating, rating);
    std::strcpy(p.base_rating, base);
    p.rate_class = static_cast<std::uint16_t>(klass);
    std::strcpy(p.wins, wins);
    std::strcpy(p.losses, losses);
    std::strcpy(p.draws, draws);
    std::strcpy(p.accesses, accesses);
    std::strcpy(p.last_date, date);
    std::strcpy(p.status, "A");
    std::strcpy(p.doorid, doorid);
    std::strcpy(p.doordesc, doordesc);
    ks::AddPlayerRecord();
    ks::WritePlayerRecord(&p);
  }

  // A game of the current area: its number, the sides, the disposition
  // (0 A .. 4 S), who moves, the game status code, the move, the date.
  void addGame(const char* number, const char* white, const char* wrate, const char* black,
               const char* brate, unsigned status, unsigned whomoves, unsigned gme,
               const char* move, const char* last, const char* date) {
    ks::OpenGame();
    d4append_blank(ks::data);
    f4assign(d4field_j(ks::data, fld::game::kGameNumbr), number);
    d4write(ks::data, d4recno(ks::data));
    ks::GMRECNO = static_cast<std::int32_t>(d4reccount(ks::data));
    d4close(ks::data);
    ks::GameRecord g{};
    std::strcpy(g.white_name, white);
    std::strcpy(g.white_rate, wrate);
    std::strcpy(g.black_name, black);
    std::strcpy(g.black_rate, brate);
    g.status = static_cast<std::uint16_t>(status);
    g.whomoves = static_cast<std::uint16_t>(whomoves);
    g.status_gme = static_cast<std::uint16_t>(gme);
    g.white_stat = 1;
    std::strcpy(g.move_numbr, move);
    std::strcpy(g.last_move, last);
    std::strcpy(g.white_date, date);
    std::strcpy(g.white_clck, "10:15:00");
    std::strcpy(g.white_hrs, "2");
    std::strcpy(g.white_min, "30");
    std::strcpy(g.white_sec, "0");
    std::strcpy(g.black_date, date);
    std::strcpy(g.black_clck, "21:40:00");
    std::strcpy(g.black_hrs, "1");
    std::strcpy(g.black_min, "5");
    std::strcpy(g.black_sec, "45");
    ks::WriteGameRecord(&g);
  }

  void addStats(const char* name, const char* w, const char* l, const char* d) {
    ks::OpenPstats();
    d4append_blank(ks::psdata);
    ks::PSRECNO = static_cast<std::int32_t>(d4reccount(ks::psdata));
    d4close(ks::psdata);
    ks::StatsRecord s{};
    std::strcpy(s.name, name);
    std::strcpy(s.wins, w);
    std::strcpy(s.losses, l);
    std::strcpy(s.draws, d);
    ks::WritePlayerStats(&s);
  }

  void addBase(const char* name, const char* w, const char* l, const char* d) {
    ks::AddPlayerBaseRecord();
    ks::StatsRecord s{};
    std::strcpy(s.name, name);
    std::strcpy(s.wins, w);
    std::strcpy(s.losses, l);
    std::strcpy(s.draws, d);
    ks::WritePlayerBase(&s);
  }
};

TEST_P(GoldenScreens, MatchTheirPicture) {
  const Picture& s = GetParam();
  start();
  app->probe = false;
  at([this] { app->idle(); });  // the clock and the free-memory figure
  for (ushort k : s.reach) hd->pushKey(k);
  if (s.door)
    at([&] {
      std::string cmd = std::string(KS_DOOR_STANDIN) + " " + s.door + " >/dev/null";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    });
  for (ushort k : s.then) hd->pushKey(k);
  bool shot = false;
  at([&] {
    shot = true;
    EXPECT_TRUE(golden::matchesGolden(std::string(KS_GOLDEN_DIR) + "/" + s.name + ".screen",
                                      golden::capture()));
  });
  for (ushort k : s.leave) hd->pushKey(k);
  keys({kbAltX});
  app->run();
  EXPECT_TRUE(shot);
}

INSTANTIATE_TEST_SUITE_P(Program, GoldenScreens, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<Picture>& i) { return std::string(i.param.name); });

}  // namespace
