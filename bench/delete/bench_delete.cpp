// A row deleted in the record browser of a player table of 1,000,000 rows
// with its index (PLAYER.MDX on NAME): from the Y that answers the delete
// question to the browser waiting for the next key, the backup of the
// table, the pack and the index pass included, measured in process with
// the headless display. The row deleted is the first (every row after it
// moves), one in the middle and the last; then each part alone: the
// backup (made, sealed and kept) and the zap of the open table.
//   bench_delete [rows] [deletes per place]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../player_table.h"
#include "door/DBASERTN.h"
#include "safety/SNAPSHOT.h"
#include "platform/pc/headless.h"
#include "platform/pc/keys.h"
#include "platform/table/core.h"
#include "platform/table/table.h"
#include "screen/BROWSE.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

void Report(const char* what, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double x : ms) sum += x;
  std::printf("  %-34s n=%-3zu median %8.1f ms  mean %8.1f ms  max %8.1f ms\n", what, ms.size(),
              ms[ms.size() / 2], sum / static_cast<double>(ms.size()), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
  std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  std::string tmpl = base + "/ks_bench_delete_XXXXXX";
  std::vector<char> t(tmpl.begin(), tmpl.end());
  t.push_back('\0');
  if (!mkdtemp(t.data()) || chdir(t.data()) != 0) {
    std::perror("bench_delete: temporary directory");
    return 1;
  }
  const std::string dir = t.data();
  if (!bench::writeTable("PLAYER.DBF", rows + 3L * reps + 1)) {
    std::perror("bench_delete: writing the table");
    return 1;
  }
  ks::InitDatabase();
  ks::snapshot::SetKeepDeletes(1);
  ks::OpenPlayer();  // builds PLAYER.MDX
  if (!ks::data || !ks::index) {
    std::fprintf(stderr, "bench_delete: the table does not open\n");
    return 1;
  }
  d4close(ks::data);
  ks::data = nullptr;
  ks::index = nullptr;
  std::printf("bench_delete: %ld rows, record length %d\n", rows, bench::kRecordLength);

  pc::HeadlessDisplay& h = pc::installHeadless();
  ks::InitBrowse();
  struct Place {
    const char* name;
    bool last;
    long at;
    std::vector<double> ms;
  };
  std::vector<Place> places = {{"Del, Y on the first row", false, 1, {}},
                               {"Del, Y on the middle row", false, rows / 2, {}},
                               {"Del, Y on the last row", true, 0, {}}};
  for (int i = 0; i < reps; ++i) {
    for (Place& p : places) {
      Clock::time_point start;
      // The bar on the row: the page starts there.
      ks::OpenPlayer();
      long rec = p.last ? d4reccount(ks::data) : p.at;
      d4close(ks::data);
      ks::data = nullptr;
      ks::index = nullptr;
      ks::CURRECNO = static_cast<std::int32_t>(rec);
      ks::curbrow = 1;
      h.pushKey(pc::key::Del);
      h.pushAction([&] { start = Clock::now(); });
      h.pushKey('Y');
      h.pushAction([&] { p.ms.push_back(Ms(start, Clock::now())); });
      h.pushKey(pc::key::Esc);
      ks::BrowsePlayer();
    }
  }
  std::printf("the delete in the browser (the backup, the pack, the index, the redraw):\n");
  for (const Place& p : places) Report(p.name, p.ms);

  // The parts alone.
  std::vector<double> backup, zap;
  for (int i = 0; i < reps; ++i) {
    ks::OpenPlayer();
    ks::table::Table* tb = ks::table::tableOf(ks::data);
    auto t0 = Clock::now();
    ks::snapshot::Snapshot snap;
    std::string failed;
    int e = snap.begin(dir, "delete");
    if (e == 0) e = snap.addFiles({tb->dbf().path(), tb->mdx().path()}, &failed);
    auto t1 = Clock::now();
    if (e) {
      std::fprintf(stderr, "bench_delete: the backup failed (%d)\n", e);
      return 1;
    }
    int rc = d4zap(ks::data, 1, 1);
    auto t2 = Clock::now();
    snap.keep();
    auto t3 = Clock::now();
    if (rc) {
      std::fprintf(stderr, "bench_delete: the zap failed (%d)\n", rc);
      return 1;
    }
    backup.push_back(Ms(t0, t1) + Ms(t2, t3));
    zap.push_back(Ms(t1, t2));
    d4close(ks::data);
    ks::data = nullptr;
    ks::index = nullptr;
  }
  std::printf("the parts (the first row):\n");
  Report("backup (made, sealed, kept)", backup);
  Report("d4zap (pack and index)", zap);
  std::printf("target: a delete under 150 ms with its backup\n");
  if (chdir("/") == 0) std::filesystem::remove_all(dir);
  return 0;
}
