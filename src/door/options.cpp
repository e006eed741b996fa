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
#include "door/OPTIONS.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "door/DBASERTN.h"
#include "door/REPORT.h"
#include "platform/dos/dos.h"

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

std::string ConfigText(std::int16_t first, const char (&name)[kPositions]) {
  std::string text;
  char line[16];
  std::snprintf(line, sizeof line, "%hd %hd\r\n", first, static_cast<std::int16_t>(0));
  text += line;
  for (int pos = kPositions; pos >= 1; --pos) {
    std::snprintf(line, sizeof line, "%hd\r\n", Scramble(name[pos - 1]));
    text += line;
  }
  return text;
}

// Writes text over the start of the open file fd; what was there after it
// stays. 0 or an errno value.
int WriteOver(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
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

std::string ReadBbsName() {
  std::string path = dos::resolve(ConfigPath());
  if (!dos::targetStatus(path).isFile()) return "";
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "";
  std::int16_t values[2 + kPositions];
  int got = ReadNumbers(f, values, 2 + kPositions);
  bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) return "";
  // Value 2 + i is position 30 - i; the name ends at its first terminator.
  std::string name;
  for (int pos = 1; pos <= kPositions; ++pos) {
    int i = kPositions - pos;
    char c = 2 + i < got ? Unscramble(values[2 + i]) : '\0';
    if (c == '\0') break;
    name += c;
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

int ConfigFile(int flag) {
  if (CWD[0]) dos::chdir(CWD);
  std::string path = dos::resolve(ConfigPath());

  // The working values: taken from the globals.
  std::int16_t first = SCREEN_CHOICE;
  char name[kPositions];
  std::size_t len = strnlen(BBSNAME, kPositions);
  std::memset(name, 0, sizeof name);
  std::memcpy(name, BBSNAME, len);

  dos::Status st = dos::entryStatus(path);
  bool there = bool(st);
  int rc = 0;
  if (there && st.kind == dos::Kind::Link && !(st = dos::targetStatus(path))) {
    // A link to nothing: never made through the link.
    rc = ENOENT;
    report::Errorf(path.c_str(), "%s is a link to a file that does not exist: %s", kFileName,
                   flag == 0 ? "the BBS name starts blank" : "the BBS name was not saved");
    if (flag == 0) {
      first = 0;
      std::memset(name, ' ', sizeof name);
    }
  } else if (!there) {
    // No file: created. At start-up with the defaults; on a save with the
    // values just given, so that the name the operator saved is kept.
    if (flag == 0) {
      first = 0;
      std::memset(name, ' ', sizeof name);
    }
    path = dos::resolveNew(ConfigPath());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    rc = fd < 0 ? errno : WriteOver(fd, ConfigText(first, name));
    if (fd >= 0 && ::close(fd) != 0 && rc == 0) rc = errno;
    if (rc)
      report::Errorf(path.c_str(), "%s cannot be made (%s)%s", kFileName, std::strerror(rc),
                     flag == 0 ? "" : ": the BBS name was not saved");
  } else if (flag == 0) {
    std::int16_t values[2 + kPositions];
    int got = 0;
    std::FILE* f = st.isDirectory() ? nullptr : std::fopen(path.c_str(), "rb");
    rc = st.isDirectory() ? EISDIR : f ? 0 : errno;
    if (f) {
      got = ReadNumbers(f, values, 2 + kPositions);
      if (std::ferror(f)) rc = EIO;
      std::fclose(f);
    }
    if (rc) {
      // There, but it cannot be read: the defaults, and the file is never
      // replaced by them.
      report::Errorf(path.c_str(), "%s cannot be read (%s): the BBS name starts blank", kFileName,
                     rc == EISDIR ? "it is a directory" : std::strerror(rc));
      first = 0;
      std::memset(name, ' ', sizeof name);
    } else {
      if (got >= 1) first = values[0];
      // Positions the file does not give hold the terminator.
      for (int i = 0; i < kPositions; ++i) {
        int pos = kPositions - i;  // value 2 + i is position 30 - i
        name[pos - 1] = 2 + i < got ? Unscramble(values[2 + i]) : '\0';
      }
    }
  } else {
    // The new text replaces the file's text from its start; the file is
    // never shortened, so whatever follows the 32 values stays.
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    rc = fd < 0 ? errno : WriteOver(fd, ConfigText(first, name));
    if (fd >= 0 && ::close(fd) != 0 && rc == 0) rc = errno;
    if (rc)
      report::Errorf(path.c_str(), "%s cannot be written (%s): the BBS name was not saved", kFileName,
                     std::strerror(rc));
  }

  if (rc == 0 || flag == 0) {
    SCREEN_CHOICE = first;
    std::memcpy(BBSNAME, name, kPositions);
    BBSNAME[kPositions] = '\0';
  }
  return rc;
}

}  // namespace ks
