// What one step of the dialogs and browsers costs on tables of 1,000,
// 100,000 and 1,000,000 rows: the record routines behind the game and player
// dialogs' Next and Save, a browser's open (the table opened, its first page
// drawn, Esc, closed) and a delete in the player browser (with the pack it
// must do), as the full-screen program runs them, in one process, warm
// cache. Every one of them opens and closes its table, as the program does;
// the first open of each table in the process checks its index against its
// rows (timed apart), every later one finds it as it was left.
//
//   bench_dialogs [--door PROGRAM [KIND]] [ROWS...]   (default 1000 100000 1000000)
//
// --door: the door's stand-in (ks_door_standin) at work on the same tables
// while the steps are timed: KIND session (default: it holds the player and
// game tables open and locks them for each change, as a multi-user dBASE
// library does) or open-close (no locks).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "door/DBASERTN.h"
#include "platform/pc/headless.h"
#include "platform/pc/keys.h"
#include "platform/table/core.h"
#include "screen/BROWSE.h"

extern char** environ;

namespace fld = ks::fld;

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

// The median of n timed calls of fn, in microseconds.
double Median(int n, const std::function<void()>& fn) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    fn();
    v.push_back(Micros(t0, Clock::now()));
  }
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Bytes this process has read and written so far (/proc/self/io).
void IoBytes(long long* read, long long* written) {
  *read = *written = 0;
  if (std::FILE* f = std::fopen("/proc/self/io", "r")) {
    char key[32];
    long long v;
    while (std::fscanf(f, "%31s %lld", key, &v) == 2) {
      if (!std::strcmp(key, "rchar:")) *read = v;
      if (!std::strcmp(key, "wchar:")) *written = v;
    }
    std::fclose(f);
  }
}

void Put(DATA4* d, int j, const std::string& text) { f4assign(d4field_j(d, j), text.c_str()); }

// A home with `rows` players (rbase rows for every tenth) and one area of
// `rows` games, through the open routines and the table calls.
void Make(long rows) {
  ks::OpenDoor();
  d4append_blank(ks::data);
  Put(ks::data, fld::door::kDoorId, "CHESS1");
  Put(ks::data, fld::door::kDoorPath, "chess1");
  Put(ks::data, fld::door::kRateStyle, "R");
  d4write(ks::data, 1);
  d4close(ks::data);
  ks::KSRECNO = 1;
  ks::ReadDoorPath();
  ks::CreateGameMaster();
  ks::OpenGame();
  char name[32];
  for (long r = 1; r <= rows; ++r) {
    d4append_blank(ks::data);
    std::snprintf(name, sizeof name, "PLAYER %07ld", r % 5000);
    Put(ks::data, fld::game::kGameNumbr, std::to_string(r));
    Put(ks::data, fld::game::kWhiteName, name);
    std::snprintf(name, sizeof name, "PLAYER %07ld", (r * 7) % 5000);
    Put(ks::data, fld::game::kBlackName, name);
    Put(ks::data, fld::game::kStatus, r % 3 ? "C" : "A");
    Put(ks::data, fld::game::kStatusGme, std::to_string(r % 8));
    d4write(ks::data, r);
  }
  d4close(ks::data);
  ks::OpenPlayer();  // one blank row to begin with
  ks::OpenRatingBase();
  for (long r = 1; r <= rows; ++r) {
    if (r > 1) d4append_blank(ks::data);
    std::snprintf(name, sizeof name, "PLAYER %07ld", r);
    Put(ks::data, fld::player::kName, name);
    Put(ks::data, fld::player::kRating, std::to_string(1000 + r % 1400));
    d4write(ks::data, r);
    if (r % 10 == 0) {
      d4append_blank(ks::rdata);
      Put(ks::rdata, fld::rbase::kName, name);
      Put(ks::rdata, fld::rbase::kRating, "1700");
      d4write(ks::rdata, d4recno(ks::rdata));
    }
  }
  d4close(ks::rdata);
  d4close(ks::data);
}

}  // namespace

