// The batch runs in a hostile environment: one table of cases, each a
// sample home damaged by a few lines, and the three runs under a full disk
// at every write in turn and a kill at every operation in turn. For each:
// the message, and afterwards every table as it was before the run or as a
// clean run leaves it (bytes, and rows through the independent reader), no
// file outside the home changed, no stray file left.
//
// Every run happens in a child process (a fatal exit or a kill ends only
// it), as an ordinary user when the tests run as root, so that permissions
// mean what they say.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "door/DBASERTN.h"
#include "door/REPORT.h"
#include "safety/RUNGUARD.h"
#include "check/CHECK.h"
#include "safety/LOCK.h"
#include "safety/SNAPSHOT.h"
#include "files.h"
#include "maint/MAINT.h"
#include "platform/pc/headless.h"
#include "platform/table/fileio.h"
#include "screen/BROWSE.h"

namespace fs = std::filesystem;
namespace io = ks::table::io;

namespace {

constexpr uid_t kUser = 65534;  // nobody: who runs the children when we are root

// ---- files -------------------------------------------------------------------------------

using kstest::ReadAll;
using kstest::WriteAll;

// A disk that is full from operation `from` on, as a real one is: writes
// over bytes a file already has still work.
io::FaultPlan FullDisk(long from, long killAt = 0) {
  io::FaultPlan plan{0, from, killAt};
  plan.overwritesFit = true;
  return plan;
}

// What is at each path below root: a file's bytes (hashed), a directory, a
// link's target, anything else. KSBACKUP is left out unless asked for.
using State = std::map<std::string, std::string>;
// An index's bytes with its tag's change counter as 0 (a rebuild moves it
// on whatever tree it builds; an index kept because it still fits does not).
std::string WithoutCounter(std::string b) {
  if (b.size() >= 548) {
    std::size_t tag = (static_cast<unsigned char>(b[544]) | static_cast<unsigned char>(b[545]) << 8) * 512u + 20;
    if (tag < b.size()) b[tag] = 0;
  }
  return b;
}
// withoutCounters: the indexes compared without their change counters.
State Scan(const std::string& root, bool backups = false, bool withoutCounters = false) {
  State s;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string rel = it->path().lexically_relative(root).string();
    if (rel == ks::lock::kLockFileName) continue;  // the home's lock, taken by runs and recoveries
    if (!backups && rel.rfind(ks::snapshot::kFolder, 0) == 0) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      s[rel] = "link " + fs::read_symlink(it->path()).string();
      it.disable_recursion_pending();
    } else if (S_ISDIR(st.st_mode)) {
      s[rel] = "dir";
    } else if (S_ISREG(st.st_mode)) {
      std::string bytes = ReadAll(it->path());
      if (withoutCounters && it->path().extension() == ".MDX") bytes = WithoutCounter(bytes);
      s[rel] = "file " + std::to_string(std::hash<std::string>{}(bytes));
    } else {
      s[rel] = "other";
    }
  }
  return s;
}

// The state without the files the table library keeps aside when it
// repairs (a bad index as NAME.MDX.BAD, hidden rows as NAME.DBF.ROWS).
State WithoutKept(State s) {
  for (auto it = s.begin(); it != s.end();)
    it = io::isKeptName(fs::path(it->first).filename().string()) ? s.erase(it) : std::next(it);
  return s;
}

// Where two states differ, for the failure message.
std::string Diff(const State& want, const State& got) {
  std::string out;
  for (auto& [k, v] : want) {
    auto it = got.find(k);
    if (it == got.end()) out += "  missing: " + k + "\n";
    else if (it->second != v) out += "  changed: " + k + "\n";
  }
  for (auto& [k, v] : got)
    if (!want.count(k)) out += "  new: " + k + "\n";
  return out;
}

int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string Output(const std::string& cmd, int* status = nullptr) {
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = ::pclose(p);
  if (status) *status = st;
  return out;
}

// The independent reader's rows of every table below root, in one text.
std::string Rows(const std::string& root) {
  return Output("/usr/bin/python3 " + std::string(KS_DBFCHECK) + " rows " + Quote(root) + " 2>&1");
}

// The independent reader's check of every table and its index.
bool IndexesMatch(const std::string& root, std::string* out) {
  int st = 0;
  *out = Output("/usr/bin/python3 " + std::string(KS_DBFCHECK) + " check " + Quote(root) + " 2>&1", &st);
  return st == 0;
}

bool ReaderAvailable() { return Shell("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") == 0; }

// ---- a run in a child process ----------------------------------------------------------

enum class Op { Recalc, Pairings, Status, Recover, Repair, Check };

struct Message {
  char kind;  // 'E' error, 'N' notice, 'R' what went to standard error
  int code = 0;
  std::string file, what;
};

struct Outcome {
  bool killed = false;
  int status = -1;  // exit status of the child
  int result = 0;   // what the run returned
  long ops = 0;     // mutating operations it made
  std::vector<Message> messages;
  std::string text() const {
    std::string t;
    for (const Message& m : messages) t += std::string(1, m.kind) + " " + m.file + " | " + m.what + "\n";
    return t;
  }
};

