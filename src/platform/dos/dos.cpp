#include "platform/dos/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace dos {

namespace {

std::optional<Date> g_fixedToday;

bool pathExists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// The entry of dir whose name equals name whatever the case, if any.
std::optional<std::string> findEntry(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::string join(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  if (base.back() == '/') return base + name;
  return base + "/" + name;
}

std::string g_drives[26];  // the drive table: A: .. Z:
std::string g_known;       // a directory that is there as spelled (setKnownDirectory)
// g_known as realpath() gives it, looked up once (see realPath).
std::string g_knownReal;
bool g_knownLooked = false;

std::string resolveImpl(std::string_view raw, bool upperNew) {
  std::string path = hostOf(raw);
  if (path.empty() && !raw.empty()) return std::string();  // names nothing here
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '/') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);

  std::string out;
  std::size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    out = "/";
    i = 1;  // parts[0] is the empty name before the leading '/'
  }
  // Below the known directory: its own names are not looked up again.
  if (g_known.size() > 1 && (path == g_known || isBelow(g_known, path))) {
    out = g_known;
    i = static_cast<std::size_t>(std::count(g_known.begin(), g_known.end(), '/')) + 1;
  }
  bool missing = false;
  for (; i < parts.size(); ++i) {
    const std::string& name = parts[i];
    bool last = i + 1 == parts.size();
    if (name.empty()) continue;  // "a//b" or a trailing '/'
    if (missing || name == "." || name == "..") {
      out = join(out, name);
      continue;
    }
    std::string exact = join(out, name);
    if (pathExists(exact)) {
      out = exact;
      continue;
    }
    // The upper-case name, which the program gives every file it makes,
    // before a scan of the whole directory (an area's holds a move file
    // for every game).
    std::string up = name;
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (up != name && pathExists(join(out, up))) {
      out = join(out, up);
      continue;
    }
    if (auto e = findEntry(out, name)) {
      out = join(out, *e);
      continue;
    }
    missing = true;
    if (last && upperNew) {
      std::string up = name;
      for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      out = join(out, up);
    } else {
      out = exact;
    }
  }
  if (out.empty()) out.push_back('.');
  return out;
}

}  // namespace

std::string hostPath(std::string_view path) {
  std::string s(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

bool isDrivePath(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

bool isNetworkPath(std::string_view path) { return path.size() >= 2 && path[0] == '\\' && path[1] == '\\'; }

char driveLetter(std::string_view path) {
  return isDrivePath(path) ? static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))) : '\0';
}

void setDrive(char letter, const std::string& dir) {
  int i = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  if (i >= 0 && i < 26) g_drives[i] = dir;
}

std::string driveDirectory(char letter) {
  int i = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  return i >= 0 && i < 26 ? g_drives[i] : std::string();
}

void clearDrives() {
  for (std::string& d : g_drives) d.clear();
}

std::string hostOf(std::string_view path) {
  if (isNetworkPath(path)) return std::string();
  if (!isDrivePath(path)) return hostPath(path);
  std::string dir = driveDirectory(path[0]);
  if (dir.empty()) return std::string();
  std::string rest = hostPath(path.substr(2));
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  if (rest.empty()) return dir;
  return dir.back() == '/' ? dir + rest : dir + "/" + rest;
}

void setKnownDirectory(const std::string& dir) {
  std::string d = dir + "/";
  bool plain = !dir.empty() && dir[0] == '/' && dir.back() != '/' && d.find("//") == std::string::npos &&
               d.find("/./") == std::string::npos && d.find("/../") == std::string::npos;
  g_known = plain ? dir : std::string();
  g_knownReal.clear();
  g_knownLooked = false;
}

std::string realPath(const std::string& path) {
  auto plain = [](const std::string& p) {
    char* r = ::realpath(p.c_str(), nullptr);
    std::string out = r ? r : std::string();
    std::free(r);
    return out;
  };
  bool below = g_known.size() > 1 && isBelow(g_known, path);
  if (!below) return path == g_known && !g_known.empty() ? realPath(g_known + "/.") : plain(path);
  if (!g_knownLooked) {
    g_knownLooked = true;
    g_knownReal = plain(g_known);
  }
  if (g_knownReal.empty()) return plain(path);
  // The names below it in turn, as realpath() takes them: a name that is a
  // link sends the rest of the path to realpath() whole.
  std::string out = g_knownReal;
  std::size_t at = g_known.size();
  while (at < path.size()) {
    std::size_t from = path.find_first_not_of('/', at);
    if (from == std::string::npos) break;
    std::size_t end = path.find('/', from);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(from, end - from);
    at = end;
    if (name == ".") continue;
    if (name == "..") {
      std::size_t slash = out.rfind('/');
      out = slash == 0 || slash == std::string::npos ? "/" : out.substr(0, slash);
      continue;
    }
    std::string next = join(out, name);
    char buf[1];
    if (::readlink(next.c_str(), buf, sizeof buf) >= 0) return plain(next + path.substr(at));
    if (errno != EINVAL) return std::string();  // missing, or under a file
    out = std::move(next);
  }
  // A trailing '/' asks for a directory, as realpath() does.
  if (path.back() == '/' && !isDirectory(out, Links::notFollowed)) return std::string();
  return out;
}

