// Another program (the door, played by ks_door_standin or by a child that
// holds the table open) writes a table while it is open here: its rows are
// never written over, the rows appended here follow them, a table whose
// numbers were used stops instead, the index written at the close holds
// every row; tables are changed in place under locks the door honours, so
// a door that holds them open goes on writing into them.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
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
  // change, on a fresh PLAYER of three rows, with the door's command run
  // just before its file operation n, for every n the change makes in
  // turn; check(the close's result) after each.
  void atEveryOperation(const std::function<void(DATA4*)>& change, const std::string& doorCommand,
                        const std::function<void(int rc)>& check) {
    atEveryOperation(change, std::function<void()>([&] { door(doorCommand); }), check);
  }
  // The same with the door's turn as a function.
  void atEveryOperation(const std::function<void(DATA4*)>& change, const std::function<void()>& doorTurn,
                        const std::function<void(int rc)>& check) {
    fresh();
    ks::table::io::setFaults(ks::table::io::FaultPlan{});
    DATA4* d = open();
    change(d);
    d4close(d);
    long ops = ks::table::io::mutatingOps();
    ASSERT_GT(ops, 0);
    for (long n = 1; n <= ops; ++n) {
      SCOPED_TRACE("the door before operation " + std::to_string(n));
      fresh();
      ks::table::io::FaultPlan plan;
      plan.beforeAt = n;
      plan.before = doorTurn;
      ks::table::io::setFaults(plan);
      d = open();
      change(d);
      tt::reports().clear();
      int rc = d4close(d);
      ks::table::io::clearFaults();
      check(rc);
    }
  }
  // PLAYER of three rows, and nothing else of it (no kept names).
  void fresh() {
    for (const auto& e : std::filesystem::directory_iterator("."))
      if (e.path().filename().string().rfind("PLAYER.", 0) == 0) std::filesystem::remove(e.path());
    make(3);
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
      // A row removed by the door (a zap, in place): nothing of ours.
      {"zapped", false, "zap PLAYER.DBF 1 1", e4changed, Seq("MINE", 2, 3)},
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
  atEveryOperation([](DATA4* d) { append(d, "OURS"); }, "rewrite PLAYER.DBF 2 1 DOOR", [&](int rc) {
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"MINE 1", "DOOR", "MINE 3", "OURS"}));
    DATA4* again = open();
    ks::table::Table* t = ks::table::tableOf(again);
    EXPECT_TRUE(tt::sameEntries(tt::walkIndex(t->mdx()), tt::expectedFromRows(again, 1)));
    d4close(again);
  });
}

