// bench_table: the table library on a player-layout table (19 character
// fields, record length 90, a 20-character NAME tag), side by side with
// Xbase64 (its .NDX index standing in for the .MDX) and with a plain
// sequential read of the data file.
//   bench_table [--rows N] [--zap-rows N] [--dir D] [--cache-blocks N] [--no-xbase64]
// Each side runs in a child process of its own, so that its peak memory is
// its own.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench.h"
#include "platform/table/mdx.h"
#include "platform/table/table.h"

namespace {

// Linux gives ru_maxrss in KiB as a high-water mark that never falls, so a reading covers
// everything the process has done so far.
long peakKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Sets five of the 19 fields and leaves the others as the append made them. The array f is indexed
// from 1, like d4field_j, so f[0] stays unused. The rating runs from 1000 to 2799 and so always
// fits its four characters.
void fill(DATA4* d, const bench::Work& w, long i, FIELD4** f) {
  char num[32];
  w.name(i, num);
  f4assign(f[1], num);
  std::snprintf(num, sizeof num, "%ld", 1000 + i % 1800);
  f4assign(f[2], num);
  f4assign(f[3], "C");
  f4assign(f[8], "12/20/26");
  f4assign(f[19], "A benchmark player");
  (void)d;
}

bench::Result runOurs(const bench::Work& w) {
  bench::Result r;
  CODE4 cb;
  d4init(&cb);
  cb.auto_open = cb.open_error = cb.create_error = 0;
  FIELD4INFO fields[20];
  // The twentieth entry, with a null name, ends the list, hence 20 slots for 19 fields.
  for (int j = 0; j < 19; ++j) fields[j] = FIELD4INFO{bench::kPlayer[j].name, 'C', bench::kPlayer[j].width, 0};
  fields[19] = FIELD4INFO{nullptr, 0, 0, 0};
  TAG4INFO tag[2] = {{"PLAYER", "NAME", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  FIELD4* f[20];

  double t = bench::now();
  DATA4* d = d4create(&cb, "OURS", fields, nullptr);
  // The index is created while the table is still empty, so the time of the append loop includes
  // keeping the tag current for each row.
  if (!d || !i4create(d, "OURS", tag)) {
    std::fprintf(stderr, "cannot create OURS.DBF\n");
    r.failures = -1;
    return r;
  }
  for (int j = 1; j <= 19; ++j) f[j] = d4field_j(d, j);
  for (long i = 0; i < w.rows; ++i) {
    d4append_blank(d);
    fill(d, w, i, f);
    d4write(d, d4recno(d));
  }
  // Closing falls inside the timed span, so work put off until then still counts towards the
  // append.
  d4close(d);
  r.append = bench::now() - t;

  d = d4open(&cb, "OURS");
  INDEX4* idx = i4open(d, "OURS");
  // The field pointers fetched earlier belonged to the table that was just closed, so they must be
  // fetched again.
  for (int j = 1; j <= 19; ++j) f[j] = d4field_j(d, j);
  t = bench::now();
  char name[32];
  for (long k = 0; k < w.rows; ++k) {
    // seekRec returns a 1-based row while name takes a 0-based one, hence rec - 1. With 1000000
    // rows, k = 0 gives row 8, whose name is "Player 00055446". Landing on another row counts as a
    // failure too.
    long rec = w.seekRec(k);
    w.name(rec - 1, name);
    if (d4seek(d, name) != 0 || d4recno(d) != rec) ++r.failures;
  }
  r.seek = bench::now() - t;

  t = bench::now();
  // Using the first byte of each field keeps the compiler from dropping the reads, and a total of
  // zero shows that nothing was read.
  unsigned long sum = 0;
  for (long rec = 1; rec <= w.rows; ++rec) {
    d4go(d, rec);
    for (int j = 1; j <= 19; ++j) sum += static_cast<unsigned char>(f4str(f[j])[0]);
  }
  r.scan = bench::now() - t;
  if (sum == 0) ++r.failures;

  t = bench::now();
  int fd = ::open("OURS.DBF", O_RDONLY);
  std::vector<unsigned char> buf(1 << 20);
  unsigned long psum = 0;
  for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;)
    for (ssize_t i = 0; i < n; ++i) psum += buf[static_cast<std::size_t>(i)];
  ::close(fd);
  r.plainRead = bench::now() - t;
  if (psum == 0) ++r.failures;

  // Taken before the reindex because the mark cannot fall afterwards; the second reading, at the
  // end, covers the reindex and the zap as well.
  r.peakBeforeReindexKiB = peakKiB();
  t = bench::now();
  if (i4reindex(idx) != 0) ++r.failures;
  r.reindex = bench::now() - t;
  r.reindexRows = w.rows;
  d4close(d);

  // The zap: one middle row of a smaller table.
  d = d4create(&cb, "OURZAP", fields, nullptr);
  i4create(d, "OURZAP", tag);
  for (int j = 1; j <= 19; ++j) f[j] = d4field_j(d, j);
  for (long i = 0; i < w.zapRows; ++i) {
    d4append_blank(d);
    fill(d, w, i, f);
    d4write(d, d4recno(d));
  }
  t = bench::now();
  // First and last row are the same, so exactly one row goes: with 100000 rows it is row 50000,
  // and 99999 must remain.
  if (d4zap(d, w.zapRows / 2, w.zapRows / 2) != 0) ++r.failures;
  r.zap = bench::now() - t;
  if (d4reccount(d) != w.zapRows - 1) ++r.failures;
  d4close(d);
  r.peakKiB = peakKiB();
  return r;
}

// Forks, runs fn in the child and sends its Result back through a pipe as raw bytes, which works
// because Result holds only numbers. True means that the whole struct arrived and the child exited
// with 0.
template <class F>
bool inChild(F fn, bench::Result* out) {
  int p[2];
  if (pipe(p) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    ::close(p[0]);
    bench::Result r = fn();
    ssize_t n = ::write(p[1], &r, sizeof r);
    // Unlike exit, _exit does not flush stdio, so the heading that main may still have buffered at
    // the fork is not printed twice.
    _exit(n == static_cast<ssize_t>(sizeof r) ? 0 : 1);
  }
  ::close(p[1]);
  // The parent has closed its own write end, so a child that dies without writing makes this read
  // return 0 instead of blocking. Reading comes before waitpid.
  ssize_t n = ::read(p[0], out, sizeof *out);
  ::close(p[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  if (WIFSIGNALED(st)) std::fprintf(stderr, "(a benchmark child died of signal %d)\n", WTERMSIG(st));
  return n == static_cast<ssize_t>(sizeof *out) && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// Times are in seconds, and theirs = 0 means there is nothing to compare. For 1000000 rows, 2 s
// against 10 s prints 500000 and 100000 rows/s, 5.0x faster.
void line(const char* what, long rows, double ours, double theirs) {
  std::printf("%-34s %12.0f rows/s", what, rows / ours);
  if (theirs > 0)
    std::printf("   xbase64 %12.0f rows/s   ours %6.1fx faster", rows / theirs, theirs / ours);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  bench::Work w;
  std::string dir;
  bool compare = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option given last without its value gets "0"; for --rows the check of the row counts
    // below then rejects it.
    const char* v = i + 1 < argc ? argv[i + 1] : "0";
    if (a == "--no-xbase64") compare = false;
    else if (a == "--rows") w.rows = std::atol(v), ++i;
    else if (a == "--zap-rows") w.zapRows = std::atol(v), ++i;
    else if (a == "--dir") dir = v, ++i;
    else if (a == "--cache-blocks") ks::table::setIndexCacheBlocks(static_cast<std::size_t>(std::atol(v))), ++i;
    else {
      std::fprintf(stderr, "usage: bench_table [--rows N] [--zap-rows N] [--dir D] [--cache-blocks N] [--no-xbase64]\n");
      return 2;
    }
  }
  bool ownDir = dir.empty();
  if (ownDir) {
    char tmpl[] = "/tmp/bench_table-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    dir = tmpl;
  }
  // runOurs names its tables without a directory, so the change must come before the children are
  // forked.
  if (chdir(dir.c_str()) != 0) return 1;
  // Both multipliers are prime, so names and seeks reach every row once unless the row count is a
  // multiple of one of them: with 7919 rows, every name would get number 13. The zap table takes
  // its names from the same sequence, so it may not be longer than the big one.
  if (w.rows < 2 || w.rows % 7919 == 0 || w.rows % 104729 == 0 || w.zapRows > w.rows) {
    std::fprintf(stderr, "bench_table: bad row counts\n");
    return 2;
  }

  std::printf("table benchmark: %ld rows (player layout, record length 90, 20-character NAME tag), "
              "zap on %ld rows, in %s\n", w.rows, w.zapRows, dir.c_str());
  bench::Result ours, xb;
  if (!inChild([&] { return runOurs(w); }, &ours)) {
    std::fprintf(stderr, "the library's run failed\n");
    return 1;
  }
  bool haveXb = false;
#ifdef KS_HAVE_XBASE64
  if (compare) {
    haveXb = inChild([&] { return bench::runXbase64(w, dir); }, &xb);
    if (!haveXb) std::printf("(the Xbase64 run failed; no comparison)\n");
  }
#else
  (void)compare;
  std::printf("(built without libxbase64-dev: no comparison with Xbase64)\n");
#endif
  // Zero tells line to leave out the comparison.
  auto X = [&](double v) { return haveXb ? v : 0.0; };
  line("append, index kept current", w.rows, ours.append, X(xb.append));
  line("seek every name, random order", w.rows, ours.seek, X(xb.seek));
  line("read every field of every row", w.rows, ours.scan, X(xb.scan));
  std::printf("%-34s %12.0f rows/s   scan takes %.2fx the plain read\n", "plain sequential read of the .DBF",
              w.rows / ours.plainRead, ours.scan / ours.plainRead);
  std::printf("%-34s %12.3f s", "zap one middle row", ours.zap);
  if (haveXb) std::printf("        xbase64 %10.3f s (delete + pack)   ours %6.1fx faster", xb.zap, xb.zap / ours.zap);
  std::printf("\n");
  std::printf("%-34s %12.3f s  (%.0f rows/s)", "reindex", ours.reindex, w.rows / ours.reindex);
  if (haveXb) {
    // The two sides may reindex different numbers of rows, so rates are compared, not times.
    double ourRate = w.rows / ours.reindex, xbRate = xb.reindexRows / xb.reindex;
    std::printf("   xbase64 %.0f rows/s on %ld rows   ours %6.1fx faster", xbRate, xb.reindexRows,
                ourRate / xbRate);
  }
  std::printf("\n");
  std::printf("peak memory: %.1f MiB before the reindex, %.1f MiB with it", ours.peakBeforeReindexKiB / 1024.0,
              ours.peakKiB / 1024.0);
  if (haveXb) std::printf("   (xbase64: %.1f MiB)", xb.peakKiB / 1024.0);
  std::printf("\n");
  if (ours.failures) std::printf("FAILURES in the library's run: %ld\n", ours.failures);
  if (haveXb && xb.failures)
    std::printf("(Xbase64 missed %ld of its seeks or checks: its own faults, not counted here)\n", xb.failures);
  // Only a directory made here is removed, after stepping out of it; one given with --dir keeps
  // its tables.
  if (ownDir && chdir("/") == 0) std::filesystem::remove_all(dir);
  return ours.failures ? 1 : 0;
}
