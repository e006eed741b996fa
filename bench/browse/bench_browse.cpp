// Time from a key to the updated screen in the record browser, on a table of
// 1,000,000 rows in the player layout (19 character fields, record length
// 90), measured in process with the headless display: an action just before
// the key starts the clock, an action just after it (reached when the
// browser waits for the next key, its redraw done) stops it.
//   bench_browse [rows]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "../player_table.h"
#include "platform/pc/headless.h"
#include "platform/pc/keys.h"
#include "platform/table/table.h"
#include "screen/BROWSE.h"
#include "screen/WINDOW.h"

namespace {

using bench::writeTable;
using bench::kRecordLength;
using Clock = std::chrono::steady_clock;

struct Series {
  const char* name;
  std::vector<double> us;
};

// Sorts a copy, so the samples stay in the order they were taken. A series without samples prints
// nothing and avoids a division by zero.
void report(const Series& s) {
  std::vector<double> v = s.us;
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  // Takes the sample at index p * n, held to the last one: with 2000 samples the median is index
  // 1000, the upper of the two middle ones.
  auto pct = [&](double p) { return v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))]; };
  std::printf("  %-22s n=%-6zu mean %8.2f us  median %8.2f us  p99 %8.2f us  max %8.2f us\n",
              s.name, v.size(), sum / v.size(), pct(0.5), pct(0.99), v.back());
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  // mkdtemp fills in the X's in place, so this must be a writable array; the finished name is
  // needed again for the rmdir at the end.
  char dir[] = "/tmp/ks_bench_browse_XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) {
    std::perror("bench_browse: temporary directory");
    return 1;
  }
  auto t0 = Clock::now();
  if (!writeTable("PLAYER.DBF", rows)) {
    std::perror("bench_browse: writing the table");
    return 1;
  }
  auto t1 = Clock::now();
  CODE4 cb;
  d4init(&cb);
  // The table is written without an index, so the open must not look for one.
  cb.auto_open = 0;
  DATA4* d = d4open(&cb, "PLAYER");
  if (!d || d4reccount(d) != rows) {
    std::fprintf(stderr, "bench_browse: the table does not open (%d)\n", cb.error_code);
    return 1;
  }
  std::printf("bench_browse: %ld rows, %d fields, record length %d (written in %.1f s)\n",
              rows, d4num_fields(d), kRecordLength,
              std::chrono::duration<double>(t1 - t0).count());

  pc::HeadlessDisplay& h = pc::installHeadless();
  ks::InitBrowse();
  Clock::time_point start;
  Series downMove{"Down (bar moves)", {}}, downScroll{"Down (page scrolls)", {}},
      pgdn{"PgDn", {}}, end{"End (from the top)", {}}, home{"Home (from the end)", {}};
  // Queues work and measures nothing yet: the entries run inside Browse below. They hold
  // references to start and to the series, which must live until Browse returns; one start is
  // enough because the entries are used up in order.
  auto timed = [&](Series& s, std::uint16_t key) {
    h.pushAction([&] { start = Clock::now(); });
    h.pushKey(key);
    h.pushAction([&s, &start] {
      s.us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    });
  };
  // 50 rounds of 20 Down and 20 Up give 2000 bar moves, and the 20 Down after them make it 2020.
  const int reps = 2000;
  // The bar moves between lines 1 and 21 of the first page (no rebuild).
  for (int i = 0; i < reps / 40; ++i) {
    for (int k = 0; k < 20; ++k) timed(downMove, pc::key::Down);
    for (int k = 0; k < 20; ++k) timed(downMove, pc::key::Up);
  }
  for (int k = 0; k < 20; ++k) timed(downMove, pc::key::Down);
  // On line 21 every Down scrolls the page by one record (a full rebuild).
  for (int i = 0; i < reps; ++i) timed(downScroll, pc::key::Down);
  for (int i = 0; i < reps; ++i) timed(pgdn, pc::key::PgDn);
  // Home goes first, so each End starts from the top, and each Home after the first starts from
  // the end.
  for (int i = 0; i < reps; ++i) {
    timed(home, pc::key::Home);
    timed(end, pc::key::End);
  }
  // Ends the browse once the timed keys are used up.
  h.pushKey(pc::key::Esc);
  ks::TRECNO = 1;
  ks::CURRECNO = 0;
  auto b0 = Clock::now();
  ks::Browse(d);
  auto b1 = Clock::now();
  // The series took the Up keys as well, so it gets its full name before the report.
  downMove.name = "Up/Down (bar moves)";
  for (const Series* s : {&downMove, &downScroll, &pgdn, &end, &home}) report(*s);
  std::printf("  whole run: %.3f s; the browse ended on record %d, line %d\n",
              std::chrono::duration<double>(b1 - b0).count(), static_cast<int>(ks::CURRECNO),
              static_cast<int>(ks::curbrow));
  // The table is closed before the library is shut down, and the file is removed before the
  // directory, since rmdir takes only an empty one.
  d4close(d);
  d4init_undo(&cb);
  std::remove("PLAYER.DBF");
  if (chdir("/") == 0) rmdir(dir);
  return 0;
}
