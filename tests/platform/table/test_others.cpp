// Another program (the door, played by ks_door_standin) writes a table
// while it is open here: its rows are never written over, the rows
// appended here follow them, a table whose numbers were used stops instead,
// and the index written at the close holds every row.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "helpers.h"

using tt::TableTest;

namespace {

const FIELD4INFO kFields[] = {{"name", 'C', 20, 0}, {"note", 'C', 10, 0}, {nullptr, 0, 0, 0}};
const TAG4INFO kTag[] = {{"player", "name", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};

class OthersTest : public TableTest {
 protected:
  // PLAYER.DBF with its index and n rows "MINE 1".."MINE n".
  void make(int n) {
    DATA4* d = d4create(&cb, "PLAYER", kFields, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(i4create(d, "PLAYER", kTag), nullptr);
    for (int i = 1; i <= n; ++i) append(d, "MINE " + std::to_string(i));
    ASSERT_EQ(d4close(d), 0);
  }
  static void append(DATA4* d, const std::string& name) {
    ASSERT_EQ(d4append_blank(d), 0);
    f4assign(d4field_j(d, 1), name.c_str());
    f4assign(d4field_j(d, 2), "here");
    ASSERT_EQ(d4write(d, d4recno(d)), 0);
  }
  DATA4* open() {
    DATA4* d = d4open(&cb, "PLAYER");
    EXPECT_NE(d, nullptr);
    EXPECT_NE(i4open(d, "PLAYER"), nullptr);
    return d;
  }
  // The door stand-in, run to its end: its output (the rows it wrote).
  static std::string door(const std::string& args) {
    auto [rc, out] = tt::run(std::string(KS_DOOR_STANDIN) + " " + args);
    EXPECT_EQ(rc, 0) << out;
    return out;
  }
  // The names of the rows, in record order, as a fresh open reads them.
  std::vector<std::string> names() {
    DATA4* d = open();
    std::vector<std::string> out;
    for (long r = 1; r <= d4reccount(d); ++r) {
      d4go(d, r);
      std::string n = f4str(d4field_j(d, 1));
      out.push_back(n.substr(0, n.find_last_not_of(' ') + 1));
    }
    d4close(d);
    return out;
  }
  // The index as the next open finds it: current (nothing reported), every
  // row's key.
  void indexHoldsEveryRow() {
    tt::reports().clear();
    DATA4* d = open();
    EXPECT_TRUE(tt::reports().empty()) << tt::reports().front().what;
    ks::table::Table* t = ks::table::tableOf(d);
    EXPECT_TRUE(tt::sameEntries(tt::walkIndex(t->mdx()), tt::expectedFromRows(d, 1)));
    d4close(d);
    if (tt::havePeers()) {
      std::vector<tt::KeyLine> peer = tt::peerKeys("PLAYER.MDX", "PLAYER");
      DATA4* again = open();
      EXPECT_TRUE(tt::sameEntries(peer, tt::expectedFromRows(again, 1)));
      d4close(again);
    }
  }
};

std::vector<std::string> Seq(const std::string& text, int from, int to) {
  std::vector<std::string> v;
  for (int i = from; i <= to; ++i) v.push_back(text + " " + std::to_string(i));
  return v;
}

std::vector<std::string> Cat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// Rows appended here and held, the door appends, then the flush: the
// door's rows keep their numbers, ours follow, the position follows ours.
TEST_F(OthersTest, AppendsOfAnotherProgramAreKeptAndOursFollowThem) {
  make(3);
  DATA4* d = open();
  append(d, "OURS 1");
  append(d, "OURS 2");
  EXPECT_EQ(d4recno(d), 5);
  EXPECT_EQ(door("append PLAYER.DBF 4 DOOR"), "4\n5\n6\n7\n");
  ASSERT_EQ(d4flush(d), 0);
  EXPECT_EQ(d4reccount(d), 9);
  EXPECT_EQ(d4recno(d), 9);  // "OURS 2", where it is now
  EXPECT_EQ(std::string(f4str(d4field_j(d, 1))).substr(0, 6), "OURS 2");
  // Seeks see every row at once, the door's too.
  EXPECT_EQ(d4seek(d, "DOOR 3"), 0);
  EXPECT_EQ(d4recno(d), 6);
  // More of both after the flush.
  append(d, "OURS 3");
  door("append PLAYER.DBF 1 LATE");
  ASSERT_EQ(d4close(d), 0);
  EXPECT_EQ(names(), Cat(Cat(Cat(Cat(Seq("MINE", 1, 3), Seq("DOOR", 1, 4)), Seq("OURS", 1, 2)), {"LATE 1"}),
                         {"OURS 3"}));
  indexHoldsEveryRow();
}

// Each way another program can change the file under what is held here.
TEST_F(OthersTest, ChangesUnderWhatIsHeld) {
  struct Case {
    const char* name;
    bool fixed;             // d4fixed_recno
    const char* door;       // what the stand-in does meanwhile ("" : a raw count edit below)
    int closeRc;
    std::vector<std::string> rows;  // afterwards
  };
  const std::vector<Case> cases = {
      // The numbers of the rows appended here were used: nothing of ours.
      {"fixed numbers", true, "append PLAYER.DBF 2 DOOR", e4changed, Cat(Seq("MINE", 1, 3), Seq("DOOR", 1, 2))},
      // Without appends meanwhile, fixed numbers write as always.
      {"fixed, no appends", true, "rewrite PLAYER.DBF 1 2 DOOR", 0, Cat(Seq("MINE", 1, 3), Seq("OURS", 1, 2))},
      // A rewrite of another row: both changes stay.
      {"rewrite", false, "rewrite PLAYER.DBF 2 2 DOOR", 0, Cat(Seq("MINE", 1, 3), Seq("OURS", 1, 2))},
      // Replaced by a new file (a pack or zap of the door's): nothing of ours.
      {"replaced", false, "zap PLAYER.DBF 1 1", e4changed, Seq("MINE", 2, 3)},
      // Made shorter in place (the count on disk lowered): nothing of ours.
      {"shorter", false, "", e4changed, Seq("MINE", 1, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("PLAYER.DBF");
    std::filesystem::remove("PLAYER.MDX");
    make(3);
    DATA4* d = open();
    d4fixed_recno(d, c.fixed);
    append(d, "OURS 1");
    append(d, "OURS 2");
    if (*c.door) {
      door(c.door);
    } else {
      std::string f = tt::fileText("PLAYER.DBF");
      f[4] = 2;  // the count, low byte first
      tt::putText("PLAYER.DBF", f);
    }
    tt::reports().clear();
    EXPECT_EQ(d4close(d), c.closeRc);
    if (c.closeRc) {
      ASSERT_EQ(tt::reports().size(), 1u);
      EXPECT_EQ(tt::reports()[0].code, e4changed);
      EXPECT_NE(tt::reports()[0].file.find("PLAYER.DBF"), std::string::npos);
    }
    EXPECT_EQ(names(), c.rows);
    if (std::string(c.name) == "rewrite") {
      DATA4* r = open();
      d4go(r, 2);
      EXPECT_EQ(std::string(f4str(d4field_j(r, 2))), "DOOR      ");
      d4close(r);
    }
    if (*c.door) indexHoldsEveryRow();
  }
}

// A pack (and a zap) copies the rows as they are on disk, with those the
// door appended while the table was open here.
TEST_F(OthersTest, PackAndZapKeepTheRowsOfAnotherProgram) {
  make(4);
  DATA4* d = open();
  d4go(d, 2);
  d4delete(d);
  door("append PLAYER.DBF 2 DOOR");
  ASSERT_EQ(d4pack(d), 0);
  ASSERT_EQ(d4close(d), 0);
  EXPECT_EQ(names(), Cat(std::vector<std::string>{"MINE 1", "MINE 3", "MINE 4"}, Seq("DOOR", 1, 2)));
  indexHoldsEveryRow();

  d = open();
  door("append PLAYER.DBF 1 LATE");
  ASSERT_EQ(d4zap(d, 1, 1), 0);
  EXPECT_EQ(d4reccount(d), 5);
  ASSERT_EQ(d4close(d), 0);
  EXPECT_EQ(names(), Cat(Cat(std::vector<std::string>{"MINE 3", "MINE 4"}, Seq("DOOR", 1, 2)), {"LATE 1"}));
  indexHoldsEveryRow();
}

// Watching: what became of a file is known after its table was closed.
TEST_F(OthersTest, WatchTellsWhoWroteAFile) {
  make(2);
  ASSERT_EQ(d4watch("PLAYER"), 0);
  EXPECT_EQ(d4watch_state("PLAYER"), 0);
  DATA4* d = open();
  append(d, "OURS 1");
  ASSERT_EQ(d4close(d), 0);
  EXPECT_EQ(d4watch_state("PLAYER"), t4written);
  // Opened and closed again without a change: still only ours.
  d4close(open());
  EXPECT_EQ(d4watch_state("PLAYER"), t4written);
  door("rewrite PLAYER.DBF 1 2 DOOR");
  EXPECT_EQ(d4watch_state("PLAYER"), t4written | t4foreign);
  d4watch_end();
  EXPECT_EQ(d4watch_state("PLAYER"), 0);
  // A pack of our own (a new file at the name) is ours.
  ASSERT_EQ(d4watch("PLAYER"), 0);
  d = open();
  d4go(d, 1);
  d4delete(d);
  ASSERT_EQ(d4pack(d), 0);
  ASSERT_EQ(d4close(d), 0);
  EXPECT_EQ(d4watch_state("PLAYER"), t4written);
  EXPECT_EQ(d4watch("NOTHERE"), e4open);
}

// The door appends a row just before each file operation of a change here
// in turn (the seam runs it at that moment): the rows of both are there
// afterwards, whatever the moment, and the index holds every row.
TEST_F(OthersTest, TheDoorAppendsBeforeEveryOperationInTurn) {
  struct Change {
    const char* name;
    std::vector<std::string> rows;  // afterwards
    void (*run)(DATA4* d);
  };
  const Change changes[] = {
      // A row rewritten in place: the header's count is the door's.
      {"rewrite",
       {"MINE 1", "OURS", "MINE 3", "DOOR 1"},
       [](DATA4* d) {
         d4go(d, 2);
         f4assign(d4field_j(d, 1), "OURS");
         d4write(d, 2);
       }},
      // A pack: the copy takes the door's row whenever it came.
      {"pack",
       {"MINE 1", "MINE 3", "DOOR 1"},
       [](DATA4* d) {
         d4go(d, 2);
         d4delete(d);
         d4pack(d);
       }},
  };
  for (const Change& c : changes) {
    // How many operations the change makes.
    std::filesystem::remove("PLAYER.DBF");
    std::filesystem::remove("PLAYER.MDX");
    make(3);
    ks::table::io::setFaults(ks::table::io::FaultPlan{});
    DATA4* d = open();
    c.run(d);
    d4close(d);
    long ops = ks::table::io::mutatingOps();
    ASSERT_GT(ops, 0);
    for (long n = 1; n <= ops; ++n) {
      SCOPED_TRACE(std::string(c.name) + ", the door before operation " + std::to_string(n));
      std::filesystem::remove("PLAYER.DBF");
      std::filesystem::remove("PLAYER.MDX");
      for (const auto& e : std::filesystem::directory_iterator("."))
        if (isKeptName(e.path().filename().c_str())) std::filesystem::remove(e.path());
      make(3);
      ks::table::io::FaultPlan plan;
      plan.beforeAt = n;
      plan.before = [] { door("append PLAYER.DBF 1 DOOR"); };
      ks::table::io::setFaults(plan);
      d = open();
      c.run(d);
      EXPECT_EQ(d4close(d), 0);
      ks::table::io::clearFaults();
      tt::reports().clear();
      EXPECT_EQ(names(), c.rows);
      EXPECT_TRUE(tt::reports().empty()) << tt::reports().front().what;  // no rows past the count
      indexHoldsEveryRow();
    }
  }
}

// The door rewrites a row (a key, in the table and in its index) just
// before each file operation of an append here in turn: whatever the
// moment, the index written here holds every row as it is (the door's
// change is not written over by the blocks held here), and the next open
// in this process, which trusts a state this program noted as in step,
// finds it so.
TEST_F(OthersTest, TheDoorRewritesBeforeEveryOperationOfAnAppend) {
  auto change = [](DATA4* d) { append(d, "OURS"); };
  std::filesystem::remove("PLAYER.DBF");
  std::filesystem::remove("PLAYER.MDX");
  make(3);
  ks::table::io::setFaults(ks::table::io::FaultPlan{});
  DATA4* d = open();
  change(d);
  d4close(d);
  long ops = ks::table::io::mutatingOps();
  ASSERT_GT(ops, 0);
  for (long n = 1; n <= ops; ++n) {
    SCOPED_TRACE("the door before operation " + std::to_string(n));
    std::filesystem::remove("PLAYER.DBF");
    std::filesystem::remove("PLAYER.MDX");
    make(3);
    ks::table::io::FaultPlan plan;
    plan.beforeAt = n;
    plan.before = [] { door("rewrite PLAYER.DBF 2 1 DOOR"); };
    ks::table::io::setFaults(plan);
    d = open();
    change(d);
    EXPECT_EQ(d4close(d), 0);
    ks::table::io::clearFaults();
    EXPECT_EQ(names(), (std::vector<std::string>{"MINE 1", "DOOR", "MINE 3", "OURS"}));
    DATA4* again = open();
    ks::table::Table* t = ks::table::tableOf(again);
    EXPECT_TRUE(tt::sameEntries(tt::walkIndex(t->mdx()), tt::expectedFromRows(again, 1)));
    d4close(again);
  }
}