namespace {

// A door that holds PLAYER open in a process of its own for its whole
// session, with a multi-user library's habits: for each change it locks
// the table, reads it again, appends, unlocks. Told what to do through a
// pipe; says what it did ("ok RECNO" or "fail CODE") through another.
class SessionDoor {
 public:
  SessionDoor() {
    int to[2], from[2];
    EXPECT_EQ(::pipe(to), 0);
    EXPECT_EQ(::pipe(from), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(to[1]);
      ::close(from[0]);
      serve(to[0], from[1]);
      ::_exit(0);
    }
    ::close(to[0]);
    ::close(from[1]);
    out_ = to[1];
    in_ = from[0];
    EXPECT_EQ(answer(), "open");
  }
  ~SessionDoor() {
    ::close(out_);
    ::close(in_);
    int st;
    ::waitpid(pid_, &st, 0);
  }
  // Appends a row named name; "ok RECNO" or "fail CODE".
  std::string append(const std::string& name) {
    std::string line = name + "\n";
    EXPECT_EQ(::write(out_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    return answer();
  }
  // The door's next line.
  std::string answer() {
    std::string a;
    char c;
    while (::read(in_, &c, 1) == 1 && c != '\n') a += c;
    return a;
  }

 private:
  static void say(int fd, const std::string& s) {
    std::string line = s + "\n";
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(1);
  }
  static void serve(int in, int out) {
    CODE4 cb;
    d4init(&cb);
    cb.auto_open = 0;
    DATA4* d = d4open(&cb, "PLAYER");
    if (!d || !i4open(d, "PLAYER")) ::_exit(1);
    say(out, "open");
    std::string name;
    char c;
    while (::read(in, &c, 1) == 1) {
      if (c != '\n') {
        name += c;
        continue;
      }
      int rc = d4lock(d);
      if (rc == 0) rc = d4append_blank(d);
      if (rc == 0) {
        f4assign(d4field_j(d, 1), name.c_str());
        f4assign(d4field_j(d, 2), "door");
        rc = d4write(d, d4recno(d));
      }
      long rec = d4recno(d);
      int un = d4unlock(d);
      say(out, rc || un ? "fail " + std::to_string(rc ? rc : un) : "ok " + std::to_string(rec));
      name.clear();
    }
    d4close(d);
  }
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
};

std::uint64_t InodeOf(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

}  // namespace

// A door holding the table open for its session while this program packs
// it, replaces its rows, rebuilds its index and finds its index damaged
// (and rebuilds it): every change is made in the same files, so each row
// the door appends after it is in the table and its index. (Before, each
// of these put new files at the names and the door went on writing into
// the unlinked old ones.)
TEST_F(OthersTest, ADoorHoldingTheTableOpenGoesOnWritingIntoIt) {
  make(6);
  const std::uint64_t dbf = InodeOf("PLAYER.DBF"), mdx = InodeOf("PLAYER.MDX");
  SessionDoor door;
  std::vector<std::string> want = Seq("MINE", 1, 6);
  struct Change {
    const char* name;
    void (*run)(DATA4* d);
  };
  const Change changes[] = {
      {"pack",
       [](DATA4* d) {
         d4go(d, 2);
         d4delete(d);
         ASSERT_EQ(d4pack(d), 0);
       }},
      {"zap", [](DATA4* d) { ASSERT_EQ(d4zap(d, 1, 1), 0); }},
      {"replace_rows",
       [](DATA4* d) {
         std::vector<char> rows;
         for (long r = 1; r <= d4reccount(d); ++r) {
           d4go(d, r);
           rows.insert(rows.end(), d4record(d), d4record(d) + d4record_width(d));
         }
         ASSERT_EQ(d4replace_rows(d, rows.data(), d4reccount(d)), 0);
       }},
      {"reindex", [](DATA4* d) { ASSERT_EQ(i4reindex(i4open(d, "PLAYER")), 0); }},
  };
  int n = 0;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    DATA4* d = open();
    c.run(d);
    ASSERT_EQ(d4close(d), 0);
    if (std::string(c.name) == "pack") want.erase(want.begin() + 1);
    if (std::string(c.name) == "zap") want.erase(want.begin());
    std::string name = "DOOR " + std::to_string(++n);
    EXPECT_EQ(door.append(name), "ok " + std::to_string(want.size() + 1));
    want.push_back(name);
    EXPECT_EQ(names(), want);
    indexHoldsEveryRow();
    EXPECT_EQ(InodeOf("PLAYER.DBF"), dbf);
    EXPECT_EQ(InodeOf("PLAYER.MDX"), mdx);
  }
  // A damaged index: a copy of its bytes kept aside, the index rebuilt in
  // its own file.
  {
    std::string b = tt::fileText("PLAYER.MDX");
    b[0] = 3;
    tt::putText("PLAYER.MDX", b);
    tt::reports().clear();
    DATA4* d = d4open(&cb, "PLAYER");
    ASSERT_NE(i4open_build(d, "PLAYER", kTag), nullptr);
    ASSERT_EQ(d4close(d), 0);
    ASSERT_EQ(tt::reports().size(), 1u);
    EXPECT_NE(tt::reports()[0].what.find("rebuilt, old kept as .BAD"), std::string::npos) << tt::reports()[0].what;
    EXPECT_EQ(tt::fileText("PLAYER.MDX.BAD"), b);
    EXPECT_EQ(InodeOf("PLAYER.MDX"), mdx);
    EXPECT_EQ(door.append("DOOR LAST"), "ok " + std::to_string(want.size() + 1));
    want.push_back("DOOR LAST");
    EXPECT_EQ(names(), want);
    indexHoldsEveryRow();
  }
}

// Whole-file locks: a change waits for another program's lock, and when
// that is held longer than the wait, nothing is written and the library
// says so; two handles of one table in this program never wait for each
// other.
TEST_F(OthersTest, ChangesWaitForTheDoorsLockAndNeverForThisProgramsOwn) {
  make(2);
  std::string before = tt::fileText("PLAYER.DBF");
  // A door's library locks (a traditional fcntl lock of the whole file).
  tt::LockHolder door("PLAYER.DBF", F_WRLCK, 0, 0);
  ASSERT_TRUE(door.held);
  d4lock_wait(0.2);
  DATA4* d = open();
  append(d, "OURS 1");
  tt::reports().clear();
  EXPECT_EQ(d4close(d), e4locked);
  ASSERT_EQ(tt::reports().size(), 1u);
  EXPECT_EQ(tt::reports()[0].code, e4locked);
  EXPECT_EQ(tt::reports()[0].what, "the door is writing PLAYER.DBF; nothing was done, try again");
  EXPECT_EQ(tt::fileText("PLAYER.DBF"), before);
  d = open();
  EXPECT_EQ(d4lock(d), e4locked);
  d4close(d);
  // The door lets go while this program waits: the change is made.
  d4lock_wait(30);
  d = open();
  append(d, "OURS 2");
  std::thread letGo([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    door.let();
  });
  EXPECT_EQ(d4close(d), 0);
  letGo.join();
  EXPECT_EQ(names(), Cat(Seq("MINE", 1, 2), {"OURS 2"}));
  // Two handles here: one holds the locks, the other changes the table at
  // once (no wait at all).
  d4lock_wait(0);
  DATA4* a = open();
  ASSERT_EQ(d4lock(a), 0);
  DATA4* b = open();
  append(b, "OURS 3");
  EXPECT_EQ(d4close(b), 0);
  EXPECT_EQ(d4reccount(a), 3);  // read again at the next lock or flush
  EXPECT_EQ(d4unlock(a), 0);
  EXPECT_EQ(d4close(a), 0);
  EXPECT_EQ(ks::table::io::locksHeld(), 0u);
  d4lock_wait(5);
  EXPECT_EQ(names(), Cat(Seq("MINE", 1, 2), {"OURS 2", "OURS 3"}));
}

// A row changed here while the door changes another field of it: both
// changes are in the row (the flush writes only the fields changed here
// over the row as it is on disk). Before, the door's field was put back.
// A row whose key the door changed (and this program did not) is another
// row now, as a pack leaves it: nothing is written over it.
TEST_F(OthersTest, TheDoorsFieldOfARowChangedHereStays) {
  make(3);
  DATA4* d = open();
  d4go(d, 2);
  f4assign(d4field_j(d, 1), "OURS");
  ASSERT_EQ(d4write(d, 2), 0);
  door("rewrite PLAYER.DBF 2 2 door");
  ASSERT_EQ(d4close(d), 0);
  d = open();
  d4go(d, 2);
  EXPECT_EQ(std::string(f4str(d4field_j(d, 1))), "OURS                ");
  EXPECT_EQ(std::string(f4str(d4field_j(d, 2))), "door      ");
  d4close(d);
  indexHoldsEveryRow();

  d = open();
  d4go(d, 3);
  f4assign(d4field_j(d, 2), "ours");
  ASSERT_EQ(d4write(d, 3), 0);
  door("rewrite PLAYER.DBF 3 1 MOVED");
  tt::reports().clear();
  EXPECT_EQ(d4close(d), e4changed);
  ASSERT_EQ(tt::reports().size(), 1u);
  EXPECT_EQ(tt::reports()[0].what, "row 3 was moved by another program; nothing written");
  EXPECT_EQ(names(), (std::vector<std::string>{"MINE 1", "OURS", "MOVED"}));
  d = open();
  d4go(d, 3);
  EXPECT_EQ(std::string(f4str(d4field_j(d, 2))), "here      ");
  d4close(d);
}

// A handle that changed nothing writes nothing when it closes, its index
// included, whatever the door did meanwhile (the door keeps its index
// current: its keys stay as it wrote them).
TEST_F(OthersTest, AHandleThatChangedNothingWritesNothing) {
  make(3);
  DATA4* d = open();
  d4go(d, 2);
  door("append PLAYER.DBF 2 DOOR");
  d4refresh(d);  // as a browser reads again
  EXPECT_EQ(d4reccount(d), 5);
  std::string dbf = tt::fileText("PLAYER.DBF"), mdx = tt::fileText("PLAYER.MDX");
  struct stat before, after;
  ASSERT_EQ(::stat("PLAYER.MDX", &before), 0);
  ASSERT_EQ(d4close(d), 0);
  ASSERT_EQ(::stat("PLAYER.MDX", &after), 0);
  EXPECT_EQ(tt::fileText("PLAYER.DBF"), dbf);
  EXPECT_EQ(tt::fileText("PLAYER.MDX"), mdx);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  indexHoldsEveryRow();
}

// An index that lacks only the keys of the last rows (a program appended
// them and has not added their keys yet, or keeps no .MDX) is built again
// without a copy kept aside: it is not damage. One that is damaged is
// kept as a copy.
TEST_F(OthersTest, AnIndexThatOnlyLacksTheLastRowsIsNotKeptAsDamage) {
  make(3);
  std::string mdx = tt::fileText("PLAYER.MDX");
  door("append PLAYER.DBF 2 DOOR");
  tt::putText("PLAYER.MDX", mdx);  // the index as it was before the door's rows
  tt::reports().clear();
  DATA4* d = d4open(&cb, "PLAYER");
  ASSERT_NE(i4open_build(d, "PLAYER", kTag), nullptr);
  ASSERT_EQ(tt::reports().size(), 1u);
  EXPECT_EQ(tt::reports()[0].what, "index lacked the keys of 2 rows added since: rebuilt");
  d4close(d);
  EXPECT_FALSE(std::filesystem::exists("PLAYER.MDX.BAD"));
  indexHoldsEveryRow();
}

// Rows the caller read, changed and handed back whole (d4replace_rows, as
// the recalculation writes its tables): a row the door appended after the
// caller read the table stays, after the caller's rows, and keeps its key.
TEST_F(OthersTest, ReplacedRowsKeepTheDoorsRowsAddedSinceTheyWereRead) {
  make(3);
  DATA4* d = open();
  std::vector<char> rows;
  for (long r = 1; r <= 3; ++r) {
    d4go(d, r);
    rows.insert(rows.end(), d4record(d), d4record(d) + d4record_width(d));
  }
  rows[1] = 'X';  // the first name changed: "XINE 1"
  door("append PLAYER.DBF 1 DOOR");
  ASSERT_EQ(d4replace_rows(d, rows.data(), 3), 0);
  ASSERT_EQ(d4close(d), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"XINE 1", "MINE 2", "MINE 3", "DOOR 1"}));
  indexHoldsEveryRow();
}

