// Snapshots (the copies a batch run puts back), the file-system seam's copy,
// and the run guard's way out when the program ends while a run is at work.
#include <fcntl.h>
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

#include "db/REPORT.h"
#include "db/RUNGUARD.h"
#include "db/SNAPSHOT.h"
#include "../files.h"
#include "platform/pc/headless.h"
#include "platform/pc/keys.h"
#include "platform/table/fileio.h"
#include "screen/BROWSE.h"
#include "support.h"

namespace fs = std::filesystem;
namespace io = ks::table::io;
namespace snap = ks::snapshot;

namespace fld = ks::fld;

namespace {

using kstest::ReadAll;
using kstest::WriteAll;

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

// The program ends (the fatal "1", any exit) while a run is at work: the
// tables are put back on the way out, and standard error says so.
TEST_F(Snapshots, ExitWhileARunIsAtWorkPutsTheTablesBack) {
  Players(4);
  const std::string before = ReadAll(p("PLAYER.DBF"));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], 2);
    ks::guard::Plan plan;
    plan.operation = "recalc";
    plan.title = "The recalculation";
    plan.home = {{ks::guard::Table::Player, ks::guard::Use::Write}};
    ks::guard::RunGuard run(plan);
    if (!run.begin()) _exit(5);
    ks::OpenPlayer();
    d4go(ks::data, 2);
    f4assign(d4field_j(ks::data, fld::player::kName), "CHANGED");
    d4write(ks::data, 2);
    d4close(ks::data);
    ks::report::Errorf("PSTATS.DBF", "what ended the program");
    std::exit(1);
  }
  ::close(fds[1]);
  std::string err;
  char buf[1024];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) err.append(buf, static_cast<std::size_t>(n));
  int st = 0;
  ::waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_NE(err.find("what ended the program"), std::string::npos) << err;
  EXPECT_NE(err.find("every table it had changed was put back"), std::string::npos) << err;
  EXPECT_EQ(ReadAll(p("PLAYER.DBF")), before);
  EXPECT_FALSE(fs::exists(p(snap::kFolder)));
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
    ks::guard::Plan plan;
    plan.operation = "recalc";
    plan.title = "The recalculation";
    plan.home = {{ks::guard::Table::Player, ks::guard::Use::Write}};
    ks::guard::RunGuard run(plan);
    ASSERT_TRUE(run.begin());
    ks::report::Error(-100, "PLAYER.MDX", "rebuilt from the rows");
    EXPECT_TRUE(seen.lines.empty()) << "held while the run works";
    EXPECT_EQ(run.end(), 0);
  }
  ks::report::setListener(old);
  EXPECT_EQ(seen.lines, std::vector<std::string>{"-100 PLAYER.MDX rebuilt from the rows"});
  // A good run keeps its snapshot as a backup: complete, no longer marked.
  std::vector<snap::Info> kept = snap::List(home);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].complete);
  EXPECT_FALSE(kept[0].marked);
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