// Reports to the parent through a pipe, one line each.
class PipeListener : public ks::report::Listener {
 public:
  explicit PipeListener(int fd) : fd_(fd) {}
  void step(const char*) override {}
  void stepDone() override {}
  void notice(const char* text) override { put('N', 0, "", text); }
  void error(int code, const char* file, const char* what) override { put('E', code, file, what); }
  void put(char kind, int code, const char* file, const char* what) {
    std::string line = std::string(1, kind) + "\t" + std::to_string(code) + "\t" + esc(file) + "\t" + esc(what) + "\n";
    if (::write(fd_, line.data(), line.size()) < 0) _exit(9);
  }

 private:
  static std::string esc(const char* s) {
    std::string out;
    for (const char* p = s ? s : ""; *p; ++p) out += *p == '\n' ? std::string("\\n") : *p == '\t' ? " " : std::string(1, *p);
    return out;
  }
  int fd_;
};

struct Job {
  Op op = Op::Recalc;
  io::FaultPlan faults;
  std::int32_t area = 1;        // pairings: the door row of the area
  std::string player;           // status: the name, and the action
  std::uint16_t action = 1;
};

Outcome RunChild(const std::string& home, const Job& job) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], 2);  // the fatal exit's messages
    if (::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0) _exit(8);
    }
    if (::chdir(home.c_str()) != 0) _exit(7);
    pc::installHeadless();
    ks::InitDatabase();
    // These cases are about putting the tables back: a good run keeps no
    // backup here, so that what is left is what a failure leaves (the
    // kept backups are tested with the snapshots).
    ks::snapshot::SetKeep(0);
    ks::InitBrowse();
    PipeListener pipe(fds[1]);
    ks::report::setListener(&pipe);
    io::setSyncEnabled(false);  // no power is cut here: the syncs only cost time
    io::setFaults(job.faults);
    int rc = 0;
    switch (job.op) {
      case Op::Recalc: rc = ks::RatingCalculations(); break;
      case Op::Pairings:
        ks::KSRECNO = job.area;
        ks::ReadDoorPath();
        rc = ks::CreatePairings();
        break;
      case Op::Status: {
        ks::GameStatusRecord rec{};
        std::snprintf(rec.name, sizeof rec.name, "%s", job.player.c_str());
        rec.action = job.action;
        rc = ks::UpdatePlayerGameStatus(&rec);
        break;
      }
      case Op::Recover: rc = ks::guard::RecoverInterruptedRuns(); break;
      case Op::Repair: {
        std::vector<ks::check::Done> done;
        std::string backup;
        rc = ks::check::Repair(ks::check::CheckDoor(), &done, &backup) ? 1 : 0;
        break;
      }
      case Op::Check: {
        ks::check::Result r = ks::check::CheckDoor();
        rc = r.clean() && r.actions.empty() ? 0 : 1;
        break;
      }
    }
    long ops = io::mutatingOps();
    std::string end = "D\t" + std::to_string(rc) + "\t" + std::to_string(ops) + "\n";
    if (::write(fds[1], end.data(), end.size()) < 0) _exit(9);
    _exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  Outcome out;
  out.killed = WIFSIGNALED(st);
  out.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::string raw;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::size_t at = 0;
    for (;;) {
      auto t = line.find('\t', at);
      f.push_back(line.substr(at, t == std::string::npos ? t : t - at));
      if (t == std::string::npos) break;
      at = t + 1;
    }
    if (f.size() == 4 && (f[0] == "E" || f[0] == "N")) {
      std::string what;
      for (std::size_t i = 0; i < f[3].size(); ++i) {
        if (f[3][i] == '\\' && i + 1 < f[3].size() && f[3][i + 1] == 'n') {
          what += '\n';
          ++i;
        } else {
          what += f[3][i];
        }
      }
      out.messages.push_back({f[0][0], std::atoi(f[1].c_str()), f[2], what});
    } else if (f.size() == 3 && f[0] == "D") {
      out.result = std::atoi(f[1].c_str());
      out.ops = std::atol(f[2].c_str());
    } else {
      raw += line + "\n";
    }
  }
  if (!raw.empty()) out.messages.push_back({'R', 0, "", raw});
  return out;
}

// Whether one message holds every one of words.
bool Says(const Outcome& o, const std::vector<std::string>& words) {
  for (const Message& m : o.messages) {
    std::string all = m.file + " " + m.what;
    bool every = true;
    for (const std::string& w : words) every = every && all.find(w) != std::string::npos;
    if (every) return true;
  }
  return false;
}

// ---- the doors ---------------------------------------------------------------------------