std::string resolve(std::string_view path) { return resolveImpl(path, false); }
std::string resolveNew(std::string_view path) { return resolveImpl(path, true); }

std::string identityPath(std::string_view path) {
  std::string p = resolve(path);
  if (p.empty()) return p;
  if (p[0] != '/') {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return std::string();
    p = std::string(cwd) + "/" + p;
  }
  // The longest part that is there, as the file system names it; the rest
  // taken name by name.
  std::vector<std::string> rest;
  std::string head = p;
  std::string real;
  for (;;) {
    real = realPath(head);
    if (!real.empty()) break;
    std::size_t slash = head.rfind('/');
    if (slash == std::string::npos || head == "/") return std::string();
    rest.push_back(head.substr(slash + 1));
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
  for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
    const std::string& name = *it;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      std::size_t slash = real.rfind('/');
      real = slash == 0 || slash == std::string::npos ? "/" : real.substr(0, slash);
      continue;
    }
    std::string up = name;
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    real = join(real, up);
  }
  return real;
}

int chdir(const char* path) {
  if (!path) return -1;
  std::string p = resolve(path);
  if (p.empty()) return -1;
  return ::chdir(p.c_str()) == 0 ? 0 : -1;
}

char* getcwd(char* buf, int size) {
  if (!buf || size <= 0) return nullptr;
  return ::getcwd(buf, static_cast<std::size_t>(size));
}

int mkdir(const char* path) {
  if (!path) return -1;
  std::string p = resolve(path);
  if (p.empty() || pathExists(p)) return -1;
  p = resolveNew(path);
  return ::mkdir(p.c_str(), 0777) == 0 ? 0 : -1;
}

bool exists(const char* path) {
  if (!path) return false;
  std::string p = resolve(path);
  return !p.empty() && pathExists(p);
}

std::FILE* fopen(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  std::string p = resolve(path);
  if (p.empty()) return nullptr;
  if (!pathExists(p) && (std::strchr(mode, 'w') || std::strchr(mode, 'a')))
    p = resolveNew(path);
  return std::fopen(p.c_str(), mode);
}