// Game numbers are the rows' numbers (d4fixed_recno): the door appends a
// row of its own before each file operation of such an append here in
// turn. Whatever the moment, no number is given twice: either the new rows
// are where their numbers say (the door's after them), or the close fails
// (e4changed, reported) and none of them is in the table, the door's row
// where it put it.
TEST_F(OthersTest, NumberedRowsNeverShareANumberWithTheDoorsWhateverTheMoment) {
  auto change = [](DATA4* d) {
    d4fixed_recno(d, 1);
    for (int i = 0; i < 2; ++i) {
      long number = d4reccount(d) + 1;
      ASSERT_EQ(d4append_blank(d), 0);
      f4assign(d4field_j(d, 1), ("OURS " + std::to_string(number)).c_str());
      ASSERT_EQ(d4write(d, number), 0);
    }
  };
  atEveryOperation(change, "append PLAYER.DBF 1 DOOR", [&](int rc) {
    std::vector<std::string> now = names();
    if (rc == 0) {
      // Each of ours at the number it wrote; the door's row after them.
      EXPECT_EQ(now, (std::vector<std::string>{"MINE 1", "MINE 2", "MINE 3", "OURS 4", "OURS 5", "DOOR 1"}));
    } else {
      EXPECT_EQ(rc, e4changed);
      ASSERT_FALSE(tt::reports().empty());
      EXPECT_EQ(tt::reports().back().code, e4changed);
      EXPECT_EQ(now, Cat(Seq("MINE", 1, 3), {"DOOR 1"}));
    }
    indexHoldsEveryRow();
  });
}

