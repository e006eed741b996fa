// The standings and a rating history on a large sample door, against the
// recalculation's own computation: its engine reading what it reads (every
// player, rbase, pbase and game row, every move file's time) and rating
// every game, writing nothing, in a process of its own. kssys standings
// (text, html) and kssys history run as the sysop runs them, in turn with
// it, median of the runs. Their output is checked against the
// computation's: after a recalculation the ladder's names and ratings, in
// its order, are the computation's byte for byte, and the history's last
// rating is the computation's rating of that player.
//
//   bench_ladder [--areas N] [--players N] [--games N] [--runs N] [--keep DIR]
//
// --games is the games of the whole door (default 2,000,000, all of them
// completed, 40 % with a move file), spread over the areas. --keep makes the
// home in DIR and leaves it there; a DIR that holds a door is used as it is.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../process.h"
#include "door/DBASERTN.h"
#include "maint/recalcstate.h"
#include "platform/dos/dos.h"

extern char** environ;

namespace {

using bench::Clock;
using bench::Finish;
using bench::Median;
using bench::Run;

struct Config {
  long areas = 50, players = 5000, games = 2000000;
  int runs = 5;
  std::string keep;
};

// args[0] with its standard output into out.
Run Spawn(std::vector<std::string> args, const std::string& out) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  auto t0 = Clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? Finish(pid, t0) : Run{};
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Trimmed(const char* p, int n) {
  int len = 0;
  while (len < n && p[len] != '\0') ++len;
  while (len > 0 && p[len - 1] == ' ') --len;
  return std::string(p, static_cast<std::size_t>(len));
}

// The computation, in a process of its own: the recalculation's engine on
// the home, read only; into out (when given) the players of the ladder in
// its order as "NAME,RATING" lines, and the rating of the first of them.
Run Computation(const std::string& home, const std::string& out) {
  auto t0 = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (dos::chdir(home.c_str()) != 0) std::_Exit(2);
    ks::InitDatabase();
    ks::maint::Recalc r(ks::maint::Access::ReadOnly);
    if (int e = r.reset() ? 1 : r.areaStats() ? 2 : r.ratings() ? 3 : 0) {
      std::fprintf(stderr, "bench_ladder: the computation failed (%d)\n", e);
      std::_Exit(1);
    }
    if (out.empty()) std::_Exit(0);
    // The ladder: the stored rows, not deleted, not blank, by rating, then name.
    ks::maint::PlayerFields f = r.playerFields();
    struct Entry {
      std::string name;
      int rating;
    };
    std::vector<Entry> ladder;
    for (long p = 0; p < r.storedPlayers(); ++p) {
      const char* row = r.players().row(p);
      std::string name = Trimmed(row + f.name.offset, f.name.width);
      if (row[0] == '*' || name.empty() || name[0] == ' ') continue;
      ladder.push_back({name, ks::maint::ValueOf(row, f.rating)});
    }
    std::stable_sort(ladder.begin(), ladder.end(), [](const Entry& a, const Entry& b) {
      return a.rating != b.rating ? a.rating > b.rating : a.name < b.name;
    });
    std::ofstream o(out);
    for (const Entry& e : ladder) o << e.name << ',' << e.rating << '\n';
    o.close();
    std::_Exit(o ? 0 : 1);
  }
  return Finish(pid, t0);
}

// "name,rating" of each line of the standings' CSV (names of the sample
// need no quoting).
std::string NamesAndRatings(const std::string& csv) {
  std::istringstream in(csv);
  std::string line, out;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ls(line);
    std::string cell;
    while (std::getline(ls, cell, ',')) f.push_back(cell);
    if (f.size() >= 3) out += f[1] + "," + f[2] + "\n";
  }
  return out;
}

// The last "rating_after" of the history's JSON.
std::string LastRating(const std::string& json) {
  std::size_t at = json.rfind("\"rating_after\": ");
  if (at == std::string::npos) return "";
  at += 16;
  return json.substr(at, json.find(',', at) - at);
}


