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

#include "platform/pc/headless.h"
#include "platform/pc/keys.h"
#include "platform/table/table.h"
#include "screen/BROWSE.h"
#include "screen/WINDOW.h"

namespace {

using Clock = std::chrono::steady_clock;

// One character column of the table; writeTable builds both the column descriptors and the row
// layout from this list, so its order fixes the order of the fields in a row.
struct Field {
  const char* name;
  int width;
};
constexpr Field kPlayer[19] = {
    {"NAME", 20},      {"RATING", 4},     {"RATE_CLASS", 1}, {"WINS", 4},
    {"LOSSES", 4},     {"DRAWS", 4},      {"ACCESSES", 5},   {"LAST_DATE", 8},
    {"MONITOR", 1},    {"FORE_WHITE", 1}, {"FORE_BLACK", 1}, {"BACK_WHITE", 1},
    {"BACK_BLACK", 1}, {"INTENSITY", 2},  {"BLOCK_WHIT", 1}, {"BLOCK_BLAC", 1},
    {"STATUS", 2},     {"DOORID", 8},     {"DOORDESC", 20}};
// One deletion flag byte plus the 89 bytes of the widths above. Nothing computes it from kPlayer,
// so a changed width must be carried over here by hand.
constexpr int kRecordLength = 90;

// Low byte first, as the dBASE header stores its numbers: 641 (0x0281) becomes 0x81, 0x02.
void put16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, unsigned long v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Writes PLAYER.DBF (no index) with the given number of rows, straight in
// the dBASE IV layout: much faster than appending a million rows one by one.
bool writeTable(const char* path, long rows) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const int nf = 19;
  // 641 bytes: the 32-byte file header, 19 descriptors of 32 bytes and the 0x0D that ends them.
  // The first row starts right there.
  const unsigned headerLen = 32 + 32 * nf + 1;
  unsigned char hdr[32] = {};
  std::time_t t = std::time(nullptr);
  std::tm tm = *std::localtime(&t);
  hdr[0] = 0x03;
  // tm_year already counts from 1900, which is how the header byte holds the year; the month
  // counts from 0 and needs the 1 added.
  hdr[1] = static_cast<unsigned char>(tm.tm_year);
  hdr[2] = static_cast<unsigned char>(tm.tm_mon + 1);
  hdr[3] = static_cast<unsigned char>(tm.tm_mday);
  put32(hdr + 4, static_cast<unsigned long>(rows));
  put16(hdr + 8, headerLen);
  put16(hdr + 10, kRecordLength);
  std::fwrite(hdr, 1, 32, f);
  for (const Field& fd : kPlayer) {
    unsigned char d[32] = {};
    // The name slot has 11 bytes and the longest name has 10 letters, so the zeroed array leaves
    // at least one NUL before the type at byte 11.
    std::memcpy(d, fd.name, std::strlen(fd.name));
    d[11] = 'C';
    d[16] = static_cast<unsigned char>(fd.width);
    std::fwrite(d, 1, 32, f);
  }
  std::fputc(0x0D, f);
  std::vector<char> buf;
  buf.reserve(kRecordLength * 4096);
  char rec[kRecordLength + 64];
  for (long r = 1; r <= rows; ++r) {
    // Blanks do two jobs: the first byte becomes the flag of a row that is not deleted, and short
    // texts come out padded to their column.
    std::memset(rec, ' ', sizeof rec);
    char* p = rec + 1;
    char tmp[64];
    // Moves on by the whole column width however short the text is, so the calls below must follow
    // the order of kPlayer without a gap. Text longer than its column is cut.
    auto field = [&](int i, const char* text) {
      std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(kPlayer[i].width));
      std::memcpy(p, text, n);
      p += kPlayer[i].width;
    };
    std::snprintf(tmp, sizeof tmp, "Player %07ld", r);
    field(0, tmp);
    // Ratings run from 1000 to 2499, which fits the four columns.
    std::snprintf(tmp, sizeof tmp, "%ld", 1000 + r % 1500);
    field(1, tmp);
    field(2, "C");
    std::snprintf(tmp, sizeof tmp, "%ld", r % 97);
    field(3, tmp);
    std::snprintf(tmp, sizeof tmp, "%ld", r % 89);
    field(4, tmp);
    std::snprintf(tmp, sizeof tmp, "%ld", r % 13);
    field(5, tmp);
    std::snprintf(tmp, sizeof tmp, "%ld", r % 9999);
    field(6, tmp);
    field(7, "12/19/26");
    for (int i = 8; i <= 15; ++i) field(i, "1");
    field(16, "A");
    field(17, "CHESS1");
    field(18, "Main chess area");
    buf.insert(buf.end(), rec, rec + kRecordLength);
    // Rows go out 4096 at a time, 368,640 bytes; the write after the loop takes the rest.
    if (buf.size() >= static_cast<std::size_t>(kRecordLength) * 4096) {
      std::fwrite(buf.data(), 1, buf.size(), f);
      buf.clear();
    }
  }
  std::fwrite(buf.data(), 1, buf.size(), f);
  std::fputc(0x1A, f);
  // Buffered bytes may reach the disk as late as the close, so its result decides the return
  // value.
  return std::fclose(f) == 0;
}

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
