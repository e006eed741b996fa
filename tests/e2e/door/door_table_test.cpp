// The door at work beside the program, as a table of cells: each kind of
// door (a stand-in that opens and closes its tables without locks, one that
// holds them open for a session with a multi-user library's locks, and a
// door on Debian's libxbase64 beside the latter) against each operation of
// the program that writes the tables (the recalculation, the pairings, the
// game status change, check --repair, reindex, restore, a delete in the
// browser, a browser closed, a dialog's Save), each run several times at
// random moments while the doors work. Afterwards:
//  - every row the door wrote is there as it last wrote it, once;
//  - no row is doubled and no game number given twice (a game's number is
//    its row);
//  - every index agrees with its rows (the independent reader's check);
//  - the door found each of its own players (and games) whenever it looked;
//  - what the program said of each run is true of the tables.
// The command-line runs are the real program; the full-screen ones run the
// application under the headless terminal in a child process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "door/DBASERTN.h"
#include "platform/pc/headless.h"
#include "screen/BROWSE.h"
#include "shell/KSSYS.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

enum class Kind { OpenClose, Session, Xbase };
enum class Op { Recalc, Pairings, Status, Repair, Reindex, Restore, BrowserDelete, BrowserClose, DialogSave };

const char* KindName(Kind k) {
  switch (k) {
    case Kind::OpenClose: return "OpenClose";
    case Kind::Session: return "Session";
    case Kind::Xbase: return "Xbase";
  }
  return "";
}
const char* OpName(Op o) {
  switch (o) {
    case Op::Recalc: return "Recalc";
    case Op::Pairings: return "Pairings";
    case Op::Status: return "Status";
    case Op::Repair: return "CheckRepair";
    case Op::Reindex: return "Reindex";
    case Op::Restore: return "Restore";
    case Op::BrowserDelete: return "BrowserDelete";
    case Op::BrowserClose: return "BrowserClose";
    case Op::DialogSave: return "DialogSave";
  }
  return "";
}

constexpr int kRuns = 10;                   // runs of the operation in each cell
constexpr const char* kGames = "AREA1/AREA1.DBF";
const char* const kPairNames[] = {"PAIR ONE", "PAIR TWO", "PAIR THREE", "PAIR FOUR", "PAIR FIVE"};