// A rewrite that takes in the door's rows and cannot write them fails, and
// says so (it never goes on as if they had been written).
TEST_F(OthersTest, RowsOfTheDoorThatCannotBeWrittenFailTheRewriteLoudly) {
  make(4);
  // How many operations the pack makes with the door's row to take in.
  auto pack = [](DATA4* d) {
    d4go(d, 2);
    d4delete(d);
    return d4pack(d);
  };
  for (long n = 2;; ++n) {
    SCOPED_TRACE("a failed write at operation " + std::to_string(n));
    ASSERT_LT(n, 30);
    std::filesystem::remove("PLAYER.DBF");
    std::filesystem::remove("PLAYER.MDX");
    make(4);
    ks::table::io::FaultPlan plan(n);
    plan.beforeAt = 1;
    plan.before = [] { door("append PLAYER.DBF 1 DOOR"); };
    ks::table::io::setFaults(plan);
    DATA4* d = open();
    tt::reports().clear();
    int rc = pack(d);
    ks::table::io::clearFaults();
    d4close(d);
    if (rc == 0) break;  // every write was done before the planned failure
    EXPECT_EQ(rc, e4write);
    ASSERT_FALSE(tt::reports().empty());
    EXPECT_EQ(tt::reports().front().code, e4write);
  }
}

