// LOCK: flock(2) on KSSYS.LCK in the home directory.
#include "db/LOCK.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/pc/dos/dos.h"

namespace ks::lock {

namespace {

std::string Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// One line of text without control characters (the file may hold anything).
std::string Clean(const std::string& s, std::size_t max) {
  std::string out;
  for (char c : s) {
    if (out.size() >= max) break;
    // Control characters become spaces, so a newline inside a command cannot add a line to the
    // lock file and shift the time out of its place. The cast keeps bytes from 0x80 up, negative
    // where char is signed, from being taken for control characters.
    out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
  }
  return out;
}

}  // namespace

// With pid 42, command "x" and since "y" this gives "x (process 42, since y)"; a part that is
// missing drops out along with its comma or brackets.
std::string Holder::describe() const {
  if (pid <= 0 && command.empty()) return "another run of kssys";
  std::string s = command.empty() ? "kssys" : command;
  if (pid > 0 || !since.empty()) {
    s += " (";
    if (pid > 0) s += "process " + std::to_string(pid);
    if (!since.empty()) s += std::string(pid > 0 ? ", " : "") + "since " + since;
    s += ")";
  }
  return s;
}

Holder ReadHolder(const std::string& path) {
  Holder h;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return h;
  char buf[1024];
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  std::string text(buf, n);
  std::string lines[3];
  std::size_t at = 0;
  for (std::string& line : lines) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // After the last line, at can stand one past the end, where substr would throw; the test
    // leaves the lines a short file lacks empty.
    if (at < text.size()) line = text.substr(at, end - at);
    at = end + 1;
  }
  char* stop = nullptr;
  long pid = std::strtol(lines[0].c_str(), &stop, 10);
  // stop still at the start means no digits were read, so pid keeps its default.
  if (stop != lines[0].c_str() && pid > 0) h.pid = pid;
  h.command = Clean(lines[1], 200);
  h.since = Clean(lines[2], 40);
  return h;
}

bool HomeLock::open(const std::string& home, bool create) {
  // A take that ended Busy leaves the descriptor open; the next try reuses it, and path_ with it,
  // until release().
  if (fd_ >= 0) return true;
  std::string base = home.empty() ? std::string(".") : home;
  std::string existing = dos::resolve(base + "/" + kLockFileName);
  path_ = dos::exists(existing.c_str()) ? existing : dos::resolveNew(base + "/" + kLockFileName);
  fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  // error_ stays empty here, which is how share() tells a missing lock file from a real failure.
  if (fd_ < 0 && errno == ENOENT && !create) return false;
  // A home directory this user may only read: a lock file that is there
  // can still be locked through a read-only descriptor.
  if (fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = std::string("cannot open the lock file ") + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Writes the three lines in the order ReadHolder reads them. The file is cut to length only after
// a full write, which removes the tail of a longer earlier text.
void HomeLock::writeHolder(const std::string& command) {
  std::string text = std::to_string(static_cast<long>(::getpid())) + "\n" +
                     Clean(command, 200) + "\n" + Now() + "\n";
  // A descriptor opened read-only cannot write: the lock still holds, the
  // file then names the last writer (or no one).
  if (::pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
    (void)!::ftruncate(fd_, static_cast<off_t>(text.size()));
}

HomeLock::Result HomeLock::take(const std::string& home, const std::string& command,
                                double waitSeconds, void (*onWait)(const Holder&)) {
  if (held_) return Result::Taken;
  error_.clear();
  holder_ = Holder{};
  if (!open(home, true)) return Result::Unavailable;
  return acquire(LOCK_EX, command, waitSeconds, onWait);
}

HomeLock::Result HomeLock::share(const std::string& home, const std::string& command,
                                 double waitSeconds, void (*onWait)(const Holder&)) {
  if (held_) return Result::Taken;
  error_.clear();
  holder_ = Holder{};
  // With no lock file there is nothing to lock: the result is Taken, though held_ stays false and
  // no descriptor is open.
  if (!open(home, false)) return error_.empty() ? Result::Taken : Result::Unavailable;
  return acquire(LOCK_SH, command, waitSeconds, onWait);
}

HomeLock::Result HomeLock::acquire(int operation, const std::string& command, double waitSeconds,
                                   void (*onWait)(const Holder&)) {
  using Clock = std::chrono::steady_clock;
  // 2.5 seconds gives 2500 ms. A negative wait counts as 0 here, but the deadline is then never
  // tested and the loop waits without limit.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<long long>(
                         (waitSeconds > 0 ? waitSeconds : 0) * 1000.0));
  bool told = false;
  for (;;) {
    // LOCK_NB makes flock return at once, so the loop itself can keep the deadline and call
    // onWait.
    if (::flock(fd_, operation | LOCK_NB) == 0) {
      held_ = true;
      writeHolder(command);
      return Result::Taken;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      error_ = std::string("cannot lock ") + path_ + ": " + std::strerror(errno);
      return Result::Unavailable;
    }
    // Read again on each round, since the lock may have changed hands; onWait hears only of the
    // first holder found.
    holder_ = ReadHolder(path_);
    if (waitSeconds == 0 || (waitSeconds > 0 && Clock::now() >= deadline)) return Result::Busy;
    if (!told && onWait) onWait(holder_);
    told = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Also closes a descriptor left by a failed attempt, when held_ is false. The file and its text
// stay behind, so the text alone does not show that the lock is held.
void HomeLock::release() {
  if (fd_ < 0) return;
  if (held_) ::flock(fd_, LOCK_UN);
  held_ = false;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace ks::lock
