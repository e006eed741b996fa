// Snapshots (the copies a batch run puts back), the file-system seam's copy,
// and the run guard's way out when the program ends while a run is at work.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/REPORT.h"
#include "safety/RUNGUARD.h"
#include "safety/SNAPSHOT.h"
#include "files.h"
#include "platform/pc/display.h"
#include "platform/pc/headless.h"
#include "platform/pc/keys.h"
#include "platform/table/fileio.h"
#include "platform/table/inspect.h"
#include "screen/BROWSE.h"
#include "doorhome.h"

namespace fs = std::filesystem;
namespace io = ks::table::io;
namespace snap = ks::snapshot;

namespace fld = ks::fld;

namespace {

using kstest::ReadAll;
using kstest::WriteAll;

// Reports go nowhere while it lives (a notice would wait for a key).
class Quietly : public ks::report::Listener {
 public:
  Quietly() : was_(ks::report::setListener(this)) {}
  ~Quietly() override { ks::report::setListener(was_); }
  void step(const char*) override {}
  void stepDone() override {}
  void notice(const char*) override {}
  void error(int, const char*, const char*) override {}

 private:
  ks::report::Listener* was_;
};

// A run of operation over the player table, which it writes.
ks::guard::Plan PlayerRun(const char* operation, const char* title) {
  ks::guard::Plan plan;
  plan.operation = operation;
  plan.title = title;
  plan.home = {{ks::catalogue::kPlayer, ks::guard::Use::Write}};
  return plan;
}

class Snapshots : public kstest::Home {
 protected:
  // A player table of n rows, written by the program's own routines.
  void Players(int n) {
    ks::OpenPlayer();
    for (int i = 1; i < n; ++i) kstest::AppendRow(ks::data, {"PLAYER " + std::to_string(i)});
    d4close(ks::data);
  }
  std::string p(const std::string& rel) const { return home + "/" + rel; }
  bool NoTemps() const {
    for (auto& e : fs::recursive_directory_iterator(home))
      if (snap::IsPutBackTempName(e.path().filename().string()) ||
          ks::table::io::isTemporaryName(e.path().filename().string()))
        return false;
    return true;
  }
};

TEST_F(Snapshots, CopiesAreManifestedAndPutBackWhole) {
  Players(5);
  fs::create_directories(p("AREA1"));
  WriteAll(p("AREA1/PSTATS.DBF"), "old bytes");
  const std::string player = ReadAll(p("PLAYER.DBF"));
  {
    snap::Snapshot s;
    ASSERT_EQ(s.begin(home, "recalc"), 0);
    ASSERT_EQ(s.addCopy(p("PLAYER.DBF")), 0);
    ASSERT_EQ(s.addCopy(p("AREA1/PSTATS.DBF")), 0);
    s.addAbsent(p("AREA2/PSTATS.DBF"));
    s.addDir(p("AREA2"));
    ASSERT_EQ(s.seal(), 0);
    s.release();  // as a killed run leaves it: marked, nobody holding it
  }
  std::vector<snap::Info> all = snap::List(home);
  ASSERT_EQ(all.size(), 1u);
  const snap::Info& info = all[0];
  EXPECT_NE(info.name.find("-recalc"), std::string::npos);
  EXPECT_TRUE(info.marked);
  EXPECT_FALSE(info.live);
  EXPECT_TRUE(info.complete);
  EXPECT_EQ(info.operation, "recalc");
  ASSERT_EQ(info.entries.size(), 4u);
  EXPECT_EQ(info.entries[0].path, "PLAYER.DBF");  // from the home directory
  EXPECT_EQ(info.entries[0].size, static_cast<long long>(player.size()));
  EXPECT_EQ(info.entries[0].records, 5);
  EXPECT_EQ(info.entries[1].records, -1);  // not a table's header
  EXPECT_EQ(info.entries[2].kind, snap::Entry::Kind::Absent);
  EXPECT_EQ(info.entries[3].kind, snap::Entry::Kind::Dir);
  struct stat st;
  ASSERT_EQ(::stat(p("PLAYER.DBF").c_str(), &st), 0);
  EXPECT_EQ(info.entries[0].mtimeSec, st.st_mtim.tv_sec);
  EXPECT_EQ(info.entries[0].mtimeNsec, st.st_mtim.tv_nsec);

  // What a run does: rows changed, a table and a directory made.
  ks::OpenPlayer();
  kstest::AppendRow(ks::data, {"NEWCOMER"});
  d4close(ks::data);
  WriteAll(p("AREA1/PSTATS.DBF"), "new and longer bytes");
  fs::create_directories(p("AREA2"));
  WriteAll(p("AREA2/PSTATS.DBF"), "made by the run");

  std::string failed;
  ASSERT_EQ(snap::PutBack(home, info, &failed), 0) << failed;
  EXPECT_EQ(ReadAll(p("PLAYER.DBF")), player);
  EXPECT_EQ(ReadAll(p("AREA1/PSTATS.DBF")), "old bytes");
  EXPECT_FALSE(fs::exists(p("AREA2")));
  EXPECT_TRUE(NoTemps());
  // Putting back again changes nothing (a put back that was killed is done
  // again at the next start).
  ASSERT_EQ(snap::PutBack(home, info, &failed), 0) << failed;
  EXPECT_EQ(ReadAll(p("PLAYER.DBF")), player);
  EXPECT_TRUE(NoTemps());
  snap::Remove(home, info.name);
  EXPECT_FALSE(fs::exists(p(snap::kFolder)));
}

TEST_F(Snapshots, MarkerTellsAtWorkFromInterruptedFromEnded) {
  snap::Snapshot s;
  ASSERT_EQ(s.begin(home, "status"), 0);
  snap::Info info;
  ASSERT_TRUE(snap::Load(home, s.info().name, &info));
  EXPECT_TRUE(info.marked && info.live);
  EXPECT_FALSE(info.complete);  // no manifest yet: nothing to put back
  EXPECT_EQ(info.operation, "status");
  EXPECT_FALSE(info.started.empty());
  s.release();
  ASSERT_TRUE(snap::Load(home, s.info().name, &info));
  EXPECT_TRUE(info.marked);
  EXPECT_FALSE(info.live);
  snap::Snapshot again;
  ASSERT_EQ(again.begin(home, "status"), 0);  // the same second: a name of its own
  EXPECT_NE(again.info().name, s.info().name);
  again.finish();
  ASSERT_TRUE(snap::Load(home, again.info().name, &info));
  EXPECT_FALSE(info.marked);
  EXPECT_EQ(snap::List(home).size(), 2u);
}

// A finished operation whose marker can be neither marked ended (the disk
// is full) nor removed (the folder refuses it) is reported: the next start
// would take it for interrupted. Once either works, nothing is said.
TEST_F(Snapshots, AMarkerLeftUnendedIsReported) {
  struct Seen : ks::report::Listener {
    void step(const char*) override {}
    void stepDone() override {}
    void notice(const char*) override {}
    void error(int, const char* file, const char* what) override { said += std::string(file) + ": " + what + "\n"; }
    std::string said;
  } seen;
  ks::report::Listener* was = ks::report::setListener(&seen);
  Players(2);
  struct Case {
    bool full, locked, reported;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.full) + std::to_string(c.locked));
    seen.said.clear();
    snap::Snapshot s;
    ASSERT_EQ(s.begin(home, "recalc"), 0);
    ASSERT_EQ(s.addFiles({p("PLAYER.DBF")}, nullptr), 0);
    io::FaultPlan plan;
    if (c.full) plan.fullFrom = 1;
    if (c.locked) plan.lockedDir = s.info().folder;
    io::setFaults(plan);
    s.keep();
    io::clearFaults();
    EXPECT_EQ(seen.said.find("could be neither marked ended nor removed") != std::string::npos, c.reported)
        << seen.said;
    snap::Info info;
    ASSERT_TRUE(snap::Load(home, s.info().name, &info));
    EXPECT_EQ(info.marked, c.reported);  // ended, or no marker: a backup
    fs::remove_all(p(snap::kFolder));
  }
  ks::report::setListener(was);
}