// A door that does not lock can find the place of a numbered row clear
// just before the row goes out, and write its own there just after the
// count: the rows are looked at again at the close, before the index names
// them. The door's row stays (counted, once its count came or when it is
// the last); of ours, nothing is left for a row of the run.
TEST_F(OthersTest, NumberedRowsWrittenOverJustAfterTheirCountAreTakenBack) {
  struct Case {
    const char* what;
    bool doorRow;      // the door's row lands over ours (else ours went over it)
    bool doorCounted;  // the door's count came before the close
    std::vector<std::string> live;  // the rows not marked deleted, after the close
  };
  const Case cases[] = {
      {"the door's count came", true, true, {"MINE 1", "MINE 2", "MINE 3", "DOOR 1"}},
      {"the door's count still to come", true, false, {"MINE 1", "MINE 2", "MINE 3", "DOOR 1"}},
      {"the door's count over a row of ours", false, true, {"MINE 1", "MINE 2", "MINE 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    DATA4* d = open();
    d4fixed_recno(d, 2);
    for (int i = 0; i < 2; ++i) {
      long number = d4reccount(d) + 1;
      ASSERT_EQ(d4append_blank(d), 0);
      f4assign(d4field_j(d, 1), ("OURS " + std::to_string(number)).c_str());
      ASSERT_EQ(d4write(d, number), 0);
    }
    // The door's row at 4, on its way before ours went out, lands just after
    // our count (5).
    bool landed = false;
    ks::table::io::FaultPlan plan;
    plan.after = [&] {
      std::fstream f("PLAYER.DBF", std::ios::in | std::ios::out | std::ios::binary);
      unsigned char h[12];
      f.read(reinterpret_cast<char*>(h), sizeof h);
      if (landed || h[4] != 5) return;
      landed = true;
      long head = h[8] | h[9] << 8, len = h[10] | h[11] << 8;
      std::string row = " " + std::string("DOOR 1").append(14, ' ') + std::string("door").append(6, ' ');
      ASSERT_EQ(static_cast<long>(row.size()), len);
      if (c.doorRow) {
        f.seekp(head + 3 * len);
        f.write(row.data(), len);
      }
      if (c.doorCounted) {
        unsigned char n[4] = {4, 0, 0, 0};
        f.seekp(4);
        f.write(reinterpret_cast<char*>(n), 4);
      }
    };
    ks::table::io::setFaults(plan);
    tt::reports().clear();
    EXPECT_EQ(d4close(d), e4changed);
    ks::table::io::clearFaults();
    EXPECT_TRUE(landed);
    ASSERT_FALSE(tt::reports().empty());
    EXPECT_EQ(tt::reports().back().code, e4changed);
    DATA4* again = open();
    std::vector<std::string> live;
    for (long r = 1; r <= d4reccount(again); ++r) {
      d4go(again, r);
      std::string n = f4str(d4field_j(again, 1));
      if (!d4deleted(again)) live.push_back(n.substr(0, n.find_last_not_of(' ') + 1));
    }
    d4close(again);
    EXPECT_EQ(live, c.live);
    indexHoldsEveryRow();
  }
}

// A pack moves every row after a removed one: a door that does not lock may
// change such a row at its old place after the pack read it. Its change
// follows the row to its new place, whatever the moment (or, when it comes
// after the row's old place is gone, the door is refused and writes
// nothing).
TEST_F(OthersTest, TheDoorsChangeOfARowAPackMovesFollowsTheRow) {
  bool wrote = false;
  auto change = [](DATA4* d) {
    d4go(d, 1);
    d4delete(d);
    ASSERT_EQ(d4pack(d), 0);
  };
  auto doorTurn = [&] { wrote = tt::run(std::string(KS_DOOR_STANDIN) + " rewrite PLAYER.DBF 3 2 DOOR").first == 0; };
  atEveryOperation(change, doorTurn, [&](int rc) {
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"MINE 2", "MINE 3"}));
    DATA4* again = open();
    d4go(again, 2);
    std::string note = f4str(d4field_j(again, 2));
    d4close(again);
    if (wrote) {
      EXPECT_EQ(note.substr(0, 4), "DOOR");
    }
    wrote = false;
    indexHoldsEveryRow();
  });
}

