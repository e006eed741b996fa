// The door beside us: while a batch run works, the door (ks_door_standin, a
// program of its own) appends rows to the player table and a game table
// and rewrites a game, at chosen moments of the run. Afterwards every row
// it wrote is there as it wrote it, the run said what happened, and the
// independent reader agrees with every table and its index.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "door/REPORT.h"
#include "safety/SNAPSHOT.h"
#include "home.h"
#include "maint/MAINT.h"

namespace {

using kstest::Row;

// The game field the door rewrites: its number for the stand-in, its place
// in a row read by rows().
const std::string kLastMove = std::to_string(ks::fld::game::kLastMove);
constexpr std::size_t kLastMoveAt = ks::fld::game::kLastMove - 1;

std::string Shell(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = ::pclose(p);
  return out;
}

std::string Trim(std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

// A moment of a run: the n-th progress report of a step.
struct Moment {
  const char* step;
  long at;  // 1 = the first progress report of that step
  std::vector<std::string> door;  // stand-in commands (TABLE is a path from the home directory)
};

// The run's messages, and the door at its moments.
class DoorListener : public ks::report::Listener {
 public:
  std::function<void(const std::vector<std::string>&)> door;
  std::vector<Moment> moments;
  std::vector<std::string> errors;

  void step(const char* text) override {
    step_ = text;
    count_ = 0;
  }
  void stepDone() override {}
  void progress(long, long) override {
    ++count_;
    for (const Moment& m : moments)
      if (step_ == m.step && count_ == m.at) door(m.door);
  }
  void notice(const char* text) override { errors.push_back(text); }
  void error(int code, const char* file, const char* what) override {
    errors.push_back(std::to_string(code) + " " + (file ? file : "") + " | " + (what ? what : ""));
  }
  std::string all() const {
    std::string s;
    for (const std::string& e : errors) s += e + "\n";
    return s;
  }

 private:
  std::string step_;
  long count_ = 0;
};

class DoorBeside : public kstest::HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    if (HasFatalFailure()) return;
    previous_ = ks::report::setListener(&listener_);
    listener_.door = [this](const std::vector<std::string>& cmds) {
      for (const std::string& c : cmds) {
        int st = 0;
        std::string out = Shell(std::string(KS_DOOR_STANDIN) + " " + c, &st);
        EXPECT_EQ(st, 0) << c << ": " << out;
      }
    };
    // Two rated areas with completed games between four players.
    addArea("ONE", "one", "R");
    addArea("TWO", "two", "R");
    const char* names[] = {"ANN", "BEN", "CAL", "DOT"};
    for (const char* n : names) addPlayer(n);
    for (int i = 0; i < 6; ++i) {
      addGame("ONE", "one", names[i % 4], names[(i + 1) % 4], "C", i % 2 ? "1" : "3");
      addGame("TWO", "two", names[(i + 2) % 4], names[i % 4], "C", "2");
    }
    addGame("ONE", "one", "ANN", "DOT", "A", "0");
  }
  void TearDown() override {
    ks::report::setListener(previous_);
    HomeTest::TearDown();
  }

  std::string table(const char* rel) { return real(rel); }
  // The rows of rel whose first field begins with prefix.
  std::vector<Row> rowsNamed(const std::string& rel, const std::string& prefix) {
    std::vector<Row> out;
    for (const Row& r : rows(rel))
      if (r[0].rfind(prefix, 0) == 0 || r[1].rfind(prefix, 0) == 0) out.push_back(r);
    return out;
  }
  void readerAgrees() {
    int st = 0;
    Shell("/usr/bin/python3 -c 'import dbfread' && command -v index_dump", &st);
    if (st != 0) return;  // the independent reader is not installed
    std::string out = Shell("/usr/bin/python3 " + std::string(KS_DBFCHECK) + " check " + home_, &st);
    EXPECT_EQ(st, 0) << out;
  }
  std::vector<std::string> backups() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(home_ + "/" + ks::snapshot::kFolder, ec))
      out.push_back(e.path().filename().string());
    return out;
  }

  DoorListener listener_;
  ks::report::Listener* previous_ = nullptr;
};

// A door row of the player table as the stand-in wrote it: its name, and
// every field the recalculation does not write in any row (last_date and
// the screen settings, fields 8 to 16) "DOOR" cut to their widths.
void IsTheDoorsPlayer(const Row& r, const std::string& name) {
  EXPECT_EQ(Trim(r[0]), name);
  EXPECT_EQ(r[7], "DOOR    ");
  for (int j = 8; j <= 12; ++j) EXPECT_EQ(r[static_cast<std::size_t>(j)], "D") << name << " field " << j + 1;
  EXPECT_EQ(r[13], "DO");
  EXPECT_EQ(r[14], "D");
  EXPECT_EQ(r[15], "D");
}

