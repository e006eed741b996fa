// The door rewrites the row a dialog shows: the record routines' write
// finds it changed and writes nothing, until the row is read again or the
// operator chose to overwrite it. One table of the five kinds of row.
#include <cstring>
#include <functional>
#include <string>

#include "doorhome.h"

namespace fld = ks::fld;

namespace {

struct Kind {
  const char* name;
  ks::catalogue::Id kind;
  const char* table;   // the data file, from the home directory
  int field;           // a field the dialog shows: what the door rewrites
  std::function<void()> setUp;
  std::function<void()> read;   // reads row 2 into the record
  std::function<std::int16_t()> write;  // writes the record back, with field changed here
  std::function<std::string()> shown;   // the record's field
};

ks::DoorRecord g_door;
ks::PlayerRecord g_player;
ks::StatsRecord g_stats;
ks::GameRecord g_game;

void Rows(void (*open)(), DATA4*& t, const std::vector<std::vector<std::string>>& rows) {
  open();
  for (const auto& r : rows) kstest::AppendRow(t, r);
  d4close(t);
  t = nullptr;
}

void OpenPstats() { ks::OpenPstats(); }
void OpenPbase() { ks::OpenPlayerBase(); }
void OpenGame() { ks::OpenGame(); }
void OpenDoor() { ks::OpenDoor(); }
void OpenPlayer() { ks::OpenPlayer(); }

std::string Trim(std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"door", ks::catalogue::kDoor, "KSDOOR.DBF", fld::door::kDoorDesc,
       [] { Rows(OpenDoor, ks::data, {{"ONE", "first", "one"}, {"TWO", "second", "two"}}); },
       [] { ks::KSRECNO = 2; ks::ReadDoorRecord(&g_door, 0); },
       [] { std::strcpy(g_door.door_desc, "OURS"); return ks::WriteDoorRecord(&g_door); },
       [] { return std::string(g_door.door_desc); }},
      {"player", ks::catalogue::kPlayer, "PLAYER.DBF", fld::player::kLastDate,
       [] { Rows(OpenPlayer, ks::data, {{"ANN"}, {"BEN", "1500", "P", "", "", "", "", "01/01/93"}}); },
       [] { ks::PLRECNO = 3; ks::ReadPlayerRecord(&g_player, 0); },  // row 1 is the blank one of a new table
       [] { std::strcpy(g_player.last_date, "OURS"); return ks::WritePlayerRecord(&g_player); },
       [] { return std::string(g_player.last_date); }},
      {"pstats", ks::catalogue::kPstats, "AREA/PSTATS.DBF", fld::pstats::kWins,
       [] { Rows(OpenPstats, ks::psdata, {{"ANN"}, {"BEN", "", "", "1"}}); },
       [] { ks::PSRECNO = 2; ks::ReadPlayerStats(&g_stats, 0); },
       [] { std::strcpy(g_stats.wins, "OURS"); return ks::WritePlayerStats(&g_stats); },
       [] { return Trim(g_stats.wins); }},
      {"pbase", ks::catalogue::kPbase, "AREA/PBASE.DBF", fld::pbase::kWins,
       [] { Rows(OpenPbase, ks::pbdata, {{"ANN"}, {"BEN", "1"}}); },
       [] { ks::PSRECNO = 2; ks::ReadPlayerBase(&g_stats, 0); },
       [] { std::strcpy(g_stats.wins, "OURS"); return ks::WritePlayerBase(&g_stats); },
       [] { return Trim(g_stats.wins); }},
      {"game", ks::catalogue::kGame, "AREA/AREA.DBF", fld::game::kLastMove,
       [] { Rows(OpenGame, ks::data, {{"1", "ANN"}, {"2", "BEN", "", "ANN", "", "A"}}); },
       [] { ks::GMRECNO = 2; ks::ReadGameRecord(&g_game, 0); },
       [] { std::strcpy(g_game.last_move, "OURS"); return ks::WriteGameRecord(&g_game); },
       [] { return std::string(g_game.last_move); }},
  };
  return kinds;
}

class DoorRows : public kstest::Home, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(DoorRows, AChangedRowIsNotWrittenOverUnasked) {
  const Kind& k = Kinds()[GetParam()];
  kstest::SetArea("AREA", "area");
  k.setUp();
  std::string file = home + "/" + k.table;
  long row = k.kind == ks::catalogue::kPlayer ? 3 : 2;
  auto onDisk = [&] {
    DATA4* d = d4open(&ks::CodeBase, file.c_str());
    std::string s = Trim(kstest::FieldText(d, row, k.field));
    d4close(d);
    return s;
  };

  // Unchanged on disk: written as always, and a second save too.
  k.read();
  EXPECT_EQ(k.write(), ks::kRowWritten);
  EXPECT_EQ(onDisk(), "OURS");
  EXPECT_EQ(k.write(), ks::kRowWritten);

  // The door rewrites the row while the dialog shows it: nothing written.
  k.read();
  kstest::Door("rewrite " + file + " " + std::to_string(row) + " " + std::to_string(k.field) + " DOOR");
  EXPECT_EQ(k.write(), ks::kRowChanged);
  EXPECT_EQ(onDisk(), "DOOR");
  // Shown as it is now: the door's value, and a save from there writes.
  k.read();
  EXPECT_EQ(k.shown().substr(0, 4), "DOOR");
  EXPECT_EQ(k.write(), ks::kRowWritten);
  EXPECT_EQ(onDisk(), "OURS");

  // Overwrite, as the operator may choose.
  k.read();
  kstest::Door("rewrite " + file + " " + std::to_string(row) + " " + std::to_string(k.field) + " DOOR");
  EXPECT_EQ(k.write(), ks::kRowChanged);
  ks::ForgetRowRead(k.kind);
  EXPECT_EQ(k.write(), ks::kRowWritten);
  EXPECT_EQ(onDisk(), "OURS");
}

INSTANTIATE_TEST_SUITE_P(Kinds, DoorRows, ::testing::Range<std::size_t>(0, 5),
                         [](const ::testing::TestParamInfo<std::size_t>& i) {
                           return std::string(Kinds()[i.param].name);
                         });

}  // namespace
