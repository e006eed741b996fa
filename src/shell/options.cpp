// OPTIONS: the configuration file "kestro.cfg" that this program shares with
// the door. 31 lines of decimal 16-bit numbers:
//   line 1       SCREEN_CHOICE, a blank, 0
//   lines 2..31  the scrambled codes of name positions 30 down to 1
// A position holds a character of the BBS name, or 0 after its end.
//
// Scrambling: the code c, taken as a signed 8-bit number, is stored as
// c * kMul - kAdd; a stored n gives back (n + kAdd) / kMul.
//   kMul = 211, kAdd = 4093
// -128 * 211 - 4093 = -31101 and 127 * 211 - 4093 = 22704, so every result
// fits in 16 bits, and since n + kAdd is always a multiple of kMul the
// mapping is exact for all 256 codes. Every program that shares the file
// must use the same pair.
#include "shell/OPTIONS.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/DBASERTN.h"
#include "platform/pc/dos/dos.h"

namespace ks {

char BBSNAME[31];
std::int16_t SCREEN_CHOICE = 0;

namespace {

constexpr int kMul = 211;
constexpr int kAdd = 4093;
constexpr int kPositions = 30;
constexpr const char* kFileName = "kestro.cfg";

std::int16_t Scramble(char ch) {
  int c = static_cast<signed char>(ch);
  return static_cast<std::int16_t>(c * kMul - kAdd);
}

char Unscramble(std::int16_t n) {
  return static_cast<char>((static_cast<int>(n) + kAdd) / kMul);
}

void WriteConfig(std::FILE* f, std::int16_t first, const char (&name)[kPositions]) {
  std::fprintf(f, "%hd %hd\r\n", first, static_cast<std::int16_t>(0));
  for (int pos = kPositions; pos >= 1; --pos) std::fprintf(f, "%hd\r\n", Scramble(name[pos - 1]));
}

// Reads whitespace-separated decimal numbers as scanf's "%hd" does, up to
// max of them; stops at the first text that is not a number.
int ReadNumbers(std::FILE* f, std::int16_t* out, int max) {
  std::string text;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < 64 * 1024) text.append(buf, n);
  const char* p = text.c_str();
  int count = 0;
  while (count < max) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) break;
    long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      if (v < 1000000) v = v * 10 + (*p - '0');
      ++p;
    }
    if (*start == '-') v = -v;
    out[count++] = static_cast<std::int16_t>(v);
  }
  return count;
}

std::string ConfigPath() {
  if (!CWD[0]) return kFileName;
  return std::string(CWD) + "/" + kFileName;
}

}  // namespace

void ConfigFile(int flag) {
  if (CWD[0]) dos::chdir(CWD);
  std::string path = ConfigPath();

  // The working values: taken from the globals.
  std::int16_t first = SCREEN_CHOICE;
  char name[kPositions];
  std::size_t len = strnlen(BBSNAME, kPositions);
  std::memset(name, 0, sizeof name);
  std::memcpy(name, BBSNAME, len);

  std::FILE* f = dos::fopen(path.c_str(), "rb");
  if (!f && dos::exists(path.c_str())) {
    // There, but it cannot be read: never replaced by the defaults. A save
    // still tries to write it.
    if (flag != 0) {
      if (std::FILE* out = dos::fopen(path.c_str(), "wb")) {
        WriteConfig(out, first, name);
        std::fclose(out);
      }
    }
  } else if (!f) {
    // No file: created. At start-up with the defaults; on a save with the
    // values just given, so that the name the operator saved is kept.
    if (flag == 0) {
      first = 0;
      std::memset(name, ' ', sizeof name);
    }
    if (std::FILE* out = dos::fopen(path.c_str(), "wb")) {
      WriteConfig(out, first, name);
      std::fclose(out);
    }
  } else if (flag == 0) {
    std::int16_t values[2 + kPositions];
    int got = ReadNumbers(f, values, 2 + kPositions);
    std::fclose(f);
    if (got >= 1) first = values[0];
    // Positions the file does not give hold the terminator.
    for (int i = 0; i < kPositions; ++i) {
      int pos = kPositions - i;  // value 2 + i is position 30 - i
      name[pos - 1] = 2 + i < got ? Unscramble(values[2 + i]) : '\0';
    }
  } else {
    std::fclose(f);
    if (std::FILE* out = dos::fopen(path.c_str(), "wb")) {
      WriteConfig(out, first, name);
      std::fclose(out);
    }
  }

  SCREEN_CHOICE = first;
  std::memcpy(BBSNAME, name, kPositions);
  BBSNAME[kPositions] = '\0';
}

}  // namespace ks