// A work folder with the sample door (pristine, made once per test), a home
// copied from it for each run, the reference results of clean runs, and a
// folder "outside" whose files must never change.
class Failsafe : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ReaderAvailable()) GTEST_SKIP() << "python3-dbfread is not installed";
    char tmpl[] = "/tmp/ksfailsafeXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    ::chmod(root_.c_str(), 0755);
    pristine_ = root_ + "/pristine";
    home_ = root_ + "/home";
    outside_ = root_ + "/outside";
    std::string cmd = std::string(KS_SAMPLE) + " " + Quote(pristine_) +
                      " --areas 3 --players 16 --games 40 --completed 60 --seed 7 >/dev/null 2>&1";
    ASSERT_EQ(Shell(cmd), 0);
    WriteAll(pristine_ + "/AREA1/PAIR.TXT", "ann\nbob\ncid\ndee\neve\n");
    fs::create_directories(outside_);
    WriteAll(outside_ + "/VICTIM.TXT", "a file outside the door\n");
    Own(root_);
    outsideBefore_ = Scan(outside_);
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  // The files belong to the user who runs the children.
  void Own(const std::string& path) {
    if (::geteuid() == 0) Shell("chown -R " + std::to_string(kUser) + ":" + std::to_string(kUser) + " " + Quote(path));
  }
  // A fresh home, copied from the pristine door with its times.
  void FreshHome() {
    Shell("rm -rf " + Quote(home_) + " && cp -a " + Quote(pristine_) + " " + Quote(home_));
  }
  // What a clean run of job leaves, computed once per operation.
  struct Reference {
    State state;
    std::string rows;
    long ops = 0;
    State withoutCounters;  // state with the indexes' change counters left out
  };
  const Reference& Clean(const Job& job) {
    int key = static_cast<int>(job.op);
    if (!clean_.count(key)) {
      FreshHome();
      Job plain = job;
      plain.faults = {};
      Outcome o = RunChild(home_, plain);
      EXPECT_EQ(o.status, 0) << o.text();
      EXPECT_TRUE(o.messages.empty()) << o.text();
      clean_[key] = {Scan(home_), Rows(home_), o.ops, Scan(home_, false, true)};
    }
    return clean_[key];
  }
  // The name of a player who has games (the white player of AREA1's first).
  std::string SomePlayer() {
    std::string dump = Output("/usr/bin/python3 " + std::string(KS_DBFCHECK) + " dump " +
                              Quote(pristine_ + "/AREA1/AREA1.DBF"));
    std::istringstream in(dump);
    std::string line;
    std::getline(in, line);  // the fields
    std::getline(in, line);  // game 1: game_numbr|white_name|...
    std::string white = line.substr(line.find('|') + 1, 20);
    while (!white.empty() && white.back() == ' ') white.pop_back();
    return white;
  }

  // The checks every case ends with: nothing outside changed, nothing of
  // the snapshots left but a kept state without its marker.
  // table: a table of the door that lies outside (a home's table is a link
  // to it), which the run rightly changes.
  void ExpectOutsideAndBackups(const std::string& table = "") {
    State now = Scan(outside_), before = outsideBefore_;
    now.erase(table);
    before.erase(table);
    EXPECT_EQ(now, before) << "a file outside the home changed";
    for (const ks::snapshot::Info& s : ks::snapshot::List(home_)) {
      EXPECT_FALSE(s.marked) << s.name << " is still marked running";
      EXPECT_TRUE(s.complete) << s.name;
      EXPECT_NE(s.name.find("interrupted-"), std::string::npos) << s.name << " left behind" << [&] {
        std::string names;
        for (auto& e : fs::directory_iterator(s.folder)) names += " " + e.path().filename().string();
        return names;
      }();
    }
  }

  std::string root_, pristine_, home_, outside_;
  State outsideBefore_;
  std::map<int, Reference> clean_;
};

// The record count in a .DBF header lowered by n.
void LowerCountOf(const std::string& p, unsigned n) {
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char c[4];
  f.seekg(4);
  f.read(reinterpret_cast<char*>(c), 4);
  unsigned v = c[0] | c[1] << 8 | c[2] << 16 | static_cast<unsigned>(c[3]) << 24;
  v -= n;
  for (int i = 0; i < 4; ++i) c[i] = static_cast<unsigned char>(v >> (8 * i));
  f.seekp(4);
  f.write(reinterpret_cast<char*>(c), 4);
}

// ---- what the table library does with links and hidden rows --------------------------------
// Some cases hold the table library to refusing what it cannot use; until
// it does, they are skipped (their message says which).

enum class Probe { None, TempLinks, TableLinks, RowsPastCount };

std::vector<std::string>& ProbeReports() {
  static std::vector<std::string> r;
  return r;
}