long Max(const std::vector<long>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  Config c;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--areas") c.areas = std::atol(argv[i + 1]);
    else if (a == "--players") c.players = std::atol(argv[i + 1]);
    else if (a == "--games") c.games = std::atol(argv[i + 1]);
    else if (a == "--runs") c.runs = std::atoi(argv[i + 1]);
    else if (a == "--keep") c.keep = std::filesystem::absolute(argv[i + 1]).string();
  }
  std::string tmp = std::filesystem::temp_directory_path() / ("bench_ladder." + std::to_string(::getpid()));
  std::filesystem::create_directories(tmp);
  std::string home = c.keep.empty() ? tmp + "/door" : c.keep;
  if (!dos::exists((home + "/ksdoor.dbf").c_str())) {
    std::string perArea = std::to_string(std::max(1L, c.games / c.areas));
    Run g = Spawn({KS_SAMPLE, home, "--areas", std::to_string(c.areas), "--players", std::to_string(c.players),
                   "--games", perArea, "--completed", "100", "--move-files", "40", "--seed", "5"},
                  tmp + "/sample.out");
    if (!g.ok) {
      std::fprintf(stderr, "bench_ladder: the sample home could not be made\n");
      return 1;
    }
    std::printf("sample home: %s (%.1f s)\n", ReadAll(tmp + "/sample.out").c_str(), g.seconds);
  }
  // A recalculation first: the stored ratings are then what the games give.
  Run rc = Spawn({KS_KSSYS, "-q", "-C", home, "recalc"}, tmp + "/recalc.out");
  if (!rc.ok) {
    std::fprintf(stderr, "bench_ladder: kssys recalc failed\n");
    return 1;
  }
  std::printf("kssys recalc: %.3f s, %ld KiB\n", rc.seconds, rc.peakKiB);

  // The check: the same ladder, the same last rating.
  Run ref = Computation(home, tmp + "/reference.txt");
  if (!ref.ok) std::fprintf(stderr, "bench_ladder: the computation did not end well\n");
  Spawn({KS_KSSYS, "-q", "-C", home, "standings", "--format", "csv"}, tmp + "/standings.csv");
  std::string reference = ReadAll(tmp + "/reference.txt");
  bool same = !reference.empty() && NamesAndRatings(ReadAll(tmp + "/standings.csv")) == reference;
  std::string top = reference.substr(0, reference.find(','));
  std::string topRating = reference.substr(top.size() + 1, reference.find('\n') - top.size() - 1);
  Spawn({KS_KSSYS, "-q", "-C", home, "history", top, "--json"}, tmp + "/history.json");
  same = same && LastRating(ReadAll(tmp + "/history.json")) == topRating;
  std::printf("check: the ladder and %s's last rating %s: %s\n", top.c_str(), topRating.c_str(),
              same ? "the same as the computation's" : "DIFFERENT");

  struct Measure {
    const char* what;
    std::vector<std::string> args;
    std::vector<double> secs;
    std::vector<long> peak;
  };
  std::vector<Measure> m = {
      {"computation (engine, read only)", {}, {}, {}},
      {"kssys standings", {KS_KSSYS, "-q", "-C", home, "standings"}, {}, {}},
      {"kssys standings --format html", {KS_KSSYS, "-q", "-C", home, "standings", "--format", "html"}, {}, {}},
      {"kssys history NAME", {KS_KSSYS, "-q", "-C", home, "history", top}, {}, {}},
      {"kssys history NAME --svg -", {KS_KSSYS, "-q", "-C", home, "history", top, "--svg", "-"}, {}, {}},
  };
  bool ok = same;
  for (int r = 0; r < c.runs; ++r)
    for (Measure& one : m) {
      Run x = one.args.empty() ? Computation(home, "") : Spawn(one.args, tmp + "/out");
      ok = ok && x.ok;
      one.secs.push_back(x.seconds);
      one.peak.push_back(x.peakKiB);
    }
  double base = Median(m[0].secs);
  std::printf("%-34s %10s %8s %10s\n", "", "median s", "ratio", "peak MiB");
  for (const Measure& one : m)
    std::printf("%-34s %10.3f %7.2fx %10.1f\n", one.what, Median(one.secs), base > 0 ? Median(one.secs) / base : 0,
                static_cast<double>(Max(one.peak)) / 1024.0);
  std::printf("target: standings and history within 1.2x the computation\n");
  if (!same) std::printf("(kept for a look: %s)\n", tmp.c_str());
  else std::filesystem::remove_all(tmp);  // the home with it, unless --keep put it elsewhere
  return ok ? 0 : 1;
}