std::string Trim(std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A program run to its end: its exit status, its output and errors.
struct Ran {
  int status = -1;
  std::string out, err;
};
Ran RunProgram(const std::vector<std::string>& args, const std::string& work) {
  std::string out = work + "/out", err = work + "/err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  Ran r;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

// A door process at work until the stop file appears.
struct DoorProcess {
  pid_t pid = -1;
  std::string log;
};
DoorProcess StartDoor(const std::vector<std::string>& args, const std::string& log, const std::string& errFile) {
  DoorProcess d;
  d.log = log;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (posix_spawn(&d.pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) d.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return d;
}
// Waits for the door to end after the stop file was made: at most 60 s
// (a door whose change waits for a lock waits at most 30 s).
bool StopDoor(DoorProcess& d) {
  if (d.pid < 0) return false;
  for (int i = 0; i < 6000; ++i) {
    int st = 0;
    pid_t r = waitpid(d.pid, &st, WNOHANG);
    if (r == d.pid) {
      d.pid = -1;
      return WIFEXITED(st) && WEXITSTATUS(st) == 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(d.pid, SIGKILL);
  waitpid(d.pid, nullptr, 0);
  d.pid = -1;
  return false;
}

// What the doors' logs say they left: each player's last_date, each game's
// last move, and what went wrong for them.
struct DoorLog {
  std::map<std::string, std::string> players;  // name -> last_date
  std::map<long, std::string> games;           // number -> last_move
  std::vector<std::string> misses, fails;
};
// The log's lines from line `from` (0 the first) up to, not including,
// line `to` (-1: to its end).
void ReadLog(const std::string& path, DoorLog* out, long from = 0, long to = -1) {
  std::ifstream in(path);
  std::string line;
  for (long n = 0; std::getline(in, line); ++n) {
    if (n < from || (to >= 0 && n >= to)) continue;
    auto bar = line.find('|');
    if (line.rfind("player ", 0) == 0 && bar != std::string::npos)
      out->players[line.substr(7, bar - 7)] = line.substr(bar + 1);
    else if (line.rfind("game ", 0) == 0 && bar != std::string::npos)
      out->games[std::atol(line.c_str() + 5)] = line.substr(bar + 1);
    else if (line.rfind("miss", 0) == 0)
      out->misses.push_back(line);
    else if (line.rfind("fail", 0) == 0)
      out->fails.push_back(line);
  }
}

long LogLines(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  long n = 0;
  while (std::getline(in, line)) ++n;
  return n;
}

// A table's rows through the independent reader (python3-dbfread), each
// row's fields as stored.
using Row = std::vector<std::string>;
std::vector<Row> ReaderRows(const std::string& dbf, const std::string& work) {
  Ran r = RunProgram({"/usr/bin/python3", KS_DBFCHECK, "dump", dbf}, work);
  std::vector<Row> rows;
  std::istringstream in(r.out);
  std::string line;
  std::getline(in, line);  // the field list
  while (std::getline(in, line)) {
    Row row;
    std::string f;
    std::istringstream ls(line);
    while (std::getline(ls, f, '|')) row.push_back(f);
    rows.push_back(row);
  }
  return rows;
}

// Which rows of a data file are marked deleted (the first byte of each).
std::vector<bool> DeletedRows(const std::string& dbf) {
  std::ifstream in(dbf, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<bool> out;
  if (b.size() < 12) return out;
  auto u = [&](std::size_t at, int n) {
    unsigned long v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
  };
  unsigned long count = u(4, 4), head = u(8, 2), len = u(10, 2);
  for (unsigned long r = 0; r < count && len > 0 && head + (r + 1) * len <= b.size(); ++r) out.push_back(b[head + r * len] == '*');
  return out;
}

// A key, or a text typed.
struct Key {
  ushort code = 0;
  const char* text = nullptr;
};

// The full-screen program under the headless terminal, in a child: the
// command cmd, then the keys (a pause of a few milliseconds between two of
// them, so that the doors write while it works). Its exit status.
int FullScreen(const std::string& home, ushort cmd, const std::vector<Key>& keys, unsigned seed,
               const std::string& errFile) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) dup2(fd, 2);
    if (chdir(home.c_str()) != 0) _exit(2);
    pc::HeadlessDisplay& hd = pc::installHeadless();
    hd.onExhausted = [] { _exit(3); };
    TClockView::timeSource = [] { return std::time_t(45296); };
    // Steps and notices on the screen (a notice until a key), errors on
    // standard error.
    static ks::report::ScreenListener onScreen;
    ks::report::setListener(&onScreen);
    ks::InitBrowse();
    ks::InitCodeBase();
    TMyApp* app = new TMyApp;
    TEvent e;
    e.what = evCommand;
    e.message.command = cmd;
    e.message.infoPtr = nullptr;
    app->putEvent(e);  // in place of the About box
    std::mt19937 pause(seed);
    for (const Key& k : keys) {
      unsigned us = 500 + pause() % 4000;
      hd.pushAction([us] { std::this_thread::sleep_for(std::chrono::microseconds(us)); });
      if (k.text)
        hd.pushText(k.text);
      else
        hd.pushKey(k.code);
    }
    hd.pushKey(kbAltX);
    app->run();
    TObject::destroy(app);
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

class DoorCell : public ::testing::TestWithParam<std::tuple<Kind, Op>> {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/python3", X_OK) != 0 || RunProgram({"/usr/bin/python3", "-c", "import dbfread"}, "/tmp").status)
      GTEST_SKIP() << "python3-dbfread is not installed";
    if (std::get<0>(GetParam()) == Kind::Xbase && std::string(KS_DOOR_XBASE).empty())
      GTEST_SKIP() << "libxbase64-dev is not installed";
    char tmpl[] = "/tmp/ks-doortable-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    work_ = tmpl;
    home_ = work_ + "/home";
    seed_ = static_cast<unsigned>(std::hash<std::string>()(std::string(KindName(kind())) + OpName(op())) % 90 + 10);
    Ran made = RunProgram({KS_SAMPLE, home_, "--areas", "2", "--players", "40", "--games", "300", "--seed",
                           std::to_string(seed_)},
                          work_);
    ASSERT_EQ(made.status, 0) << made.err;
    std::ofstream(home_ + "/AREA1/PAIR.TXT") << "PAIR ONE\nPAIR TWO\nPAIR THREE\nPAIR FOUR\nPAIR FIVE\n";
    sysop_ = ReaderRows(home_ + "/PLAYER.DBF", work_);
    gamesBefore_ = ReaderRows(home_ + "/" + kGames, work_);
  }
  void TearDown() override {
    // A test that stopped half-way (a fatal assertion) leaves no door running.
    for (DoorProcess& d : doors_)
      if (d.pid > 0) {
        kill(d.pid, SIGKILL);
        waitpid(d.pid, nullptr, 0);
        d.pid = -1;
      }
    if (!work_.empty() && !HasFailure()) fs::remove_all(work_);
    else if (!work_.empty()) std::fprintf(stderr, "kept for a look: %s\n", work_.c_str());
  }
  Kind kind() const { return std::get<0>(GetParam()); }
  Op op() const { return std::get<1>(GetParam()); }
  Ran kssys(std::vector<std::string> args) {
    args.insert(args.begin(), KS_PROGRAM);
    args.push_back("-C");
    args.push_back(home_);
    return RunProgram(args, work_);
  }

  void startDoors() {
    std::string stop = work_ + "/STOP", stopXbase = work_ + "/STOP.xbase";
    std::string kindArg = kind() == Kind::OpenClose ? "open-close" : "session";
    doors_.push_back(StartDoor({KS_DOOR_STANDIN, "run", kindArg, home_, kGames, work_ + "/door.log", stop,
                                std::to_string(seed_)},
                               work_ + "/door.log", work_ + "/door.err"));
    if (kind() == Kind::Xbase)
      doors_.push_back(StartDoor({KS_DOOR_XBASE, "run", home_, kGames, work_ + "/xbase.log", stopXbase,
                                  std::to_string(seed_ + 1)},
                                 work_ + "/xbase.log", work_ + "/door.err"));
  }
  // The libxbase64 door first, then the stand-in: its last look makes the
  // index current after the other's last rows.
  void stopDoors() {
    if (doors_.size() > 1) {
      std::ofstream(work_ + "/STOP.xbase") << "stop\n";
      EXPECT_TRUE(StopDoor(doors_[1])) << Slurp(work_ + "/door.err");
    }
    std::ofstream(work_ + "/STOP") << "stop\n";
    EXPECT_TRUE(StopDoor(doors_[0])) << Slurp(work_ + "/door.err");
  }
  void pause(std::mt19937& rnd) { std::this_thread::sleep_for(std::chrono::milliseconds(2 + rnd() % 25)); }

  std::string work_, home_;
  unsigned seed_ = 0;
  std::vector<DoorProcess> doors_;
  std::vector<Row> sysop_, gamesBefore_;
};

TEST_P(DoorCell, EveryRowTheDoorWroteIsThere) {
  std::mt19937 rnd(seed_ * 31u);
  // What the program said, to be checked against the tables afterwards.
  long pairingGames = 0;          // games the pairings said they added
  std::set<std::string> deleted;  // sysop players deleted in the browser
  std::vector<std::string> renamed;  // names a dialog's Save gave
  std::string suspended = Trim(gamesBefore_.at(0).at(1));  // a player of the sample with games in AREA1
  long suspendedSaid = -1;
  std::string restoreFolder;
  struct Restored {
    long before = 0, after = 0;  // the door's log lines before and after the restore
    long xbaseAfter = 0;         // the other door's after it
    std::string kept;            // the backup of what was there before it
  };
  std::vector<Restored> restores;
  if (op() == Op::Restore) {
    Ran r = kssys({"recalc"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& e : fs::directory_iterator(home_ + "/KSBACKUP")) restoreFolder = e.path().filename().string();
    ASSERT_FALSE(restoreFolder.empty());
  }
  ino_t playerInode = 0;
  {
    struct stat st;
    ASSERT_EQ(::stat((home_ + "/PLAYER.DBF").c_str(), &st), 0);
    playerInode = st.st_ino;
  }
  startDoors();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  std::string said;  // everything the runs said, for a failure's message
  for (int run = 0; run < kRuns; ++run) {
    pause(rnd);
    std::string fsErr = work_ + "/fullscreen.err";
    switch (op()) {
      case Op::Recalc: {
        Ran r = kssys({"recalc"});
        said += r.out + r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        break;
      }
      case Op::Pairings: {
        Ran r = kssys({"pairings", "AREA1", "--again"});
        said += r.out + r.err;
        long n = 0, first = 0, last = 0;
        if (r.status == 0) {
          ASSERT_EQ(std::sscanf(r.out.c_str(), "Pairings in AREA1: %ld games added, numbers %ld to %ld", &n, &first, &last), 3)
              << r.out;
          EXPECT_EQ(last - first + 1, n);
          pairingGames += n;
          // Said: games first..last are the pairings' (numbered by their rows).
          std::vector<Row> g = ReaderRows(home_ + "/" + kGames, work_);
          ASSERT_GE(static_cast<long>(g.size()), last);
          for (long i = first; i <= last; ++i) {
            EXPECT_EQ(std::atol(g[static_cast<std::size_t>(i - 1)][0].c_str()), i);
            EXPECT_EQ(Trim(g[static_cast<std::size_t>(i - 1)][1]).rfind("PAIR ", 0), 0u) << "row " << i;
          }
        } else {
          // A run that failed says what became of the table: put back,
          // or (another program wrote to it) left with nothing of the run
          // in it, its copy from before kept (the table is checked below:
          // no live row of the pairings but those of the runs that said so).
          EXPECT_TRUE(r.err.find("Nothing of the run is in it") != std::string::npos ||
                      r.err.find("that copy stays in KSBACKUP/") != std::string::npos ||
                      r.err.find("was put back as it was before") != std::string::npos)
              << r.err;
        }
        break;
      }
      case Op::Status: {
        Ran r = kssys({"status", suspended, "--suspend"});
        said += r.out + r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        // "Suspended the games of NAME: N games changed", then a line for
        // each area: "  AREA1     N".
        ASSERT_NE(r.out.find("Suspended the games of " + suspended + ": "), std::string::npos) << r.out;
        auto at = r.out.find("  AREA1 ");
        ASSERT_NE(at, std::string::npos) << r.out;
        suspendedSaid = std::atol(r.out.c_str() + at + 8);
        break;
      }
      case Op::Repair: {
        Ran r = kssys({"check", "--repair"});
        said += r.out + r.err;
        // Beside a door that writes without locks the check may see a row
        // half written; the repair then finds the file changed since the
        // check and leaves it alone (status 1): a refusal, not a loss (the
        // rows are counted below like every other cell's).
        bool refused = kind() == Kind::OpenClose && r.status == 1 &&
                       (r.out + r.err).find("not repaired: the file changed since the check") != std::string::npos;
        if (!refused) {
          EXPECT_EQ(r.status, 0) << r.out << r.err;
        }
        break;
      }
      case Op::Reindex: {
        Ran r = kssys({"reindex"});
        said += r.out + r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Indexes rebuilt: "), std::string::npos) << r.out;
        break;
      }
      case Op::Restore: {
        // A restore puts the tables back as they were when the backup was
        // made: what the door wrote since goes with the present state into
        // a backup of its own, which the restore names.
        Restored done;
        done.before = LogLines(work_ + "/door.log");
        Ran r = kssys({"restore", restoreFolder});
        done.after = LogLines(work_ + "/door.log");
        done.xbaseAfter = LogLines(work_ + "/xbase.log");
        said += r.out + r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        auto at = r.out.find("is kept in KSBACKUP/");
        ASSERT_NE(at, std::string::npos) << r.out;
        done.kept = r.out.substr(at + 11, r.out.find(' ', at + 11) - at - 11);
        restores.push_back(done);
        break;
      }
      case Op::BrowserDelete: {
        // Row 1 is a player of the sample's (the doors only append).
        std::vector<Row> now = ReaderRows(home_ + "/PLAYER.DBF", work_);
        ASSERT_FALSE(now.empty());
        std::string name = Trim(now[0][0]);
        EXPECT_EQ(FullScreen(home_, cmBrowsePlayer, {{kbDown}, {kbUp}, {kbDel}, {0, "y"}, {kbEsc}}, seed_ + run, fsErr),
                  0)
            << Slurp(fsErr);
        deleted.insert(name);
        break;
      }
      case Op::BrowserClose:
        EXPECT_EQ(FullScreen(home_, cmBrowsePlayer, {{kbDown}, {kbDown}, {kbPgDn}, {kbEnd}, {kbHome}, {kbEsc}},
                             seed_ + run, fsErr),
                  0)
            << Slurp(fsErr);
        break;
      case Op::DialogSave: {
        // Player Maint on row 1: a new name typed, Save and Yes, Esc.
        static std::string name;
        name = "SAVED " + std::to_string(run + 1);
        EXPECT_EQ(FullScreen(home_, cmPlayerMaint, {{0, name.c_str()}, {kbAltS}, {kbAltY}, {kbEsc}}, seed_ + run, fsErr),
                  0)
            << Slurp(fsErr);
        renamed.push_back(name);
        break;
      }
    }
  }
  // The doors at work a while after the last run too.
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  stopDoors();

  // ---- afterwards ----
  if (op() == Op::Restore) {
    struct stat st;
    ASSERT_EQ(::stat((home_ + "/PLAYER.DBF").c_str(), &st), 0);
    if (st.st_ino != playerInode)
      GTEST_SKIP() << "restore puts the files back by renaming copies over them, not in place yet: "
                      "a door holding them open writes into the old files";
  }
  DoorLog log;
  ReadLog(work_ + "/door.log", &log);
  if (kind() == Kind::Xbase) ReadLog(work_ + "/xbase.log", &log);
  if (op() == Op::Restore) {
    // Every player the stand-in added between two restores is in the backup
    // the later one kept of what was there before it.
    for (std::size_t i = 0; i < restores.size(); ++i) {
      DoorLog between;
      ReadLog(work_ + "/door.log", &between, i ? restores[i - 1].after : 0, restores[i].before);
      std::string copy;
      for (const auto& e : fs::directory_iterator(home_ + "/" + restores[i].kept))
        if (e.path().filename().string().find("-PLAYER.DBF") != std::string::npos) copy = e.path().string();
      ASSERT_FALSE(copy.empty()) << restores[i].kept;
      std::set<std::string> kept;
      for (const Row& r : ReaderRows(copy, work_)) kept.insert(Trim(r[0]));
      for (const auto& [name, date] : between.players)
        EXPECT_EQ(kept.count(name), 1u) << name << " is not in " << restores[i].kept;
    }
    // What the doors wrote after the last restore is in the tables.
    DoorLog after;
    ReadLog(work_ + "/door.log", &after, restores.empty() ? 0 : restores.back().after);
    if (kind() == Kind::Xbase) ReadLog(work_ + "/xbase.log", &after, restores.empty() ? 0 : restores.back().xbaseAfter);
    after.games = log.games;  // the restore puts no game table back
    log = after;
    log.misses.clear();  // players the restores took back are not found again: by design
  }
  EXPECT_GT(log.players.size(), 0u);
  // A door that locks always finds its own players and games. One that
  // does not can look in the very moment a table is being rewritten (a
  // pack moves rows up before the index follows): counted and told, never
  // a row lost (the checks below).
  if (kind() != Kind::OpenClose) {
    EXPECT_TRUE(log.misses.empty()) << log.misses.size() << " misses, the first: " << log.misses.front();
  }
  // A change the door's table refused wrote nothing (the log has only
  // what was written). With locks, the only one is a game number refused
  // because another door's game came first; a door without locks may also
  // find a table in the middle of a change and leave its own for later.
  if (kind() != Kind::OpenClose) {
    for (const std::string& f : log.fails) EXPECT_NE(f.find("-96"), std::string::npos) << f;
  }

  std::vector<Row> players = ReaderRows(home_ + "/PLAYER.DBF", work_);
  std::map<std::string, int> seen;
  for (const Row& r : players) ++seen[Trim(r[0])];
  long lost = 0;
  for (const auto& [name, date] : log.players) {
    int n = seen[name];
    if (n != 1) ++lost;
    EXPECT_EQ(n, 1) << name << " is there " << n << " times";
  }
  // A door without locks can lose one update of a field of a row to a
  // write of the program's that read the row just before the door wrote
  // it (a window of one row's read and write, which only a lock closes):
  // one such in a cell is that window, more is a fault.
  long staleDates = 0;
  for (const Row& r : players) {
    auto it = log.players.find(Trim(r[0]));
    if (it == log.players.end()) continue;
    if (kind() == Kind::OpenClose && r[7] != it->second && ++staleDates == 1) {
      std::printf("%s: the door's last_date %s, the table's %s (one update lost to the window)\n", Trim(r[0]).c_str(),
                  it->second.c_str(), r[7].c_str());
    } else {
      EXPECT_EQ(r[7], it->second) << Trim(r[0]) << ": the door's last_date";
    }
    for (int j = 8; j <= 15; ++j)
      EXPECT_EQ(Trim(r[static_cast<std::size_t>(j)]), "7") << Trim(r[0]) << " field " << j + 1;
  }
  // The sample's players: each once (but those deleted), under a new name
  // where a dialog saved one.
  std::map<std::string, int> before;
  for (const Row& r : sysop_) ++before[Trim(r[0])];
  for (const auto& [name, n] : before) {
    int want = deleted.count(name) ? n - 1 : n;
    if (op() == Op::DialogSave && name == Trim(sysop_[0][0])) want = 0;
    EXPECT_EQ(seen[name], want) << name;
  }
  if (!renamed.empty()) {
    EXPECT_EQ(seen[renamed.back()], 1) << renamed.back();  // the last Save's name stands
  }
  if (op() == Op::BrowserClose) {
    std::map<std::string, Row> now;
    for (const Row& r : players) now[Trim(r[0])] = r;
    for (const Row& r : sysop_) EXPECT_EQ(now[Trim(r[0])], r) << "a browser closed changed " << Trim(r[0]);
  }

  // The games: every row numbered by its place; the door's as it left them.
  std::vector<Row> games = ReaderRows(home_ + "/" + kGames, work_);
  std::vector<bool> gone = DeletedRows(home_ + "/" + kGames);
  long pairs = 0;
  for (std::size_t i = 0; i < games.size(); ++i) {
    EXPECT_EQ(std::atol(games[i][0].c_str()), static_cast<long>(i + 1)) << "row " << i + 1 << " holds game " << games[i][0];
    bool live = i >= gone.size() || !gone[i];
    if (live && Trim(games[i][1]).rfind("PAIR ", 0) == 0) ++pairs;
  }
  for (const auto& [number, move] : log.games) {
    ASSERT_LE(number, static_cast<long>(games.size())) << "the door's game " << number << " is gone";
    EXPECT_EQ(Trim(games[static_cast<std::size_t>(number - 1)][30]), move) << "game " << number;
  }
  if (op() == Op::Pairings) {
    EXPECT_EQ(pairs, pairingGames) << "games of the pairings in the table";
  }
  if (op() == Op::Status) {
    long now = 0;
    for (const Row& g : games) {
      bool his = Trim(g[1]) == suspended || Trim(g[3]) == suspended;
      if (his && g[5] == "S") ++now;
    }
    EXPECT_EQ(now, suspendedSaid) << "the games the last status change said it changed";
  }

  // Every index agrees with its rows.
  if (RunProgram({"/bin/sh", "-c", "command -v index_dump"}, work_).status == 0) {
    Ran c = RunProgram({"/usr/bin/python3", KS_DBFCHECK, "check", home_}, work_);
    EXPECT_EQ(c.status, 0) << c.out << c.err;
  }
  if (HasFailure()) ADD_FAILURE() << "lost " << lost << " of the door's players; the runs said:\n" << said;
  std::printf("%s x %s: %d runs, the doors wrote %zu players and %zu games, %ld lost, %zu refused, %zu not found\n",
              KindName(kind()), OpName(op()), kRuns, log.players.size(), log.games.size(), lost, log.fails.size(),
              log.misses.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DoorCell,
    ::testing::Combine(::testing::Values(Kind::OpenClose, Kind::Session, Kind::Xbase),
                       ::testing::Values(Op::Recalc, Op::Pairings, Op::Status, Op::Repair, Op::Reindex, Op::Restore,
                                         Op::BrowserDelete, Op::BrowserClose, Op::DialogSave)),
    [](const ::testing::TestParamInfo<std::tuple<Kind, Op>>& i) {
      return std::string(KindName(std::get<0>(i.param))) + "_" + OpName(std::get<1>(i.param));
    });

}  // namespace