// Backups of single deletes and of runs are kept under limits of their
// own: twelve deletes after two runs leave both runs' backups and the
// newest ten deletes; runs past their limit push out only runs.
TEST_F(Snapshots, DeletesNeverPushOutTheBackupsOfRuns) {
  Players(2);
  auto make = [&](const char* op) {
    snap::Snapshot s;
    EXPECT_EQ(s.begin(home, op), 0);
    EXPECT_EQ(s.addFiles({p("PLAYER.DBF")}, nullptr), 0);
    s.keep();
    return s.info().name;
  };
  auto count = [&](const char* op) {
    int n = 0;
    for (const snap::Info& i : snap::List(home)) n += i.operation == op;
    return n;
  };
  std::string recalc = make("recalc");
  make("pairings");
  for (int i = 0; i < 12; ++i) make("delete");
  EXPECT_EQ(count("delete"), snap::kDefaultKeep);
  EXPECT_EQ(count("recalc"), 1);
  EXPECT_EQ(count("pairings"), 1);
  snap::SetKeep(2);
  make("status");
  EXPECT_EQ(count("recalc"), 0) << "the oldest run goes";
  EXPECT_EQ(count("delete"), snap::kDefaultKeep);
  snap::TakePruned();
  snap::SetKeep(0);
  make("status");
  EXPECT_EQ(snap::TakePruned(), 2);
  EXPECT_EQ(count("status") + count("pairings"), 0);
  EXPECT_EQ(count("delete"), snap::kDefaultKeep);
  snap::SetKeep(snap::kDefaultKeep);
}

