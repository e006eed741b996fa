// A player table of many rows for the benchmarks, written straight in the
// dBASE IV layout (19 character fields, record length 90): much faster
// than appending a million rows one by one.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace bench {

// Streams a synthetic dBASE table to disk front to back: header, one descriptor per column,
// blank-padded rows, end marker. The column list drives both the descriptors and the row layout,
// so its order and widths fix where each value lands. Rows are gathered in memory and written in
// large blocks.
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
// One byte for the deletion flag plus the 89 bytes of the field widths; changing a width means
// changing this too.
constexpr int kRecordLength = 90;

inline void put16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
// Low byte first whatever the host's byte order: 1000000 (0x0F4240) becomes 40 42 0F 00.
inline void put32(unsigned char* p, unsigned long v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Writes the table at path (no index) with the given number of rows.
inline bool writeTable(const char* path, long rows) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const int nf = 19;
  // 32 + 608 + 1 = 641: the last byte is the 0x0D that closes the descriptors, and rows start
  // right after it.
  const unsigned headerLen = 32 + 32 * nf + 1;
  unsigned char hdr[32] = {};
  std::time_t t = std::time(nullptr);
  std::tm tm = *std::localtime(&t);
  hdr[0] = 0x03;
  hdr[1] = static_cast<unsigned char>(tm.tm_year);
  hdr[2] = static_cast<unsigned char>(tm.tm_mon + 1);
  hdr[3] = static_cast<unsigned char>(tm.tm_mday);
  put32(hdr + 4, static_cast<unsigned long>(rows));
  put16(hdr + 8, headerLen);
  put16(hdr + 10, kRecordLength);
  std::fwrite(hdr, 1, 32, f);
  for (const Field& fd : kPlayer) {
    unsigned char d[32] = {};
    // Names have at most 10 characters, so the zeroed byte 10 still ends them.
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
    // Blanks pad short values, and the blank first byte marks the row as not deleted.
    std::memset(rec, ' ', sizeof rec);
    char* p = rec + 1;
    char tmp[64];
    // Moves on by the full width however short the text, so the calls must run from field 0 to 18
    // in order.
    auto field = [&](int i, const char* text) {
      std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(kPlayer[i].width));
      std::memcpy(p, text, n);
      p += kPlayer[i].width;
    };
    std::snprintf(tmp, sizeof tmp, "Player %07ld", r);
    field(0, tmp);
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
    // Reached at exactly 4096 rows, 368640 bytes, so the reserved buffer never has to grow.
    if (buf.size() >= static_cast<std::size_t>(kRecordLength) * 4096) {
      std::fwrite(buf.data(), 1, buf.size(), f);
      buf.clear();
    }
  }
  // The rows left over from the last partial block.
  std::fwrite(buf.data(), 1, buf.size(), f);
  std::fputc(0x1A, f);
  return std::fclose(f) == 0;
}

}  // namespace bench
