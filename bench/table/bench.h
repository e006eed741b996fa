// The work both sides of the benchmark do, and how they report it.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// The rows' names and the seek order are computed, not stored, so that the
// harness adds next to nothing to the measured peak memory.
struct Work {
  long rows = 1000000;    // the big table
  long zapRows = 100000;  // the table of the zap
  // Row i's (0-based) name: unique, appended in scattered key order.
  void name(long i, char* out) const {  // out: 32 bytes
    long id = (i * 7919L + 13) % rows;
    std::snprintf(out, 32, "Player %08ld", id % 100000000);
  }
  // The k-th row (1-based) to seek: every row once, in scattered order.
  long seekRec(long k) const { return (k * 104729L + 7) % rows + 1; }
};

struct Result {
  double append = 0, seek = 0, scan = 0, zap = 0, reindex = 0;  // seconds
  double plainRead = 0;
  long reindexRows = 0;  // rows of the reindexed table
  long peakBeforeReindexKiB = 0, peakKiB = 0;
  long failures = 0;  // seeks that missed, fields that read wrong
};

inline double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The player layout: 19 character fields, record length 90.
struct FieldSpec {
  const char* name;
  int width;
};
inline const FieldSpec kPlayer[19] = {
    {"NAME", 20},      {"RATING", 4},     {"RATE_CLASS", 1}, {"WINS", 4},       {"LOSSES", 4},
    {"DRAWS", 4},      {"ACCESSES", 5},   {"LAST_DATE", 8},  {"MONITOR", 1},    {"FORE_WHITE", 1},
    {"FORE_BLACK", 1}, {"BACK_WHITE", 1}, {"BACK_BLACK", 1}, {"INTENSITY", 2},  {"BLOCK_WHIT", 1},
    {"BLOCK_BLAC", 1}, {"STATUS", 2},     {"DOORID", 8},     {"DOORDESC", 20},
};

#ifdef KS_HAVE_XBASE64
Result runXbase64(const Work& w, const std::string& dir);
#endif

}  // namespace bench