// The door at work in dir until it is stopped (see --door).
struct Door {
  pid_t pid = -1;
  std::string stop;
  void start(const std::string& program, const std::string& kind, const std::string& dir) {
    std::string games;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
      if (e.path().filename().string() == "CHESS1.DBF") games = e.path().lexically_relative(dir).string();
    stop = dir + "/STOP.door";
    std::string log = dir + "/door.log";
    std::vector<std::string> args = {program, "run", kind, dir, games, log, stop, "7"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  // Stops it; the number of changes it made.
  long finish() {
    if (pid < 0) return 0;
    if (std::FILE* f = std::fopen(stop.c_str(), "w")) std::fclose(f);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
    long n = 0;
    if (std::FILE* f = std::fopen((stop.substr(0, stop.size() - 9) + "door.log").c_str(), "r")) {
      for (int c; (c = std::fgetc(f)) != EOF;) n += c == '\n';
      std::fclose(f);
    }
    return n;
  }
};

int main(int argc, char** argv) {
  std::vector<long> sizes;
  std::string door, kind = "session";
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--door" && i + 1 < argc) {
      door = argv[++i];
      if (i + 1 < argc && (std::string(argv[i + 1]) == "session" || std::string(argv[i + 1]) == "open-close"))
        kind = argv[++i];
      continue;
    }
    sizes.push_back(std::max(2L, std::atol(argv[i])));
  }
  if (sizes.empty()) sizes = {1000, 100000, 1000000};
  pc::HeadlessDisplay& h = pc::installHeadless();
  std::printf("median of the calls, microseconds, warm cache; target: each step under 2,000 us at every size\n");
  if (!door.empty()) std::printf("with the door at work beside them (%s)\n", kind.c_str());
  std::printf("%-9s %11s %10s %10s %10s %10s %10s %10s %12s %16s\n", "rows", "first open", "game Next", "game Save",
              "plyr Next", "plyr Save", "open game", "open plyr", "delete+pack", "a Save reads/writes");
  for (long rows : sizes) {
    char dir[] = "/tmp/ks_bench_dialogs_XXXXXX";
    if (!::mkdtemp(dir) || ::chdir(dir) != 0) {
      std::perror("bench_dialogs: temporary directory");
      return 1;
    }
    ks::InitDatabase();
    ks::InitBrowse();
    Make(rows);
    // A new process: nothing known of the tables.
    ks::table::forgetCheckedIndexes();
    ks::KSRECNO = 1;
    ks::ReadDoorPath();

    auto f0 = Clock::now();
    ks::OpenGame();
    d4close(ks::data);
    double first = Micros(f0, Clock::now());
    Door beside;
    if (!door.empty()) beside.start(door, kind, dir);

    ks::GameRecord g;
    ks::GMRECNO = rows / 2;
    ks::ReadGameRecord(&g, 0);
    double gameNext = Median(200, [&] { ks::ReadGameRecord(&g, +1); });
    double gameSave = Median(200, [&] {
      std::snprintf(g.last_move, sizeof g.last_move, "%s", ks::GMRECNO % 2 ? "e2e4" : "d7d5");
      ks::WriteGameRecord(&g);
    });

    long long r0, w0, r1, w1;
    IoBytes(&r0, &w0);
    ks::WriteGameRecord(&g);
    IoBytes(&r1, &w1);

    ks::PlayerRecord p;
    ks::PLRECNO = rows / 2;
    ks::ReadPlayerRecord(&p, 0);  // the first open of player and rbase
    double playerNext = Median(200, [&] { ks::ReadPlayerRecord(&p, +1); });
    double playerSave = Median(200, [&] {
      std::snprintf(p.wins, sizeof p.wins, "%d", static_cast<int>(ks::PLRECNO % 100));
      std::snprintf(p.base_rating, sizeof p.base_rating, "%s", "1650");
      ks::WritePlayerRecord(&p);
    });

    auto browse = [&](void (*front)()) {
      return Median(50, [&] {
        h.pushKey(pc::key::Esc);
        ks::TRECNO = 1;
        ks::CURRECNO = 0;
        front();
      });
    };
    double openGame = browse(ks::BrowseGame);
    double openPlayer = browse(ks::BrowsePlayer);

    // One delete in the player browser: Del, Y, Esc.
    h.pushKey(pc::key::Del);
    h.pushKey('y');
    h.pushKey(pc::key::Esc);
    ks::TRECNO = 1;
    ks::CURRECNO = 0;
    auto d0 = Clock::now();
    ks::BrowsePlayer();
    double del = Micros(d0, Clock::now());

    long doorChanges = beside.finish();
    std::printf("%-9ld %11.0f %10.0f %10.0f %10.0f %10.0f %10.0f %10.0f %12.0f %9lld/%lld B\n", rows, first, gameNext,
                gameSave, playerNext, playerSave, openGame, openPlayer, del, r1 - r0, w1 - w0);
    if (!door.empty()) std::printf("          (the door made %ld changes meanwhile)\n", doorChanges);
    std::fflush(stdout);
    d4init_undo(&ks::CodeBase);
    if (::chdir("/") == 0) std::filesystem::remove_all(dir);
  }
  return 0;
}
