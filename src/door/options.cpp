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

namespace {

// The values the file holds: SCREEN_CHOICE and the name's 30 positions (0
// after the name's end).
struct Values {
  std::int16_t first = 0;
  char name[kPositions];
};

Values FromGlobals() {
  Values v;
  v.first = SCREEN_CHOICE;
  std::memset(v.name, 0, sizeof v.name);
  std::memcpy(v.name, BBSNAME, strnlen(BBSNAME, kPositions));
  return v;
}

// What a start-up without a usable file begins with.
Values Defaults() {
  Values v;
  std::memset(v.name, ' ', sizeof v.name);
  return v;
}

void ToGlobals(const Values& v) {
  SCREEN_CHOICE = v.first;
  std::memcpy(BBSNAME, v.name, kPositions);
  BBSNAME[kPositions] = '\0';
}

// A failure: reported with the file, and returned with the same message and
// the code the seam gives the system's err.
Status Failed(const std::string& path, int err, const std::string& message) {
  report::Errorf(path.c_str(), "%s", message.c_str());
  return Status(Status::ofErrno(err, kFileName).code(), message);
}

const char* Consequence(bool reading) { return reading ? "the BBS name starts blank" : "the BBS name was not saved"; }

// No file: created. At start-up with the defaults (put in *v); on a save
// with the values just given, so that the name the operator saved is kept.
Status MakeFile(bool reading, Values* v) {
  if (reading) *v = Defaults();
  std::string path = dos::resolveNew(ConfigPath());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  int rc = fd < 0 ? errno : WriteOver(fd, ConfigText(v->first, v->name));
  if (fd >= 0 && ::close(fd) != 0 && rc == 0) rc = errno;
  if (!rc) return Status();
  return Failed(path, rc,
                std::string(kFileName) + " cannot be made (" + std::strerror(rc) + ")" +
                    (reading ? "" : ": the BBS name was not saved"));
}

// The file there (st: what it is): its values into *v. One that cannot be
// read leaves *v alone and is never replaced.
Status ReadFile(const std::string& path, const dos::Status& st, Values* v) {
  std::int16_t values[2 + kPositions];
  int got = 0;
  std::FILE* f = st.isDirectory() ? nullptr : std::fopen(path.c_str(), "rb");
  int rc = st.isDirectory() ? EISDIR : f ? 0 : errno;
  if (f) {
    got = ReadNumbers(f, values, 2 + kPositions);
    if (std::ferror(f)) rc = EIO;
    std::fclose(f);
  }
  if (rc)
    return Failed(path, rc,
                  std::string(kFileName) + " cannot be read (" + (rc == EISDIR ? "it is a directory" : std::strerror(rc)) +
                      "): " + Consequence(true));
  if (got >= 1) v->first = values[0];
  // Positions the file does not give hold the terminator.
  for (int i = 0; i < kPositions; ++i) {
    int pos = kPositions - i;  // value 2 + i is position 30 - i
    v->name[pos - 1] = 2 + i < got ? Unscramble(values[2 + i]) : '\0';
  }
  return Status();
}

// The new text replaces the file's text from its start; the file is never
// shortened, so whatever follows the 32 values stays.
Status WriteFile(const std::string& path, const Values& v) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  int rc = fd < 0 ? errno : WriteOver(fd, ConfigText(v.first, v.name));
  if (fd >= 0 && ::close(fd) != 0 && rc == 0) rc = errno;
  if (!rc) return Status();
  return Failed(path, rc, std::string(kFileName) + " cannot be written (" + std::strerror(rc) + "): " + Consequence(false));
}

}  // namespace

Status ConfigFile(int flag) {
  if (CWD[0]) dos::chdir(CWD);
  std::string path = dos::resolve(ConfigPath());
  const bool reading = flag == 0;
  Values v = FromGlobals();

  dos::Status st = dos::entryStatus(path);
  bool there = bool(st);
  Status result;
  if (there && st.kind == dos::Kind::Link && !(st = dos::targetStatus(path)))
    // A link to nothing: never made through the link.
    result = Failed(path, ENOENT,
                    std::string(kFileName) + " is a link to a file that does not exist: " + Consequence(reading));
  else if (!there)
    result = MakeFile(reading, &v);
  else if (reading)
    result = ReadFile(path, st, &v);
  else
    result = WriteFile(path, v);

  // A start-up that could not read the file goes on with the defaults; a
  // save that failed leaves the globals as they were.
  if (reading && result) v = Defaults();
  if (reading || !result) ToGlobals(v);
  return result;
}

}  // namespace ks