namespace {

// A row of PLAYER as another program writes it.
std::string DoorRow(const std::string& name, const std::string& note) {
  return " " + name + std::string(20 - name.size(), ' ') + note + std::string(10 - note.size(), ' ');
}

// The header of PLAYER as it is on disk: count, header and row length,
// the file's size.
struct OnDisk {
  long count = 0, head = 0, len = 0, size = 0;
};
OnDisk Header() {
  std::ifstream f("PLAYER.DBF", std::ios::binary);
  unsigned char h[12] = {};
  f.read(reinterpret_cast<char*>(h), sizeof h);
  f.seekg(0, std::ios::end);
  return OnDisk{h[4] | h[5] << 8, h[8] | h[9] << 8, h[10] | h[11] << 8, static_cast<long>(f.tellg())};
}

void WriteAt(long at, const std::string& bytes) {
  std::fstream f("PLAYER.DBF", std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(at);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// A door that does not lock writes a row it read before a delete at the
// place the row had then, just after the delete moved the next row there:
// the look again after the delete takes the door's row to where its row is
// now and writes back the row it went over (nothing doubled, nothing lost).
// And a door's append begun before the delete, at the count it read then,
// leaves a copy of a moved row between the new rows and its own: marked
// deleted, the door's row kept at its number.
TEST_F(OthersTest, ADoorsLateWriteAfterADeleteIsLookedAtAgain) {
  for (bool append : {false, true}) {
    SCOPED_TRACE(append ? "an append at the old count" : "a row written at its old place");
    fresh();
    DATA4* d = open();
    bool landed = false;
    ks::table::io::FaultPlan plan;
    plan.after = [&] {
      if (landed) return;
      OnDisk h = Header();
      if (h.len != 31 || h.size < h.head + 2 * h.len) return;
      std::ifstream f("PLAYER.DBF", std::ios::binary);
      std::string second(31, '\0');
      f.seekg(h.head + h.len);
      f.read(second.data(), 31);
      if (second.compare(1, 6, "MINE 3") != 0) return;  // the rows moved
      if (!append) {
        landed = true;
        WriteAt(h.head + h.len, DoorRow("MINE 2", "DOOR"));
      } else if (h.count == 2 && h.size > h.head + 2 * h.len + 1) {  // counted, not yet cut
        landed = true;
        WriteAt(h.head + 3 * h.len, DoorRow("DOOR 1", "door") + "\x1a");
        WriteAt(4, std::string("\x04\0\0\0", 4));
      }
    };
    ks::table::io::setFaults(plan);
    EXPECT_EQ(d4zap(d, 1, 1), 0);
    ks::table::io::clearFaults();
    EXPECT_TRUE(landed);
    ASSERT_EQ(d4close(d), 0);
    DATA4* again = open();
    std::vector<std::string> live;
    for (long r = 1; r <= d4reccount(again); ++r) {
      d4go(again, r);
      std::string n = f4str(d4field_j(again, 1)), note = f4str(d4field_j(again, 2));
      if (!d4deleted(again)) live.push_back(n.substr(0, n.find_last_not_of(' ') + 1) + "/" + note.substr(0, 4));
    }
    d4close(again);
    if (append) {
      EXPECT_EQ(live, (std::vector<std::string>{"MINE 2/here", "MINE 3/here", "DOOR 1/door"}));
    } else {
      EXPECT_EQ(live, (std::vector<std::string>{"MINE 2/DOOR", "MINE 3/here"}));
    }
    indexHoldsEveryRow();
  }
}