namespace {

// The civil date of a count of days from 1970-01-01 (the proleptic
// Gregorian calendar).
void civilFromDays(long long z, long long* y, unsigned* m, unsigned* d) {
  z += 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<long long>(yoe) + era * 400 + (*m <= 2);
}

std::atomic<unsigned> g_zone{0};  // counts the changes of time zone a test makes

long long floorDiv(long long a, long long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// The local time of t, as localtime_r gives it. The offset from UTC of
// each day is looked up once (at its first and its last second) and kept
// per thread: a day whose two ends have the same offset (every day but
// those of a change of clocks) has it all day, and its times are counted
// from it; any other day asks the C library for each time.
bool localTime(std::time_t t, std::tm* out) {
  struct Day {
    long long day = 0;
    bool known = false, even = false;
    long offset = 0;
  };
  thread_local Day cache[2048];  // five years and more of days
  thread_local unsigned zone = 0;
  thread_local std::string tz;  // the TZ the days were looked up under
  unsigned now = g_zone.load(std::memory_order_relaxed);
  const char* env = std::getenv("TZ");
  if (zone != now || tz != (env ? env : "-")) {
    for (Day& c : cache) c.known = false;
    zone = now;
    tz = env ? env : "-";
  }
  long long day = floorDiv(static_cast<long long>(t), 86400);
  Day& c = cache[static_cast<std::size_t>(day) & 2047];
  if (!c.known || c.day != day) {
    c.known = true;
    c.day = day;
    c.even = false;
    std::tm a{}, b{};
    std::time_t first = static_cast<std::time_t>(day * 86400), last = first + 86399;
    if (::localtime_r(&first, &a) && ::localtime_r(&last, &b) && a.tm_gmtoff == b.tm_gmtoff) {
      // Counted from the offset, both ends must come out as the library
      // gives them (a zone that counts leap seconds does not).
      auto same = [&](std::time_t at, const std::tm& lib) {
        long long local = static_cast<long long>(at) + a.tm_gmtoff;
        long long y;
        unsigned m, d;
        civilFromDays(floorDiv(local, 86400), &y, &m, &d);
        long long sec = local - floorDiv(local, 86400) * 86400;
        return y - 1900 == lib.tm_year && static_cast<int>(m) - 1 == lib.tm_mon && static_cast<int>(d) == lib.tm_mday &&
               sec / 3600 == lib.tm_hour && sec / 60 % 60 == lib.tm_min && sec % 60 == lib.tm_sec;
      };
      c.even = same(first, a) && same(last, b);
      c.offset = a.tm_gmtoff;
    }
  }
  if (!c.even) return ::localtime_r(&t, out) != nullptr;
  long long local = static_cast<long long>(t) + c.offset;
  long long days = floorDiv(local, 86400), sec = local - days * 86400;
  long long y;
  unsigned m, d;
  civilFromDays(days, &y, &m, &d);
  *out = std::tm{};
  out->tm_year = static_cast<int>(y - 1900);
  out->tm_mon = static_cast<int>(m) - 1;
  out->tm_mday = static_cast<int>(d);
  out->tm_hour = static_cast<int>(sec / 3600);
  out->tm_min = static_cast<int>(sec / 60 % 60);
  out->tm_sec = static_cast<int>(sec % 60);
  return true;
}

}  // namespace

void timeZoneChanged() {
  ::tzset();
  g_zone.fetch_add(1, std::memory_order_relaxed);
}

void dosStamp(std::time_t t, std::uint16_t* date, std::uint16_t* time) {
  std::tm tm{};
  int year = 0;
  if (localTime(t, &tm))
    year = tm.tm_year + 1900;
  else
    year = t < 0 ? 1979 : 2108;  // too far off for the calendar
  unsigned d, s;
  if (year < 1980) {
    d = 1 * 32 + 1;  // 1980-01-01 00:00:00
    s = 0;
  } else if (year > 2107) {
    d = 127 * 512 + 12 * 32 + 31;  // 2107-12-31 23:59:58
    s = 23 * 2048 + 59 * 32 + 29;
  } else {
    d = static_cast<unsigned>(year - 1980) * 512 + static_cast<unsigned>(tm.tm_mon + 1) * 32 +
        static_cast<unsigned>(tm.tm_mday);
    s = static_cast<unsigned>(tm.tm_hour) * 2048 + static_cast<unsigned>(tm.tm_min) * 32 +
        static_cast<unsigned>(tm.tm_sec) / 2;
  }
  if (date) *date = static_cast<std::uint16_t>(d);
  if (time) *time = static_cast<std::uint16_t>(s);
}

int listNames(const std::string& dir, std::vector<std::string>* names) {
  names->clear();
  DIR* d = ::opendir(dir.c_str());
  if (!d) return errno;
  while (dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names->push_back(e->d_name);
  ::closedir(d);
  return 0;
}

bool Directory::open(const std::string& path) {
  close();
  fd_ = ::open(resolve(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd_ >= 0;
}

void Directory::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Directory::list(const std::function<void(const char* name)>& each) const {
  if (fd_ < 0) return;
  // A stream of its own on the same directory, from its start.
  int fd = ::dup(fd_);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  ::rewinddir(d);
  while (dirent* e = ::readdir(d)) each(e->d_name);
  ::closedir(d);
}

bool Directory::fileTime(const char* name, std::uint16_t* date, std::uint16_t* time) const {
  struct stat st;
  if (fd_ < 0 || !name || ::fstatat(fd_, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
  dosStamp(st.st_mtime, date, time);
  return true;
}

namespace {

Status statusFrom(int rc, const struct stat& st) {
  Status s;
  if (rc != 0) {
    s.err = errno;
    return s;
  }
  s.kind = S_ISREG(st.st_mode)                        ? Kind::File
           : S_ISDIR(st.st_mode)                      ? Kind::Directory
           : S_ISLNK(st.st_mode)                      ? Kind::Link
           : S_ISFIFO(st.st_mode)                     ? Kind::Pipe
           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? Kind::Device
           : S_ISSOCK(st.st_mode)                     ? Kind::Socket
                                                      : Kind::Other;
  s.size = static_cast<long long>(st.st_size);
  s.mtimeSec = static_cast<long long>(st.st_mtim.tv_sec);
  s.mtimeNsec = st.st_mtim.tv_nsec;
  s.device = static_cast<unsigned long long>(st.st_dev);
  s.inode = static_cast<unsigned long long>(st.st_ino);
  return s;
}

}  // namespace

std::string Status::identity() const {
  if (kind == Kind::None) return std::string();
  return std::to_string(device) + ":" + std::to_string(inode);
}

Status entryStatus(const std::string& path) {
  struct stat st;
  int rc = ::lstat(path.c_str(), &st);
  return statusFrom(rc, st);
}

Status targetStatus(const std::string& path) {
  struct stat st;
  int rc = ::stat(path.c_str(), &st);
  return statusFrom(rc, st);
}

std::string programDirectory() {
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  exe[n] = '\0';
  std::string dir(exe);
  std::size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return "";
  return dir.substr(0, slash);
}

Date today() {
  if (g_fixedToday) return *g_fixedToday;
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

void setToday(const Date* fixed) {
  if (fixed)
    g_fixedToday = *fixed;
  else
    g_fixedToday.reset();
}

}  // namespace dos