// A run killed after its last write, while the door (another program, on
// the table library) appended rows and rewrote one the run never wrote: the
// next start puts the table back with the door's rows after its own (the
// run's own rows, even those it appended, never), its index finding them,
// and names the row rewritten. A recovery killed at any of its steps and
// done again carries them once.
TEST_F(Snapshots, RowsTheDoorAppendedAfterTheRunAreCarried) {
  Players(4);
  const std::string table = p("PLAYER.DBF");
  auto name = [&](long row) {
    ks::OpenPlayer();
    std::string n = kstest::FieldText(ks::data, row, fld::player::kName);
    d4close(ks::data);
    return n.substr(0, n.find_last_not_of(' ') + 1);
  };
  const std::string row2 = name(2), row3 = name(3);
  struct Quiet : ks::report::Listener {
    void step(const char*) override {}
    void stepDone() override {}
    void notice(const char* text) override { said += std::string(text) + "\n"; }
    void error(int, const char*, const char* what) override { said += std::string("E ") + what + "\n"; }
    std::string said;
  } quiet;
  ks::report::Listener* was = ks::report::setListener(&quiet);
  // The run: rewrites row 2 and appends a row of its own, flushes, and is
  // killed while the door works.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ks::guard::RunGuard run(PlayerRun("pairings", "The pairing run"));
    if (!run.begin()) _exit(5);
    ks::OpenPlayer();
    d4go(ks::data, 2);
    f4assign(d4field_j(ks::data, fld::player::kName), "RUN CHANGED");
    d4write(ks::data, 2);
    kstest::AppendRow(ks::data, {"RUN ADDED"});
    d4flush(ks::data);
    char c = 'y';
    if (::write(ready[1], &c, 1) != 1) _exit(6);
    for (;;) ::pause();
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  kstest::Door("append " + table + " 2 DOOR");
  kstest::Door("rewrite " + table + " 3 1 REWROTE");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(snap::List(home).size(), 1u);
  // The state the kill left, to start each recovery from.
  const std::string left = home + "-left";
  fs::remove_all(left);
  fs::copy(home, left, fs::copy_options::recursive);
  auto fromLeft = [&] {
    for (auto& e : fs::directory_iterator(home)) fs::remove_all(e.path());
    for (auto& e : fs::directory_iterator(left)) fs::copy(e.path(), home + "/" + e.path().filename().string(),
                                                          fs::copy_options::recursive);
  };
  auto expectCarried = [&] {
    {
      ks::table::DataFacts data;
      ks::table::IndexFacts index;
      ks::table::inspectTable(table, p("PLAYER.MDX"), "", [](long, const char*, bool) { return 0; }, &data, &index);
      EXPECT_TRUE(index.code == 0 && index.matches) << "as the recovery left it: " << index.what;
    }
    ks::OpenPlayer();
    ASSERT_NE(ks::data, nullptr);
    EXPECT_EQ(d4reccount(ks::data), 6);
    d4close(ks::data);
    EXPECT_EQ(name(2), row2);
    EXPECT_EQ(name(3), row3);
    EXPECT_EQ(name(5), "DOOR 1");
    EXPECT_EQ(name(6), "DOOR 2");
    ks::OpenPlayer();
    EXPECT_EQ(d4seek(ks::data, "DOOR 2"), 0) << "the index finds a carried row";
    EXPECT_NE(d4seek(ks::data, "RUN ADDED"), 0);
    d4close(ks::data);
    ks::table::DataFacts data;
    ks::table::IndexFacts index;
    ks::table::inspectTable(table, p("PLAYER.MDX"), "", [](long, const char*, bool) { return 0; }, &data, &index);
    EXPECT_TRUE(index.code == 0 && index.matches) << index.what;
    for (const std::string& n : kstest::Entries(home)) EXPECT_EQ(n.find(".BAD"), std::string::npos) << n;
  };
  EXPECT_EQ(ks::guard::RecoverInterruptedRuns(), 1);
  expectCarried();
  EXPECT_NE(quiet.said.find("2 rows another program appended to PLAYER.DBF after the run's last write were carried"),
            std::string::npos) << quiet.said;
  EXPECT_NE(quiet.said.find("row 3 of PLAYER.DBF was rewritten by another program"), std::string::npos) << quiet.said;
  // Killed at each step of its own, the recovery is finished by the next.
  fromLeft();
  io::setFaults({});
  EXPECT_EQ(ks::guard::RecoverInterruptedRuns(), 1);
  long steps = io::mutatingOps();
  io::clearFaults();
  for (long n = 1; n <= steps; ++n) {
    SCOPED_TRACE("recovery killed at operation " + std::to_string(n));
    fromLeft();
    pid_t child = ::fork();
    if (child == 0) {
      ks::report::setListener(&quiet);
      io::setFaults({0, 0, n});
      ks::guard::RecoverInterruptedRuns();
      _exit(0);
    }
    int st = 0;
    ::waitpid(child, &st, 0);
    ks::guard::RecoverInterruptedRuns();
    expectCarried();
    if (HasFailure()) break;
  }
  ks::report::setListener(was);
  fs::remove_all(left);
}

