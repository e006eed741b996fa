// kssys check on the benchmark door of bench_recalc (50 areas, 5,000
// players, 200,000 games) against the plain read of every table and index
// file it reads, and of every file of the home: the check in this process
// (CheckDoor) and as the command (kssys check --quiet), best of five each.
//
//   bench_check [--keep DIR] [--games N]
//
// The door is made by bench_recalc --keep (beside this program; --games
// is handed to it); --keep leaves it in DIR, and a DIR that already holds
// a door is used as it is.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "check/CHECK.h"
#include "door/DBASERTN.h"
#include "platform/dos/dos.h"
#include "../plain_read.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Walks the home with its subfolders and returns the paths of the regular files; with tablesOnly
// just the .DBF and .MDX ones, in upper or lower case.
std::vector<std::string> Files(const std::string& home, bool tablesOnly) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && it->path().filename() == "KSBACKUP") {
      // Keeps the walk out of the backup folder, so its copies count in neither list.
      it.disable_recursion_pending();
      continue;
    }
    std::string ext = it->path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (it->is_regular_file() && (!tablesOnly || ext == ".DBF" || ext == ".MDX")) out.push_back(it->path().string());
  }
  return out;
}

using bench::PlainRead;

int Run(const std::vector<std::string>& argv) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    ::execv(args[0], args.data());
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

template <typename F>
double Best(F f) {
  // Larger than any real run, so the first time replaces it. Keeping the smallest of five drops
  // runs slowed by a cold cache or other work.
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto t0 = Clock::now();
    f();
    best = std::min(best, Seconds(t0, Clock::now()));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::string keep, games;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--keep") == 0) keep = argv[i + 1];
    if (std::strcmp(argv[i], "--games") == 0) games = argv[i + 1];
  }
  std::string bin = fs::absolute(fs::path(argv[0])).parent_path().string();
  std::string home = keep;
  if (home.empty()) {
    std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string tmpl = base + "/kscheckXXXXXX";
    std::vector<char> t(tmpl.begin(), tmpl.end());
    t.push_back('\0');
    if (!::mkdtemp(t.data())) return 1;
    home = std::string(t.data()) + "/door";
  }
  if (!fs::exists(home + "/KSDOOR.DBF") && !fs::exists(home + "/ksdoor.dbf")) {
    std::vector<std::string> make = {bin + "/bench_recalc", "--keep", home, "--recalc-only"};
    if (!games.empty()) make.insert(make.end(), {"--games", games});
    if (Run(make) != 0) {
      std::fprintf(stderr, "bench_recalc could not make the door\n");
      return 1;
    }
  }
  fs::current_path(home);
  ks::InitDatabase();

  std::vector<std::string> tables = Files(home, true), all = Files(home, false);
  long long tableBytes = PlainRead(tables), allBytes = PlainRead(all);
  double readTables = Best([&] { PlainRead(tables); });
  double readAll = Best([&] { PlainRead(all); });
  ks::check::Result r;
  double inProcess = Best([&] { r = ks::check::CheckDoor(); });
  int status = 0;
  double command = Best([&] { status = Run({bin + "/kssys", "check", "--quiet", "-C", home}); });

  std::printf("door: %ld tables, %ld rows; %s (status %d)\n", r.tables, r.rows, r.clean() ? "clean" : "not clean",
              status);
  std::printf("plain read of the %zu table and index files (%.1f MiB): %.4f s\n", tables.size(),
              tableBytes / 1048576.0, readTables);
  std::printf("plain read of all %zu files of the home (%.1f MiB):      %.4f s\n", all.size(), allBytes / 1048576.0,
              readAll);
  std::printf("CheckDoor in this process:        %.4f s  (%.2f x the table files, %.2f x all files)\n", inProcess,
              inProcess / readTables, inProcess / readAll);
  std::printf("kssys check --quiet (a process):  %.4f s  (%.2f x the table files, %.2f x all files)\n", command,
              command / readTables, command / readAll);
  fs::current_path("/");
  if (keep.empty()) fs::remove_all(fs::path(home).parent_path());
  return 0;
}