// A small table T in dir, two rows, the second marked deleted.
void ProbeTable(const std::string& dir, CODE4* cb) {
  static FIELD4INFO fields[] = {{"NAME", 'C', 10, 0}, {nullptr, 0, 0, 0}};
  static TAG4INFO tags[] = {{"T", "NAME", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  DATA4* d = d4create(cb, (dir + "/T").c_str(), fields, tags);
  for (const char* n : {"ONE", "TWO", "THREE"}) {
    d4append_blank(d);
    f4assign(d4field_j(d, 1), n);
    d4write(d, d4recno(d));
  }
  d4go(d, 2);
  d4delete(d);
  d4close(d);
}

bool Probed(Probe probe) {
  if (probe == Probe::None) return true;
  static std::map<Probe, bool> known;
  if (known.count(probe)) return known[probe];
  char tmpl[] = "/tmp/ksprobeXXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  CODE4 cb;
  d4init(&cb);
  auto hook = e4set_hook([](int, const char* file, const char* what) {
    ProbeReports().push_back(std::string(file ? file : "") + ": " + (what ? what : ""));
  });
  bool ok = false;
  if (probe == Probe::TempLinks) {
    ProbeTable(dir, &cb);
    WriteAll(dir + "/V", "victim");
    fs::create_symlink(dir + "/V", dir + "/T.DB$");
    fs::create_symlink(dir + "/V", dir + "/T.MD$");
    DATA4* d = d4open(&cb, (dir + "/T").c_str());
    d4pack(d);
    d4close(d);
    ok = ReadAll(dir + "/V") == "victim" && !fs::is_symlink(dir + "/T.DBF");
  } else if (probe == Probe::TableLinks) {
    fs::create_directory(dir + "/real");
    ProbeTable(dir + "/real", &cb);
    fs::create_symlink(dir + "/real/T.DBF", dir + "/T.DBF");
    fs::create_symlink(dir + "/real/T.MDX", dir + "/T.MDX");
    DATA4* d = d4open(&cb, (dir + "/T").c_str());
    d4pack(d);
    d4close(d);
    ok = fs::is_symlink(dir + "/T.DBF");
  } else if (probe == Probe::RowsPastCount) {
    ProbeTable(dir, &cb);
    LowerCountOf(dir + "/T.DBF", 1);
    ProbeReports().clear();
    cb.auto_open = 0;  // the data file alone
    DATA4* d = d4open(&cb, (dir + "/T").c_str());
    d4close(d);
    ok = !ProbeReports().empty();
  }
  e4set_hook(hook);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return known[probe] = ok;
}

const char* ProbeNeed(Probe probe) {
  switch (probe) {
    case Probe::TempLinks: return "needs the table library's exclusive temporary files (no link followed)";
    case Probe::TableLinks: return "needs the table library to keep a table that is a link a link";
    case Probe::RowsPastCount: return "needs the table library's report of rows past the header count";
    case Probe::None: break;
  }
  return "";
}

// ---- the table of damaged homes ----------------------------------------------------------

enum class Expect {
  NotStarted,   // the message, and nothing changed
  Done,         // the run did its work: the tables are those of a clean run
  Refused,      // the pairings refused the list: nothing changed
  DoneOrNotStarted,  // either, each with the message (see needsLibrary)
};

struct Case {
  const char* name = "";
  Op op = Op::Recalc;
  std::function<void(const std::string& home, const std::string& outside)> damage;
  Expect expect = Expect::Done;
  std::vector<std::string> message = {};  // words of one message; empty: no check
  // Files the damage puts there that may stay as they are, or change (an
  // index that the open rebuilt), beside what the run leaves.
  std::vector<std::string> mayChange = {};
  // The table library's own refusal of what it cannot use makes this case
  // strict; until then the case holds the run to "nothing mixed".
  bool needsLibrary = false;
  Probe probe = Probe::None;  // skipped until the table library does this
};

void Chmod(const std::string& p, mode_t m) { ASSERT_EQ(::chmod(p.c_str(), m), 0) << p; }
void Replace(const std::string& p, const std::function<void(const std::string&)>& by) {
  fs::remove(p);
  by(p);
}
void MakeDir(const std::string& p) { fs::create_directory(p); }
void Garble(const std::string& p, std::size_t at, const std::string& bytes) {
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(at));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
std::string RandomBytes(std::size_t n) {
  std::string s(n, '\0');
  unsigned x = 12345;
  for (char& c : s) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  return s;
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Scratch table and areas.
      {"tempdata_is_a_directory", Op::Recalc, [](auto& h, auto&) { MakeDir(h + "/TEMPDATA.DBF"); },
       Expect::NotStarted, {"TEMPDATA.DBF", "is a directory", "not started; nothing was changed"}},
      {"tempdata_index_is_a_directory", Op::Recalc, [](auto& h, auto&) { MakeDir(h + "/TEMPDATA.MDX"); },
       Expect::NotStarted, {"TEMPDATA.MDX", "is a directory", "not started"}},
      {"tempdata_left_from_a_crash", Op::Recalc, [](auto& h, auto&) { WriteAll(h + "/TEMPDATA.DBF", "junk"); },
       Expect::Done, {}},
      {"game_table_unreadable", Op::Recalc, [](auto& h, auto&) { Chmod(h + "/AREA2/AREA2.DBF", 0); },
       Expect::NotStarted, {"AREA2.DBF", "permission to read", "not started"}},
      {"game_table_is_a_directory", Op::Recalc,
       [](auto& h, auto&) { Replace(h + "/AREA2/AREA2.DBF", MakeDir); },
       Expect::NotStarted, {"AREA2.DBF", "is a directory", "not started"}},
      {"pstats_header_damaged", Op::Recalc, [](auto& h, auto&) { Garble(h + "/AREAS/AREA3/PSTATS.DBF", 10, "\x07\x07"); },
       Expect::NotStarted, {"PSTATS.DBF", "not started"}},
      {"area_path_names_a_file", Op::Recalc,
       [](auto& h, auto&) { Shell("rm -rf " + Quote(h + "/AREA2") + " && echo x > " + Quote(h + "/AREA2")); },
       Expect::NotStarted, {"AREA2", "not a directory", "not started"}},
      {"area_directory_read_only", Op::Recalc, [](auto& h, auto&) { Chmod(h + "/AREA1", 0555); },
       Expect::NotStarted, {"AREA1", "cannot be written", "not started"}},
      {"home_read_only", Op::Recalc, [](auto& h, auto&) { Chmod(h, 0555); },
       Expect::NotStarted, {"not started; nothing was changed"}},
      // The player table.
      {"player_is_a_directory", Op::Recalc, [](auto& h, auto&) { Replace(h + "/PLAYER.DBF", MakeDir); },
       Expect::NotStarted, {"PLAYER.DBF", "is a directory", "not started"}},
      {"player_is_a_fifo", Op::Recalc,
       [](auto& h, auto&) { Replace(h + "/PLAYER.DBF", [](auto& p) { ::mkfifo(p.c_str(), 0666); }); },
       Expect::NotStarted, {"PLAYER.DBF", "FIFO", "not started"}},
      {"player_is_a_dangling_link", Op::Recalc,
       [](auto& h, auto&) { Replace(h + "/PLAYER.DBF", [](auto& p) { fs::create_symlink("/nonexistent/PLAYER.DBF", p); }); },
       Expect::NotStarted, {"PLAYER.DBF", "link to a file that does not exist", "not started"}},
      {"player_is_dev_zero", Op::Recalc,
       [](auto& h, auto&) { Replace(h + "/PLAYER.DBF", [](auto& p) { fs::create_symlink("/dev/zero", p); }); },
       Expect::NotStarted, {"PLAYER.DBF", "device", "not started"}},
      {"player_unreadable", Op::Recalc, [](auto& h, auto&) { Chmod(h + "/PLAYER.DBF", 0); },
       Expect::NotStarted, {"PLAYER.DBF", "permission to read", "not started"}},
      {"player_read_only", Op::Recalc, [](auto& h, auto&) { Chmod(h + "/PLAYER.DBF", 0444); },
       Expect::NotStarted, {"PLAYER.DBF", "cannot be written", "not started"}},
      {"player_header_damaged", Op::Recalc, [](auto& h, auto&) { Garble(h + "/PLAYER.DBF", 8, "\x01\x00"); },
       Expect::NotStarted, {"PLAYER.DBF", "not started"}},
      // Indexes.
      {"player_index_tree_damaged", Op::Recalc,
       [](auto& h, auto&) { Garble(h + "/PLAYER.MDX", 3072 + 8, RandomBytes(64)); },
       Expect::Done, {"PLAYER.MDX"}, {"PLAYER.MDX"}},
      {"player_index_wrong_version", Op::Recalc, [](auto& h, auto&) { Garble(h + "/PLAYER.MDX", 0, "\x09"); },
       Expect::DoneOrNotStarted, {"PLAYER.MDX"}, {"PLAYER.MDX"}, true},
      {"player_index_empty", Op::Recalc, [](auto& h, auto&) { WriteAll(h + "/PLAYER.MDX", ""); },
       Expect::DoneOrNotStarted, {"PLAYER.MDX"}, {"PLAYER.MDX"}, true},
      {"player_index_short", Op::Recalc,
       [](auto& h, auto&) { WriteAll(h + "/PLAYER.MDX", ReadAll(h + "/PLAYER.MDX").substr(0, 1000)); },
       Expect::DoneOrNotStarted, {"PLAYER.MDX"}, {"PLAYER.MDX"}, true},
      {"player_index_random", Op::Recalc, [](auto& h, auto&) { WriteAll(h + "/PLAYER.MDX", RandomBytes(8192)); },
       Expect::DoneOrNotStarted, {"PLAYER.MDX"}, {"PLAYER.MDX"}, true},
      {"player_index_of_another_table", Op::Recalc,
       [](auto& h, auto&) { fs::copy_file(h + "/KSDOOR.MDX", h + "/PLAYER.MDX", fs::copy_options::overwrite_existing); },
       Expect::DoneOrNotStarted, {"PLAYER.MDX"}, {"PLAYER.MDX"}, true},
      {"player_index_is_a_directory", Op::Recalc, [](auto& h, auto&) { Replace(h + "/PLAYER.MDX", MakeDir); },
       Expect::DoneOrNotStarted, {"PLAYER.MDX"}, {"PLAYER.MDX"}, true},
      {"player_index_is_dev_zero", Op::Recalc,
       [](auto& h, auto&) { Replace(h + "/PLAYER.MDX", [](auto& p) { fs::create_symlink("/dev/zero", p); }); },
       Expect::DoneOrNotStarted, {"PLAYER.MDX"}, {"PLAYER.MDX"}, true},
      {"player_index_unreadable", Op::Recalc, [](auto& h, auto&) { Chmod(h + "/PLAYER.MDX", 0); },
       Expect::DoneOrNotStarted, {"PLAYER.MDX"}, {"PLAYER.MDX"}, true},
      {"pstats_index_random", Op::Recalc, [](auto& h, auto&) { WriteAll(h + "/AREA1/PSTATS.MDX", RandomBytes(8192)); },
       Expect::DoneOrNotStarted, {"PSTATS.MDX"}, {"AREA1/PSTATS.MDX"}, true},
      // Links.
      {"player_is_a_link_to_a_table_elsewhere", Op::Recalc,
       [](auto& h, auto& o) {
         fs::rename(h + "/PLAYER.DBF", o + "/PLAYER.DBF");
         fs::create_symlink(o + "/PLAYER.DBF", h + "/PLAYER.DBF");
       },
       Expect::Done, {}, {}, true, Probe::TableLinks},
      {"player_rows_past_the_count", Op::Recalc, [](auto& h, auto&) { LowerCountOf(h + "/PLAYER.DBF", 5); },
       Expect::DoneOrNotStarted, {"PLAYER.DBF"}, {"PLAYER.DBF"}, true, Probe::RowsPastCount},
      {"links_at_the_temporary_names", Op::Recalc,
       [](auto& h, auto& o) {
         for (const char* t : {"PLAYER.DB$", "PLAYER.MD$", "KSDOOR.DB$", "TEMPDATA.DB$"})
           fs::create_symlink(o + "/VICTIM.TXT", h + "/" + t);
       },
       Expect::Done, {}, {"PLAYER.DB$", "PLAYER.MD$", "KSDOOR.DB$", "TEMPDATA.DB$"}, true, Probe::TempLinks},
      // The pairings and the status walk.
      {"pairings_list_too_long", Op::Pairings,
       [](auto& h, auto&) {
         std::string list;
         for (int i = 0; i < 4000; ++i) list += "NAME " + std::string(1, 'A' + i / 676) + std::string(1, 'A' + i / 26 % 26) + std::string(1, 'A' + i % 26) + "\n";
         WriteAll(h + "/AREA1/PAIR.TXT", list);
       },
       Expect::Refused, {"PAIR.TXT", "4,000 names", "at most 3,16", "Nothing was written"}},
      {"pairings_game_table_unreadable", Op::Pairings, [](auto& h, auto&) { Chmod(h + "/AREA1/AREA1.DBF", 0); },
       Expect::NotStarted, {"AREA1.DBF", "permission to read", "The pairing run was not started"}},
      {"status_game_table_unreadable", Op::Status, [](auto& h, auto&) { Chmod(h + "/AREAS/AREA3/AREA3.DBF", 0); },
       Expect::NotStarted, {"AREA3.DBF", "permission to read", "not started"}},
  };
  return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HostileHome : public Failsafe, public ::testing::WithParamInterface<Case> {};

TEST_P(HostileHome, MessageAndTablesWhole) {
  const Case& c = GetParam();
  if (!Probed(c.probe)) GTEST_SKIP() << ProbeNeed(c.probe);
  Job job;
  job.op = c.op;
  if (c.op == Op::Status) job.player = SomePlayer();
  const Reference& clean = Clean(job);
  FreshHome();
  c.damage(home_, outside_);
  outsideBefore_ = Scan(outside_);
  State before = Scan(home_);
  std::string rowsBefore = Rows(home_);
  std::string hidden;  // the rows a lowered count hides
  if (c.probe == Probe::RowsPastCount) {
    std::string t = ReadAll(home_ + "/PLAYER.DBF");
    hidden = t.substr(t.size() - 1 - 5 * 90, 5 * 90);
  }
  Outcome o = RunChild(home_, job);
  Chmod(home_, 0755);  // so that the checks can read what a case locked
  Shell("chmod -R u+rwX " + Quote(home_) + " 2>/dev/null");
  SCOPED_TRACE(o.text());
  ASSERT_FALSE(o.killed);
  EXPECT_EQ(o.status, 0) << "the program ended";
  if (!c.message.empty()) {
    EXPECT_TRUE(Says(o, c.message)) << "expected a message with every word given";
  }
  State after = Scan(home_);
  for (const std::string& f : c.mayChange) {
    before.erase(f);
    after.erase(f);
  }
  bool done = o.result == 0;
  switch (c.expect) {
    case Expect::NotStarted:
    case Expect::Refused:
      EXPECT_NE(o.result, 0);
      EXPECT_EQ(o.messages.size(), 1u) << "one message";
      EXPECT_EQ(after, before) << Diff(before, after);
      break;
    case Expect::Done:
      EXPECT_EQ(o.result, 0);
      break;
    case Expect::DoneOrNotStarted:
      if (!done) {
        EXPECT_EQ(after, before) << Diff(before, after);
      }
      break;
  }
  if (done) {
    // The tables are those of a clean run: rows through the independent
    // reader, and every index in step with its rows.
    std::string rows = Rows(home_);
    if (c.probe == Probe::TableLinks) {
      EXPECT_TRUE(fs::is_symlink(home_ + "/PLAYER.DBF")) << "the link was cut";
    } else if (c.probe == Probe::RowsPastCount) {
      // The hidden rows are kept: in the table, or in a file beside it.
      bool kept = false;
      for (auto& e : fs::directory_iterator(home_))
        if (e.is_regular_file()) kept = kept || ReadAll(e.path()).find(hidden) != std::string::npos;
      EXPECT_TRUE(kept) << "the rows past the count were overwritten";
    } else {
      EXPECT_EQ(rows, clean.rows);
    }
    State cleanState = clean.state;
    for (const std::string& f : c.mayChange) cleanState.erase(f);
    for (auto& [k, v] : cleanState) EXPECT_TRUE(after.count(k)) << k << " missing";
    for (auto& [k, v] : after)
      EXPECT_TRUE(cleanState.count(k) || before.count(k) || io::isKeptName(fs::path(k).filename().string()))
          << "stray file " << k;
    std::string out;
    EXPECT_TRUE(IndexesMatch(home_, &out)) << out;
  } else {
    EXPECT_EQ(Rows(home_), rowsBefore);
  }
  if (c.expect == Expect::NotStarted || c.expect == Expect::Refused) {
    for (auto& [k, v] : after) EXPECT_TRUE(before.count(k)) << "stray file " << k;
  }
  ExpectOutsideAndBackups(c.probe == Probe::TableLinks ? "PLAYER.DBF" : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileHome, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a full disk at every write, a kill at every operation ----------------------------------

struct FaultRun {
  const char* name;
  Op op;
};

void PrintTo(const FaultRun& r, std::ostream* os) { *os << r.name; }

class Faults : public Failsafe, public ::testing::WithParamInterface<FaultRun> {
 protected:
  Job Described() {
    Job job;
    job.op = GetParam().op;
    if (job.op == Op::Status) job.player = SomePlayer();
    return job;
  }
  // After a run: the tables as before it (bytes), or as a clean run leaves
  // them, and no stray file.
  void ExpectBeforeOrAfter(const State& before, const Reference& clean, const std::string& what) {
    State now = Scan(home_);
    EXPECT_TRUE(now == before || now == clean.state)
        << what << "\nagainst before:\n" << Diff(before, now) << "against a clean run:\n" << Diff(clean.state, now);
    ExpectOutsideAndBackups();
  }
};

// A full disk from each operation on, and a write that fails (EIO) at each
// operation: the run stops there with one message, every table as before
// (or, past its last write, as a clean run leaves it).
TEST_P(Faults, FailedWriteAtEveryOperationInTurn) {
  Job job = Described();
  const Reference& clean = Clean(job);
  ASSERT_GT(clean.ops, 3);
  FreshHome();
  const State before = Scan(home_);
  int stopped = 0;
  for (int full = 1; full >= 0; --full)
    for (long n = 1; n <= clean.ops + 1; ++n) {
      SCOPED_TRACE(std::string(full ? "disk full from operation " : "EIO at operation ") + std::to_string(n) +
                   " of " + std::to_string(clean.ops));
      FreshHome();
      job.faults = full ? FullDisk(n) : io::FaultPlan{n, 0, 0};
      Outcome o = RunChild(home_, job);
      SCOPED_TRACE(o.text());
      ASSERT_EQ(o.status, 0);
      if (o.result != 0) {
        ++stopped;
        ASSERT_EQ(o.messages.size(), 1u) << "one message";
        EXPECT_TRUE(Says(o, {"stopped there; every table it had changed was put back"}) ||
                    Says(o, {"not started; nothing was changed"}));
        if (full) {
          EXPECT_TRUE(Says(o, {"full"}) || Says(o, {"space"}));
        } else {
          EXPECT_TRUE(Says(o, {"failed"}) || Says(o, {"input/output"}) || Says(o, {"Input/output"}));
        }
        EXPECT_EQ(Scan(home_), before) << Diff(before, Scan(home_));
      } else {
        // Past the run's last write; or a failed rename of a rebuilt
        // index, which the table library repairs at once (and says so,
        // keeping the one it replaced aside, or keeping the old one when
        // it still fits the rows: the same tree with its own counter).
        if (full) {
          EXPECT_TRUE(o.messages.empty());
        }
        State now = WithoutKept(Scan(home_, false, !o.messages.empty()));
        const State& want = o.messages.empty() ? clean.state : clean.withoutCounters;
        EXPECT_EQ(now, want) << Diff(want, now);
      }
      ExpectOutsideAndBackups();
      if (HasFailure()) return;
    }
  EXPECT_GT(stopped, 0);
  std::string out;
  EXPECT_TRUE(IndexesMatch(home_, &out)) << out;
}

// The disk fills halfway through the run, and the program is killed while
// it puts the tables back, at each operation of that in turn: the next
// start finishes it.
TEST_P(Faults, KilledWhilePuttingBack) {
  Job job = Described();
  const Reference& clean = Clean(job);
  FreshHome();
  const State before = Scan(home_);
  // A full disk that stops the run itself (past its snapshot).
  long full = 0;
  for (long n = clean.ops / 2; n <= clean.ops && !full; ++n) {
    FreshHome();
    job.faults = io::FaultPlan{0, n, 0};  // every write fails, the put-back's too
    if (Says(RunChild(home_, job), {"stopped there"})) full = n;
  }
  ASSERT_GT(full, 0);
  for (long k = 1;; ++k) {
    SCOPED_TRACE("disk full from operation " + std::to_string(full) + ", killed " + std::to_string(k) +
                 " operations later");
    FreshHome();
    job.faults = io::FaultPlan{0, full, full + k};
    Outcome run = RunChild(home_, job);
    SCOPED_TRACE(run.text());
    // Killed while the put-back was still to finish (rather than while its
    // whole snapshot was being removed, after it).
    bool pending = false;
    for (const ks::snapshot::Info& s : ks::snapshot::List(home_)) pending = pending || (s.marked && s.complete);
    Job next;
    next.op = Op::Recover;
    Outcome o = RunChild(home_, next);
    SCOPED_TRACE(o.text());
    EXPECT_EQ(Scan(home_), before) << Diff(before, Scan(home_));
    ExpectOutsideAndBackups();
    if (!run.killed || HasFailure()) break;
    if (pending) {
      EXPECT_EQ(o.result, 1) << "the next start put the run back";
    }
  }
}

TEST_P(Faults, KillAtEveryOperationInTurnThenTheNextStartPutsBack) {
  Job job = Described();
  const Reference& clean = Clean(job);
  FreshHome();
  const State before = Scan(home_);
  int recovered = 0;
  for (long n = 1; n <= clean.ops; ++n) {
    SCOPED_TRACE("killed at operation " + std::to_string(n) + " of " + std::to_string(clean.ops));
    FreshHome();
    job.faults = io::FaultPlan{0, 0, n};
    Outcome run = RunChild(home_, job);
    ASSERT_TRUE(run.killed) << run.text();
    Job next;
    next.op = Op::Recover;
    Outcome o = RunChild(home_, next);
    SCOPED_TRACE(o.text());
    ASSERT_EQ(o.status, 0);
    if (o.result) {
      ++recovered;
      EXPECT_TRUE(Says(o, {"did not end", "put back as they were before it", "is kept in KSBACKUP/"}));
    }
    ExpectBeforeOrAfter(before, clean, "after the next start");
    if (HasFailure()) break;
  }
  EXPECT_GT(recovered, 0);
  std::string out;
  EXPECT_TRUE(IndexesMatch(home_, &out)) << out;
}

INSTANTIATE_TEST_SUITE_P(Runs, Faults,
                         ::testing::Values(FaultRun{"recalc", Op::Recalc}, FaultRun{"pairings", Op::Pairings},
                                           FaultRun{"status", Op::Status}),
                         [](const auto& info) { return std::string(info.param.name); });

// A recovery killed in turn at each of its own operations: the start after
// it still puts the run's tables back.
TEST_F(Failsafe, KilledRecoveryIsFinishedAtTheNextStart) {
  Job job;
  const Reference& clean = Clean(job);
  FreshHome();
  const State before = Scan(home_);
  Job recover;
  recover.op = Op::Recover;
  for (long m = 1;; ++m) {
    SCOPED_TRACE("recovery killed at operation " + std::to_string(m));
    FreshHome();
    job.faults = io::FaultPlan{0, 0, clean.ops / 2};
    ASSERT_TRUE(RunChild(home_, job).killed);
    recover.faults = io::FaultPlan{0, 0, m};
    Outcome first = RunChild(home_, recover);
    recover.faults = {};
    bool pending = false;  // killed before its last step that counts
    for (const ks::snapshot::Info& s : ks::snapshot::List(home_)) pending = pending || s.marked;
    Outcome second = RunChild(home_, recover);
    SCOPED_TRACE(second.text());
    EXPECT_EQ(Scan(home_), before) << Diff(before, Scan(home_));
    ExpectOutsideAndBackups();
    if (!first.killed || HasFailure()) break;
    if (pending) {
      ASSERT_EQ(second.result, 1);
    }
  }
}

// A repair killed at each of its operations in turn (a count above the
// rows, an index missing): the next repair puts back what the killed one
// had done, checks again and plans from what is there, and ends with the
// door clean in that one run.
TEST_F(Failsafe, KilledRepairIsFinishedByTheNextInOneRun) {
  auto damage = [&] {
    FreshHome();
    std::string dbf = ReadAll(home_ + "/PLAYER.DBF");
    dbf[4] = static_cast<char>(dbf[4] + 3);  // three rows more than the file holds
    WriteAll(home_ + "/PLAYER.DBF", dbf);
    fs::remove(home_ + "/AREA2/PBASE.MDX");
  };
  Job repair, check;
  repair.op = Op::Repair;
  check.op = Op::Check;
  damage();
  ASSERT_NE(RunChild(home_, check).result, 0) << "the damage is found";
  Outcome clean = RunChild(home_, repair);
  ASSERT_EQ(clean.result, 0) << clean.text();
  ASSERT_EQ(RunChild(home_, check).result, 0);
  for (long n = 1; n <= clean.ops; ++n) {
    SCOPED_TRACE("repair killed at operation " + std::to_string(n));
    damage();
    repair.faults = io::FaultPlan{0, 0, n};
    ASSERT_TRUE(RunChild(home_, repair).killed);
    repair.faults = {};
    Outcome next = RunChild(home_, repair);
    EXPECT_EQ(next.result, 0) << next.text();
    Outcome after = RunChild(home_, check);
    EXPECT_EQ(after.result, 0) << after.text();
    ExpectOutsideAndBackups();
    if (HasFailure()) break;
  }
}

// While another program's run is at work on the door, a run does not start.
TEST_F(Failsafe, RunRefusedWhileAnotherIsAtWork) {
  FreshHome();
  const State before = Scan(home_);
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  pid_t other = ::fork();
  if (other == 0) {
    ks::snapshot::Snapshot s;
    if (s.begin(home_, "recalc") != 0) _exit(1);
    char c = 1;
    if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) < 0) _exit(1);
    s.finish();
    s.discard();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  Outcome o = RunChild(home_, Job{});
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  int st = 0;
  ::waitpid(other, &st, 0);
  SCOPED_TRACE(o.text());
  EXPECT_NE(o.result, 0);
  EXPECT_TRUE(Says(o, {"not started: another program is at work on this door", "Nothing was changed"}));
  EXPECT_EQ(Scan(home_), before) << Diff(before, Scan(home_));
}

// A run whose pstats can be neither opened nor created fails there (the
// fatal "1" it would be outside a run), with its tables put back and the
// program still there: AREA2's pstats is missing, and the disk fills at
// each operation in turn, so that once it is its making that fails.
TEST_F(Failsafe, PstatsThatCannotBeMadeFailsTheRun) {
  FreshHome();
  fs::remove(pristine_ + "/AREA2/PSTATS.DBF");
  fs::remove(pristine_ + "/AREA2/PSTATS.MDX");
  FreshHome();
  const State before = Scan(home_);
  Outcome clean = RunChild(home_, Job{});
  ASSERT_EQ(clean.result, 0) << clean.text();
  int pstats = 0;
  for (long n = 1; n <= clean.ops; ++n) {
    SCOPED_TRACE("disk full from operation " + std::to_string(n));
    FreshHome();
    Job job;
    job.faults = FullDisk(n);
    Outcome o = RunChild(home_, job);
    SCOPED_TRACE(o.text());
    ASSERT_FALSE(o.killed);
    ASSERT_EQ(o.status, 0);  // the program was never ended
    if (o.result != 0) {
      EXPECT_EQ(Scan(home_), before) << Diff(before, Scan(home_));
      if (Says(o, {"PSTATS", "every table it had changed was put back"})) ++pstats;
    }
    ExpectOutsideAndBackups();
    if (HasFailure()) return;
  }
  EXPECT_GT(pstats, 0);
}

}  // namespace