// A run that failed with a row of its own still held (written by the close
// on the way out), on a disk that fills at one of the operations of its way
// out, so that its put-back may not finish: the next start puts the table
// back with the door's row after it, never the run's.
TEST_F(Snapshots, TheRunsOwnLastRowsAreNeverCarried) {
  Players(3);
  const std::string table = p("PLAYER.DBF");
  const std::string before = ReadAll(table);
  Quietly quiet;
  int marked = 0, carried = 0;
  for (long k = 1; k <= 12; ++k) {
    SCOPED_TRACE("the disk full from operation " + std::to_string(k) + " of the way out");
    fs::remove_all(p(snap::kFolder));
    WriteAll(table, before);
    pid_t pid = ::fork();
    if (pid == 0) {
      ks::guard::RunGuard run(PlayerRun("pairings", "The pairing run"));
      if (!run.begin()) _exit(5);
      ks::OpenPlayer();
      kstest::AppendRow(ks::data, {"RUN ADDED"});  // held, not written yet
      ks::guard::Fail(-1, "testing");
      io::setFaults({0, k, 0});  // the disk full from there on
      run.end();
      _exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    bool left = false;
    for (const snap::Info& i : snap::List(home)) left = left || i.marked;
    if (!left) continue;  // put back on the way out
    ++marked;
    kstest::Door("append " + table + " 1 DOOR");
    ks::guard::RecoverInterruptedRuns();
    ks::OpenPlayer();
    ASSERT_NE(ks::data, nullptr);
    std::vector<std::string> names;
    for (long r = 1; r <= d4reccount(ks::data); ++r) names.push_back(kstest::FieldText(ks::data, r, fld::player::kName));
    d4close(ks::data);
    ASSERT_GE(names.size(), 3u);
    for (const std::string& n : names) EXPECT_NE(n.substr(0, 9), "RUN ADDED");
    if (names.size() == 4) {
      ++carried;
      EXPECT_EQ(names[3].substr(0, 6), "DOOR 1");
    } else {
      // The door wrote its row where the run's own had been (over rows
      // past the count that the failed close left): as it wrote it, it
      // is in the state kept.
      EXPECT_EQ(names.size(), 3u);
      bool kept = false;
      for (const snap::Info& i : snap::List(home))
        for (const snap::Entry& e : i.entries)
          if (i.operation == "interrupted-pairings" && e.path == "PLAYER.DBF")
            kept = ReadAll(i.folder + "/" + e.stored).find("DOOR 1") != std::string::npos;
      EXPECT_TRUE(kept);
    }
  }
  EXPECT_GT(marked, 0);
  EXPECT_GT(carried, 0);
}

// A table that is a link stays a link: its target is put back.
TEST_F(Snapshots, LinkedTableKeepsItsLink) {
  fs::create_directories(p("elsewhere"));
  WriteAll(p("elsewhere/PLAYER.DBF"), "the rows before");
  fs::create_symlink(p("elsewhere/PLAYER.DBF"), p("PLAYER.DBF"));
  snap::Snapshot s;
  ASSERT_EQ(s.begin(home, "recalc"), 0);
  ASSERT_EQ(s.addCopy(p("PLAYER.DBF")), 0);
  ASSERT_EQ(s.seal(), 0);
  WriteAll(p("PLAYER.DBF"), "the rows after");
  std::string failed;
  ASSERT_EQ(snap::PutBack(home, s.info(), &failed), 0) << failed;
  EXPECT_TRUE(fs::is_symlink(p("PLAYER.DBF")));
  EXPECT_EQ(ReadAll(p("elsewhere/PLAYER.DBF")), "the rows before");
  // Kept copies stay copies: a later change to the table leaves them.
  WriteAll(p("PLAYER.DBF"), "changed once more");
  EXPECT_EQ(ReadAll(s.info().folder + "/" + s.info().entries[0].stored), "the rows before");
}

// Paths that hold the manifest's own separators come back as they were.
TEST_F(Snapshots, OddNamesRoundTrip) {
  const std::string odd = "odd\tname\\with\nbreaks.DBF";
  WriteAll(p(odd), "x");
  snap::Snapshot s;
  ASSERT_EQ(s.begin(home, "recalc"), 0);
  ASSERT_EQ(s.addCopy(p(odd)), 0);
  s.addAbsent("/elsewhere/ABSENT.DBF");
  ASSERT_EQ(s.seal(), 0);
  snap::Info info;
  ASSERT_TRUE(snap::Load(home, s.info().name, &info));
  ASSERT_TRUE(info.complete);
  ASSERT_EQ(info.entries.size(), 2u);
  EXPECT_EQ(info.entries[0].path, odd);
  EXPECT_EQ(info.entries[1].path, "/elsewhere/ABSENT.DBF");
}

TEST(SnapshotNames, PutBackTemporaries) {
  struct {
    const char* name;
    bool temp;
  } cases[] = {
      {"PLAYER.DBF.ksback-123-1", true}, {"/x/AREA1/PSTATS.MDX.ksback-9-22", true},
      {"PLAYER.DBF", false},             {"PLAYER.DBF.ksback-", false},
      {"PLAYER.DBF.ksback-12", false},   {"PLAYER.DBF.ksback-1x-2", false},
      {".ksback-1-2", false},
  };
  for (auto& c : cases) EXPECT_EQ(snap::IsPutBackTempName(c.name), c.temp) << c.name;
}

// The seam's copy: exclusive, never through a link, the source's time and
// permissions, and nothing left when the disk is full.
TEST_F(Snapshots, SeamCopy) {
  WriteAll(p("FROM"), std::string(100000, 'x'));
  ::chmod(p("FROM").c_str(), 0640);
  struct timespec times[2] = {{1000000000, 5}, {1000000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p("FROM").c_str(), times, 0), 0);
  ASSERT_EQ(io::copyFile(p("FROM"), p("TO")), 0);
  EXPECT_EQ(ReadAll(p("TO")), ReadAll(p("FROM")));
  struct stat st;
  ASSERT_EQ(::stat(p("TO").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(io::copyFile(p("FROM"), p("TO")), EEXIST);
  WriteAll(p("VICTIM"), "victim");
  fs::create_symlink(p("VICTIM"), p("LINK"));
  EXPECT_EQ(io::copyFile(p("FROM"), p("LINK")), EEXIST);
  EXPECT_EQ(ReadAll(p("VICTIM")), "victim");
  EXPECT_EQ(io::copyFile(home, p("DIRCOPY")), EISDIR);
  io::setFaults({0, 1, 0});
  EXPECT_EQ(io::copyFile(p("FROM"), p("FULL")), ENOSPC);
  EXPECT_EQ(io::linkFile(p("FROM"), p("LINKED")), 0);  // a name needs no room
  io::clearFaults();
  EXPECT_FALSE(fs::exists(p("FULL")));
  EXPECT_TRUE(fs::equivalent(p("FROM"), p("LINKED")));
}

// The program ends in the middle of a run (a table open, a row written and
// flushed, another held), in a fresh process as the real program is:
// through its fatal exits (no memory left for a string, the terminal gone)
// the tables are put back on the way out, before anything is destroyed;
// through any other exit (std::exit from code that knows nothing of the
// run) nothing is touched while the library is being destroyed, the
// marker stays, and the next start puts the tables back. Under the
// sanitizers none of them reads a destroyed object.
TEST_F(Snapshots, ExitInTheMiddleOfARun) {
  struct Case {
    const char* how;
    const char* says;
    bool backNow;  // put back on the way out, else at the next start
  } cases[] = {
      {"nomem", "every table it had changed was put back", true},
      {"terminal", "every table it had changed was put back", true},
      {"exit", "its tables are put back at the next start", false},
  };
  Players(4);
  const std::string before = ReadAll(p("PLAYER.DBF"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    std::string cmd = std::string(KS_EXIT_MIDRUN) + " '" + home + "' " + c.how + " 2>&1";
    std::FILE* out = ::popen(cmd.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string err;
    char buf[1024];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) err.append(buf, n);
    int st = ::pclose(out);
    ASSERT_TRUE(WIFEXITED(st)) << err;
    EXPECT_EQ(WEXITSTATUS(st), 1) << err;
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    if (c.backNow) {
      EXPECT_EQ(ReadAll(p("PLAYER.DBF")), before);
      EXPECT_FALSE(fs::exists(p(snap::kFolder)));
    } else {
      EXPECT_NE(ReadAll(p("PLAYER.DBF")), before);
      ASSERT_EQ(snap::List(home).size(), 1u);
      EXPECT_TRUE(snap::List(home)[0].marked);
      Quietly quiet;
      EXPECT_EQ(ks::guard::RecoverInterruptedRuns(), 1);
      EXPECT_EQ(ReadAll(p("PLAYER.DBF")), before);
      fs::remove_all(p(snap::kFolder));
    }
  }
}

// What the table library reports during a good run is shown at its end,
// as it was; nothing more.
TEST_F(Snapshots, ReportsOfAGoodRunShownAtItsEnd) {
  Players(3);
  struct Seen : ks::report::Listener {
    void step(const char*) override {}
    void stepDone() override {}
    void notice(const char*) override {}
    void error(int code, const char* file, const char* what) override {
      lines.push_back(std::to_string(code) + " " + file + " " + what);
    }
    std::vector<std::string> lines;
  } seen;
  ks::report::Listener* old = ks::report::setListener(&seen);
  {
    ks::guard::RunGuard run(PlayerRun("recalc", "The recalculation"));
    ASSERT_TRUE(run.begin());
    ks::report::Error(-100, "PLAYER.MDX", "rebuilt from the rows");
    EXPECT_TRUE(seen.lines.empty()) << "held while the run works";
    ks::OpenPlayer();
    d4go(ks::data, 2);
    f4assign(d4field_j(ks::data, fld::player::kName), "CHANGED");
    d4write(ks::data, 2);
    d4close(ks::data);
    EXPECT_EQ(run.end(), 0);
  }
  EXPECT_EQ(seen.lines, std::vector<std::string>{"-100 PLAYER.MDX rebuilt from the rows"});
  // A good run keeps its snapshot as a backup: complete, no longer marked.
  std::vector<snap::Info> kept = snap::List(home);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].complete);
  EXPECT_FALSE(kept[0].marked);
  // One that only read its tables keeps none.
  {
    ks::guard::RunGuard run(PlayerRun("recalc", "The recalculation"));
    ASSERT_TRUE(run.begin());
    ks::OpenPlayer();
    d4go(ks::data, 2);
    d4close(ks::data);
    EXPECT_EQ(run.end(), 0);
  }
  ks::report::setListener(old);
  ASSERT_EQ(snap::List(home).size(), 1u);
  EXPECT_EQ(snap::List(home)[0].name, kept[0].name);
}

}  // namespace

// Backups kept: the newest N; a snapshot that is marked (a run at work, or
// one interrupted and still to be put back) is never removed and counts
// among them; a restore puts a backup's files back after keeping the
// present state, which a second restore puts back in turn.
TEST_F(Snapshots, NewestKeptNeverOneInUseAndRestoreUndoes) {
  Players(3);
  std::string table = p("PLAYER.DBF");
  std::string first = ReadAll(table);
  std::vector<std::string> finished;
  for (int i = 0; i < 4; ++i) {
    snap::Snapshot s;
    ASSERT_EQ(s.begin(home, "recalc"), 0);
    ASSERT_EQ(s.addFiles({table, p("RBASE.DBF")}, nullptr), 0);
    finished.push_back(s.info().name);
    s.finish();
    WriteAll(table, first + std::to_string(i));  // the run's change
  }
  snap::Snapshot interrupted, live;
  ASSERT_EQ(interrupted.begin(home, "pairings"), 0);
  ASSERT_EQ(interrupted.addFiles({table}, nullptr), 0);
  interrupted.release();
  ASSERT_EQ(live.begin(home, "status"), 0);
  ASSERT_EQ(live.addFiles({table}, nullptr), 0);

  EXPECT_EQ(snap::Prune(home, 3), 3);
  std::vector<std::string> left;
  for (const snap::Info& i : snap::List(home)) left.push_back(i.name);
  std::vector<std::string> want = {finished[3], interrupted.info().name, live.info().name};
  std::sort(left.begin(), left.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want);
  EXPECT_EQ(snap::Prune(home, 0), 1);
  EXPECT_EQ(snap::List(home).size(), 2u) << "marked snapshots stay";

  // Restore: the live one is refused, the interrupted one too (it is put
  // back by the next start instead).
  std::string kept, failed, why;
  bool unfinished = false;
  const snap::Places places{{{home, {"PLAYER", "RBASE"}}}};
  EXPECT_EQ(snap::Restore(home, live.info().name, places, &kept, &failed, &why, &unfinished), EBUSY);
  EXPECT_EQ(snap::Restore(home, interrupted.info().name, places, &kept, &failed, &why, &unfinished), EINVAL);
  live.finish();
  std::string now = ReadAll(table);
  WriteAll(p("RBASE.DBF"), "made since");
  snap::Snapshot again;
  ASSERT_EQ(again.begin(home, "recalc"), 0);
  ASSERT_EQ(again.addFiles({table, p("RBASE.DBF")}, nullptr), 0);
  again.finish();
  WriteAll(table, "changed");
  ASSERT_EQ(snap::Restore(home, again.info().name, places, &kept, &failed, &why, &unfinished), 0) << failed;
  EXPECT_EQ(ReadAll(table), now);
  EXPECT_EQ(ReadAll(p("RBASE.DBF")), "made since");
  std::string keptName = kept.substr(kept.rfind('/') + 1);
  ASSERT_EQ(snap::Restore(home, keptName, places, &kept, &failed, &why, &unfinished), 0) << failed;
  EXPECT_EQ(ReadAll(table), "changed");
  EXPECT_TRUE(NoTemps());
}

// A restore on a disk that fills at each of its operations in turn (writes
// over bytes a file has still fit, as on a real disk): it either puts the
// backup back whole, or puts every file back as it was before it and says
// so, or, when not even that can finish, keeps its marker and names the
// files, and the next start finishes it. Never a mixture called done.
TEST_F(Snapshots, ARestoreOnAFullDiskIsWholeOrUndoneOrFinishedNextStart) {
  Quietly quiet;
  const snap::Places places{{{home, {"PLAYER", "RBASE"}}}};
  const std::string backupPlayer(6000, 'B'), backupRbase(300, 'b'), nowPlayer(200, 'N'), nowRbase(5000, 'n');
  auto setUp = [&] {
    fs::remove_all(p(snap::kFolder));
    WriteAll(p("PLAYER.DBF"), backupPlayer);
    WriteAll(p("RBASE.DBF"), backupRbase);
    snap::Snapshot s;
    EXPECT_EQ(s.begin(home, "recalc"), 0);
    EXPECT_EQ(s.addFiles({p("PLAYER.DBF"), p("RBASE.DBF")}, nullptr), 0);
    s.finish();
    WriteAll(p("PLAYER.DBF"), nowPlayer);
    WriteAll(p("RBASE.DBF"), nowRbase);
    return s.info().name;
  };
  std::string kept, failed, why;
  bool unfinished = false;
  std::string name = setUp();
  io::setFaults({});
  ASSERT_EQ(snap::Restore(home, name, places, &kept, &failed, &why, &unfinished), 0);
  long ops = io::mutatingOps();
  io::clearFaults();
  int whole = 0, undone = 0, later = 0;
  for (long n = 1; n <= ops; ++n) {
    SCOPED_TRACE("full from operation " + std::to_string(n));
    name = setUp();
    io::FaultPlan plan{0, n, 0};
    plan.overwritesFit = true;
    io::setFaults(plan);
    int err = snap::Restore(home, name, places, &kept, &failed, &why, &unfinished);
    io::clearFaults();
    if (err == 0) {
      ++whole;
      EXPECT_EQ(ReadAll(p("PLAYER.DBF")), backupPlayer);
      EXPECT_EQ(ReadAll(p("RBASE.DBF")), backupRbase);
    } else if (!unfinished) {
      ++undone;
      EXPECT_EQ(ReadAll(p("PLAYER.DBF")), nowPlayer) << why;
      EXPECT_EQ(ReadAll(p("RBASE.DBF")), nowRbase) << why;
      for (const snap::Info& i : snap::List(home)) EXPECT_FALSE(i.marked) << i.name;
    } else {
      ++later;
      EXPECT_NE(why.find("finishes the restore at its next start"), std::string::npos) << why;
      bool marked = false;
      for (const snap::Info& i : snap::List(home)) marked = marked || (i.marked && i.restoring == name);
      EXPECT_TRUE(marked);
      ks::guard::RecoverInterruptedRuns();
      EXPECT_EQ(ReadAll(p("PLAYER.DBF")), backupPlayer);
      EXPECT_EQ(ReadAll(p("RBASE.DBF")), backupRbase);
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(whole, 0);
  EXPECT_GT(undone, 0);
  EXPECT_GT(later, 0);
}

// A run that did not end, and two programs starting at the same moment
// (the full-screen program's start, which recovers, and a cron run's
// begin(), which recovers first): one of them puts it back, once; the
// other finds nothing left to do, and no run starts over a put-back in
// progress.
TEST_F(Snapshots, TwoStartsRecoveringOneRunPutItBackOnce) {
  Players(3);
  const std::string table = p("PLAYER.DBF");
  const std::string before = ReadAll(table);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(p(snap::kFolder));
    {
      snap::Snapshot s;
      ASSERT_EQ(s.begin(home, "recalc"), 0);
      ASSERT_EQ(s.addFiles({table}, nullptr), 0);
      s.release();  // as a killed run leaves it
    }
    WriteAll(table, before + "changed by the run");
    int go[2], said[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(said), 0);
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
      kids[k] = ::fork();
      if (kids[k] == 0) {
        Quietly quiet;
        char c;
        if (::read(go[0], &c, 1) != 1) _exit(7);
        if (k == 0) {
          ks::guard::RecoverInterruptedRuns();
        } else {
          ks::guard::Plan plan;
          plan.operation = "status";
          plan.title = "The game status change";
          plan.home = {{ks::catalogue::kPlayer, ks::guard::Use::Read}};
          ks::guard::RunGuard run(plan);
          if (run.begin()) run.end();  // or refused while the other puts back
        }
        if (::write(said[1], "d", 1) != 1) _exit(8);
        _exit(0);
      }
    }
    ::close(go[0]);
    ::close(said[1]);
    if (::write(go[1], "ab", 2) != 2) FAIL();
    ::close(go[1]);
    std::string results;
    char r;
    while (::read(said[0], &r, 1) == 1) results += r;
    ::close(said[0]);
    for (pid_t k : kids) ::waitpid(k, nullptr, 0);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(ReadAll(table), before);
    int kept = 0;
    for (const snap::Info& i : snap::List(home)) {
      EXPECT_FALSE(i.marked) << i.name;
      kept += i.operation == "interrupted-recalc";
    }
    EXPECT_EQ(kept, 1) << "put back once";
  }
}

// Del and Y in a browser removes a row only after a backup of the table:
// kept as a snapshot "delete" holding the table as it was; when no backup
// can be made (KSBACKUP is a file) the row stays and that is reported.
TEST_F(Snapshots, RowDeletedInABrowserIsBackedUpFirst) {
  struct Case {
    bool backupPossible;
    long rowsAfter;
  };
  for (Case c : {Case{true, 3}, Case{false, 4}}) {
    SCOPED_TRACE(c.backupPossible ? "backup made" : "no backup possible");
    fs::remove_all(p(snap::kFolder));
    fs::remove(p("PLAYER.DBF"));
    fs::remove(p("PLAYER.MDX"));
    Players(4);
    if (!c.backupPossible) WriteAll(p(snap::kFolder), "a file in the way");
    std::string before = ReadAll(p("PLAYER.DBF"));
    struct Seen : ks::report::Listener {
      void step(const char*) override {}
      void stepDone() override {}
      void notice(const char*) override {}
      void error(int, const char*, const char* what) override { errors.push_back(what); }
      std::vector<std::string> errors;
    } seen;
    ks::report::Listener* old = ks::report::setListener(&seen);
    pc::HeadlessDisplay& screen = pc::installHeadless();
    ks::InitBrowse();
    screen.pushKey(pc::key::Down);
    screen.pushKey(pc::key::Del);
    screen.pushKey(pc::key::ofChar('y'));
    screen.pushKey(pc::key::Esc);
    ks::BrowsePlayer();
    ks::report::setListener(old);
    ks::OpenPlayer();
    EXPECT_EQ(d4reccount(ks::data), c.rowsAfter);
    d4close(ks::data);
    if (c.backupPossible) {
      EXPECT_TRUE(seen.errors.empty());
      std::vector<snap::Info> kept = snap::List(home);
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(kept[0].operation, "delete");
      EXPECT_TRUE(kept[0].complete);
      EXPECT_FALSE(kept[0].marked);
      ASSERT_GE(kept[0].entries.size(), 1u);
      EXPECT_EQ(kept[0].entries[0].path, "PLAYER.DBF");
      EXPECT_EQ(ReadAll(kept[0].folder + "/" + kept[0].entries[0].stored), before);
    } else {
      ASSERT_EQ(seen.errors.size(), 1u);
      EXPECT_NE(seen.errors[0].find("not deleted"), std::string::npos) << seen.errors[0];
      EXPECT_EQ(ReadAll(p("PLAYER.DBF")), before);
    }
  }
}

// The backup of a delete in a big table leaves out the rows before the one
// removed (the delete does not change them): a "part" copy with a hole
// there. It is checked like any copy, and putting it back gives the table
// as it was, a change another program made since to a row before the gap
// kept; a table that no longer reaches the end of the gap is refused and
// left as it is.
TEST_F(Snapshots, ABigTablesDeleteBackupLeavesOutTheRowsBeforeIt) {
  Players(6);
  snap::SetPartMinimum(1);
  const std::string before = ReadAll(p("PLAYER.DBF"));
  const long head = static_cast<unsigned char>(before[8]) | static_cast<unsigned char>(before[9]) << 8;
  const long width = static_cast<unsigned char>(before[10]) | static_cast<unsigned char>(before[11]) << 8;
  pc::HeadlessDisplay& screen = pc::installHeadless();
  ks::InitBrowse();
  screen.pushKey(pc::key::Down);
  screen.pushKey(pc::key::Down);
  screen.pushKey(pc::key::Del);
  screen.pushKey(pc::key::ofChar('y'));
  screen.pushKey(pc::key::Esc);
  {
    Quietly quiet;
    ks::BrowsePlayer();
  }
  snap::SetPartMinimum(4LL << 20);
  std::vector<snap::Info> kept = snap::List(home);
  ASSERT_EQ(kept.size(), 1u);
  ASSERT_GE(kept[0].entries.size(), 1u);
  const snap::Entry& e = kept[0].entries[0];
  EXPECT_EQ(e.path, "PLAYER.DBF");
  EXPECT_EQ(e.holeFrom, head);
  EXPECT_EQ(e.holeTo, head + 2 * width);  // rows 1 and 2; row 3 went
  std::string copy = ReadAll(kept[0].folder + "/" + e.stored);
  ASSERT_EQ(copy.size(), before.size());
  EXPECT_EQ(copy.substr(0, static_cast<std::size_t>(head)), before.substr(0, static_cast<std::size_t>(head)));
  EXPECT_EQ(copy.substr(static_cast<std::size_t>(e.holeTo)), before.substr(static_cast<std::size_t>(e.holeTo)));
  EXPECT_EQ(copy.substr(static_cast<std::size_t>(head), static_cast<std::size_t>(2 * width)),
            std::string(static_cast<std::size_t>(2 * width), '\0'));
  const snap::Places places{{{home, {"PLAYER"}}}};
  EXPECT_EQ(snap::Check(home, kept[0], places), "");
  snap::Info reread;
  ASSERT_TRUE(snap::Load(home, kept[0].name, &reread));
  ASSERT_GE(reread.entries.size(), 1u);
  EXPECT_EQ(reread.entries[0].holeFrom, e.holeFrom);
  EXPECT_EQ(reread.entries[0].holeTo, e.holeTo);

  // Another program rewrites the last byte of row 1 meanwhile.
  std::string now = ReadAll(p("PLAYER.DBF"));
  ASSERT_LT(now.size(), before.size());
  const std::size_t changed = static_cast<std::size_t>(head + width - 1);
  now[changed] = 'Q';
  WriteAll(p("PLAYER.DBF"), now);
  std::string failed;
  ASSERT_EQ(snap::PutBack(home, kept[0], &failed), 0) << failed;
  std::string want = before;
  want[changed] = 'Q';
  EXPECT_EQ(ReadAll(p("PLAYER.DBF")), want);

  // Cut short before the gap's end: refused, nothing written.
  std::string cut = before.substr(0, static_cast<std::size_t>(head + width));
  WriteAll(p("PLAYER.DBF"), cut);
  std::vector<std::string> notBack;
  const int refused = snap::PutBack(home, kept[0], &failed, &notBack);
  EXPECT_EQ(refused, snap::kCutBeforeTheGap);
  EXPECT_NE(snap::PutBackWhy(refused).find("shorter than the rows its backup left out"), std::string::npos);
  ASSERT_EQ(notBack.size(), 1u);
  EXPECT_EQ(ReadAll(p("PLAYER.DBF")), cut);
}

namespace {

// What the program says while a test works.
class Said : public ks::report::Listener {
 public:
  void step(const char*) override {}
  void stepDone() override {}
  void notice(const char* text) override { all += std::string("N ") + text + "\n"; }
  void error(int, const char* file, const char* what) override {
    all += std::string("E ") + (file ? file : "") + " | " + (what ? what : "") + "\n";
  }
  std::string all;
};

// Every file under dir (links as links), with its bytes.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = it->path().lexically_relative(dir).string();
    if (fs::is_symlink(it->symlink_status())) out[rel] = "link " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file()) out[rel] = ReadAll(it->path().string());
    else out[rel] = "dir";
  }
  return out;
}

}  // namespace