// The recalculation with the door at work: in each case every row the door
// appended is there (once, as it wrote it), the game it rewrote keeps what
// it wrote, and the run names the player table as changed meanwhile and
// keeps the tables from before it.
TEST_F(DoorBeside, Recalculation) {
  const std::string player = "PLAYER.DBF";
  struct Case {
    const char* name;
    std::vector<Moment> moments;
  };
  const std::vector<Case> cases = {
      // The players read and held: the door's go before ours are written.
      {"while the players are reset", {{"Resetting original Ratings", 1, {"append PLAYER.DBF 3 DOOR"}}}},
      // Between two opens of the player table, and a game rewritten while
      // the area statistics read the games.
      {"while the areas are counted",
       {{"Recalculating Area Stats", 1,
         {"append PLAYER.DBF 2 DOOR", "append one/ONE.DBF 2 DOOR", "rewrite one/ONE.DBF 7 " + kLastMove + " e2e4"}}}},
      // While every rating is written.
      {"while the ratings are written",
       {{"Calculating All Ratings", 1, {"append PLAYER.DBF 4 DOOR", "rewrite two/TWO.DBF 1 " + kLastMove + " d7d5"}}}},
  };
  long added = 0;  // the door's players so far
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Row> gamesOne = rows("one/ONE.DBF"), gamesTwo = rows("two/TWO.DBF");
    listener_.errors.clear();
    listener_.moments.clear();
    for (Moment m : c.moments) {
      for (std::string& cmd : m.door) {
        std::size_t sp = cmd.find(' ');
        std::size_t sp2 = cmd.find(' ', sp + 1);
        cmd = cmd.substr(0, sp + 1) + table(cmd.substr(sp + 1, sp2 - sp - 1).c_str()) + cmd.substr(sp2);
      }
      listener_.moments.push_back(m);
    }
    ASSERT_EQ(ks::RatingCalculations(), 0) << listener_.all();

    // Every player the door added, once, as it wrote it.
    for (const Moment& m : c.moments)
      for (const std::string& cmd : m.door)
        if (cmd.find("PLAYER.DBF") != std::string::npos) added += std::atol(cmd.c_str() + cmd.rfind(' ', cmd.size() - 6));
    std::vector<Row> door = rowsNamed(player, "DOOR ");
    EXPECT_EQ(static_cast<long>(door.size()), added);
    for (const Row& r : door) IsTheDoorsPlayer(r, Trim(r[0]));
    // The games: the tables the run only reads are the door's alone.
    std::vector<Row> nowOne = rows("one/ONE.DBF"), nowTwo = rows("two/TWO.DBF");
    if (std::string(c.name) == "while the areas are counted") {
      ASSERT_EQ(nowOne.size(), gamesOne.size() + 2);
      EXPECT_EQ(Trim(nowOne[6][kLastMoveAt]), "e2e4");
      gamesOne[6][kLastMoveAt] = nowOne[6][kLastMoveAt];
      EXPECT_EQ(std::vector<Row>(nowOne.begin(), nowOne.begin() + static_cast<long>(gamesOne.size())), gamesOne);
      EXPECT_EQ(Trim(nowOne.back()[0]), "DOOR 2");
    } else if (std::string(c.name) == "while the ratings are written") {
      EXPECT_EQ(Trim(nowTwo[0][kLastMoveAt]), "d7d5");
    }
    // Said at the end: the player table changed meanwhile, and where the
    // tables from before the run are.
    std::string said = listener_.all();
    EXPECT_NE(said.find("PLAYER.DBF was changed by another program while the recalculation worked"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(ks::snapshot::kFolder), std::string::npos) << said;
    EXPECT_FALSE(backups().empty());
    readerAgrees();
  }
  EXPECT_EQ(added, 3 + 2 + 4);
}

// The pairings write the game numbers into the rows: a game the door adds
// meanwhile stops them; nothing of them is written, and the door's game is
// there as the door wrote it. A rewrite of a game does not stop them.
TEST_F(DoorBeside, Pairings) {
  std::filesystem::create_directories(real("one"));
  std::ofstream(real("one") + "/PAIR.TXT") << "EVE\nFAY\nGUS\n";
  std::vector<Row> games = rows("one/ONE.DBF");
  std::string gameTable = table("one/ONE.DBF");

  ks::KSRECNO = 1;
  ks::ReadDoorPath();
  listener_.moments = {{"The pairings are being prepared...", 2, {"append " + gameTable + " 1 DOOR"}}};
  ks::PairingsResult r;
  EXPECT_LT(ks::CreatePairings(&r), 0);
  EXPECT_EQ(r.outcome, ks::PairingsResult::kFailed);
  std::vector<Row> now = rows("one/ONE.DBF");
  ASSERT_EQ(now.size(), games.size() + 1) << "the table as before, with the door's game";
  EXPECT_EQ(std::vector<Row>(now.begin(), now.end() - 1), games);
  EXPECT_EQ(Trim(now.back()[0]), "DOOR 1");
  std::string said = listener_.all();
  EXPECT_NE(said.find("ONE.DBF | another program added 1 row; the 6 new rows were not written"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("The pairing run stopped there. ONE/ONE.DBF was not put back: another program wrote to it "
                      "while the run worked"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Nothing of the run is in it."), std::string::npos) << said;
  EXPECT_TRUE(backups().empty()) << "nothing of the run to go back from";
  readerAgrees();

  // Again, with the door rewriting a game meanwhile: the six games follow
  // the door's, numbered by their rows, and the rewrite stays.
  listener_.errors.clear();
  listener_.moments = {{"The pairings are being prepared...", 2, {"rewrite " + gameTable + " 2 " + kLastMove + " c2c4"}}};
  ks::KSRECNO = 1;
  ks::ReadDoorPath();
  EXPECT_EQ(ks::CreatePairings(&r), 0) << listener_.all();
  now = rows("one/ONE.DBF");
  ASSERT_EQ(now.size(), games.size() + 1 + 6);
  EXPECT_EQ(Trim(now[1][kLastMoveAt]), "c2c4");
  for (std::size_t i = games.size() + 1; i < now.size(); ++i)
    EXPECT_EQ(std::stol(now[i][0]), static_cast<long>(i + 1)) << "game number = row number";
  EXPECT_NE(listener_.all().find("ONE.DBF was changed by another program while the pairing run worked"),
            std::string::npos)
      << listener_.all();
  readerAgrees();
}

}  // namespace