// A snapshot folder is input: a planted or tampered one (paths outside the
// door, copies cut, damaged or linked elsewhere, a manifest of another
// version) is refused whole, naming the line, and nothing of it is put
// back; no file outside the home is changed or made.
TEST_F(Snapshots, PlantedOrTamperedSnapshotsAreRefusedWhole) {
  const std::string outside = home + "-outside";
  struct Case {
    const char* name;
    std::function<void(const std::string& folder, std::string& manifest)> tamper;
    const char* said;  // in the refusal ("" for the control, put back)
  };
  auto replace = [](std::string& text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  const std::vector<Case> cases = {
      {"untouched (the control)", [](const std::string&, std::string&) {}, ""},
      {"an absolute path outside",
       [&](const std::string&, std::string& m) { replace(m, "\tPLAYER.DBF\n", "\t" + outside + "/victim.txt\n"); },
       "line 4: " },
      {"a path going up",
       [&](const std::string&, std::string& m) {
         replace(m, "\tPLAYER.DBF\n", "\t../" + fs::path(outside).filename().string() + "/new/rel.txt\n");
       },
       "goes up a directory"},
      {"an absent line naming a file outside",
       [&](const std::string&, std::string& m) {
         replace(m, "end\n", "absent\t-\t-\t-\t-\t-\t-\t" + outside + "/victim.txt\nend\n");
       },
       "is not a file of the door's tables"},
      {"a file of the home that is no table",
       [&](const std::string&, std::string& m) { replace(m, "\tPLAYER.DBF\n", "\tKESTRO.CFG\n"); },
       "is not a file of the door's tables"},
      {"a copy cut short",
       [&](const std::string& f, std::string&) { fs::resize_file(f + "/0001-PLAYER.DBF", 100); },
       "has a copy of 100 bytes"},
      {"a copy with other bytes",
       [&](const std::string& f, std::string&) {
         std::string b = ReadAll(f + "/0001-PLAYER.DBF");
         b[b.size() / 2] ^= 0x55;
         WriteAll(f + "/0001-PLAYER.DBF", b);
       },
       "checksum does not match"},
      {"a copy that is a link to a secret",
       [&](const std::string& f, std::string&) {
         fs::remove(f + "/0001-PLAYER.DBF");
         fs::create_symlink(outside + "/secret.txt", f + "/0001-PLAYER.DBF");
       },
       "not a regular file of the folder"},
      {"a copy's name going up",
       [&](const std::string&, std::string& m) { replace(m, "file\t0001-PLAYER.DBF\t", "file\t../0001-PLAYER.DBF\t"); },
       "not the name of a copy in the folder"},
      {"a size that is no number",
       [&](const std::string&, std::string& m) { replace(m, "file\t0001-PLAYER.DBF\t", "file\t0001-PLAYER.DBF\tx"); },
       "not a size"},
      {"a checksum of another kind",
       [&](const std::string&, std::string& m) { replace(m, "\txxh64x2:", "\tmd5:000000"); },
       "not a checksum"},
      {"a part copy whose gap runs backwards",
       [&](const std::string&, std::string& m) {
         replace(m, "file\t0001-PLAYER.DBF\t", "part\t0001-PLAYER.DBF\t");
         replace(m, "\tPLAYER.DBF\n", "\t900-300\tPLAYER.DBF\n");
       },
       "not the bytes a part copy leaves out"},
      {"an absent line with a copy's fields",
       [&](const std::string&, std::string& m) { replace(m, "end\n", "absent\t0002-X\t-\t-\t-\t-\t-\tX.DBF\nend\n"); },
       "a field that must be"},
      {"a manifest of the old version",
       [&](const std::string&, std::string& m) { replace(m, "kestrova-snapshot 2", "kestrova-snapshot 1"); },
       "without checksums"},
      {"a table now a link elsewhere",
       [&](const std::string&, std::string&) {
         fs::remove(p("PLAYER.DBF"));
         fs::create_symlink(outside + "/victim.txt", p("PLAYER.DBF"));
       },
       "symbolic link that does not lead to the file that was copied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(p(snap::kFolder), ec);
    fs::remove_all(outside, ec);
    fs::remove(p("PLAYER.DBF"), ec);
    fs::remove(p("PLAYER.MDX"), ec);
    fs::create_directories(outside);
    WriteAll(outside + "/victim.txt", std::string(3893, 'v'));
    WriteAll(outside + "/secret.txt", "the secret");
    WriteAll(p("KESTRO.CFG"), "BBS\n");
    Players(3);
    const std::string original = ReadAll(p("PLAYER.DBF"));
    std::string folder;
    {
      snap::Snapshot s;
      ASSERT_EQ(s.begin(home, "recalc"), 0);
      ASSERT_EQ(s.addCopy(p("PLAYER.DBF")), 0);
      ASSERT_EQ(s.seal(), 0);
      folder = s.info().folder;
      s.release();  // killed
    }
    ks::OpenPlayer();
    kstest::AppendRow(ks::data, {"THE RUN'S ROW"});
    d4close(ks::data);
    std::string manifest = ReadAll(folder + "/MANIFEST");
    c.tamper(folder, manifest);
    WriteAll(folder + "/MANIFEST", manifest);
    const auto outsideBefore = Tree(outside);
    const std::string player = fs::is_symlink(p("PLAYER.DBF")) ? "" : ReadAll(p("PLAYER.DBF"));

    Said said;
    ks::report::Listener* before = ks::report::setListener(&said);
    int n = ks::guard::RecoverInterruptedRuns();
    ks::report::setListener(before);
    EXPECT_EQ(Tree(outside), outsideBefore) << "a file outside the home changed or made";
    if (c.said[0] == '\0') {
      EXPECT_EQ(n, 1) << said.all;
      EXPECT_EQ(ReadAll(p("PLAYER.DBF")), original);
      continue;
    }
    EXPECT_EQ(n, 0) << said.all;
    EXPECT_NE(said.all.find("cannot be trusted"), std::string::npos) << said.all;
    EXPECT_NE(said.all.find(c.said), std::string::npos) << said.all;
    if (!player.empty()) {
      EXPECT_EQ(ReadAll(p("PLAYER.DBF")), player) << "nothing of it is put back";
    }
    snap::Info info;
    ASSERT_TRUE(snap::Load(home, fs::path(folder).filename().string(), &info));
    EXPECT_TRUE(info.marked) << "kept for the sysop to look at";
  }
  std::error_code ec;
  fs::remove_all(outside, ec);
}

// KSBACKUP that is a link: never followed, so a pruning or a put-back
// never reaches what it leads to.
TEST_F(Snapshots, ABackupFolderThatIsALinkIsNeverFollowed) {
  const std::string outside = home + "-outside";
  fs::create_directories(outside + "/20200101-000000-recalc");
  WriteAll(outside + "/20200101-000000-recalc/MANIFEST", "kestrova-snapshot 2\nend\n");
  WriteAll(outside + "/20200101-000000-recalc/RUNNING", "run recalc\n");
  fs::create_symlink(outside, p(snap::kFolder));
  const auto before = Tree(outside);
  EXPECT_TRUE(snap::List(home).empty());
  EXPECT_EQ(snap::Prune(home, 0), 0);
  EXPECT_EQ(ks::guard::RecoverInterruptedRuns(), 0);
  snap::Snapshot s;
  EXPECT_NE(s.begin(home, "recalc"), 0);
  EXPECT_EQ(Tree(outside), before);
  std::error_code ec;
  fs::remove_all(outside, ec);
}
