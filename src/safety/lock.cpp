// LOCK: an open-file-description write lock on KSSYS.LCK in the home
// directory.
#include "safety/LOCK.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/table/table.h"

namespace ks::lock {

namespace io = ks::table::io;

namespace {

// Longer than any holder's lines this program writes: a file that is
// longer is not ours.
constexpr std::size_t kMaxHolderText = 512;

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
    out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
  }
  return out;
}

bool Digits(const std::string& s) {
  if (s.empty() || s.size() > 10) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "YYYY-MM-DD HH:MM:SS"
bool IsTime(const std::string& s) {
  if (s.size() != 19) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
    if (want == '0' ? (s[i] < '0' || s[i] > '9') : s[i] != want) return false;
  }
  return true;
}

std::string WhatItIs(const io::Error& e) {
  if (e.sys() == ELOOP) return "is a symbolic link";
  if (e.sys() == EISDIR) return "is a directory";
  return "is not a regular file";
}

// The homes whose lock this process holds, by their real paths.
std::vector<std::string>& HeldHomes() {
  static std::vector<std::string>* homes = new std::vector<std::string>;  // never destroyed: used at exit
  return *homes;
}

std::string RealHome(const std::string& home) {
  char* real = ::realpath(home.empty() ? "." : home.c_str(), nullptr);
  if (!real) return home;
  std::string r = real;
  std::free(real);
  return r;
}

}  // namespace

bool HeldHere(const std::string& home) {
  std::string real = RealHome(home);
  for (const std::string& h : HeldHomes())
    if (h == real) return true;
  return false;
}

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

Holder ParseHolder(const std::string& text) {
  Holder h;
  if (text.size() > kMaxHolderText || text.empty() || text.back() != '\n') return h;
  std::string lines[3];
  std::size_t at = 0;
  for (std::string& line : lines) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return h;
    line = text.substr(at, end - at);
    at = end + 1;
  }
  if (at != text.size() || !Digits(lines[0]) || !IsTime(lines[2]) || lines[1].empty() ||
      Clean(lines[1], kMaxHolderText) != lines[1])
    return h;
  long pid = std::strtol(lines[0].c_str(), nullptr, 10);
  if (pid <= 0) return h;
  h.pid = pid;
  h.command = lines[1];
  h.since = lines[2];
  return h;
}

Holder ReadHolder(const std::string& path) {
  io::File f;
  if (f.openOwn(path, false)) return Holder{};
  char buf[kMaxHolderText + 1];
  long n = f.read(buf, sizeof buf, 0);
  if (n <= 0) return Holder{};
  return ParseHolder(std::string(buf, static_cast<std::size_t>(n)));
}

Holder HomeLock::readHolder() const {
  char buf[kMaxHolderText + 1];
  long n = file_.read(buf, sizeof buf, 0);
  if (n <= 0) return Holder{};
  return ParseHolder(std::string(buf, static_cast<std::size_t>(n)));
}

bool HomeLock::open(const std::string& home) {
  if (file_.isOpen()) return true;
  std::string base = home.empty() ? std::string(".") : home;
  std::string existing = dos::resolve(base + "/" + kLockFileName);
  path_ = dos::entryStatus(existing) ? existing : dos::resolveNew(base + "/" + kLockFileName);
  // Readable and writable by the owner and the group only (the umask may
  // take more): the lock's holder must be one who may change the tables.
  mode_t old = ::umask(0);
  ::umask(old | 007);
  int first = 0;
  io::Error e = file_.openOwn(path_, true, &created_, &first);
  ::umask(old);
  if (e) {
    refused_ = e.code() == e4notfile;
    if (e.code() == e4notfile)
      error_ = "the lock file " + path_ + " " + WhatItIs(e) +
               ": it must be a regular file of this home directory; remove it";
    else
      error_ = std::string("cannot open the lock file ") + path_ + ": " + std::strerror(first ? first : e.sys());
    return false;
  }
  if (file_.linkCount() != 1) {
    file_.close();
    refused_ = true;
    error_ = "the lock file " + path_ +
             " has more than one name (a hard link): it must be a file of this home directory alone; remove it";
    return false;
  }
  // A lock file of an older version, made readable by everyone (0644),
  // lets any reader take a read lock and keep every run out: one this
  // user owns gets the mode a new one gets. (Another user's stays.)
  (void)file_.setMode(0660 & ~static_cast<unsigned>(old));
  return true;
}

void HomeLock::writeHolder(const std::string& command) {
  // Only a file this program made, or one that holds a holder's lines as
  // it writes them (or nothing), is written: any other file is not cut.
  if (!created_ && file_.size() != 0 && readHolder().pid <= 0) return;
  std::string text = std::to_string(static_cast<long>(::getpid())) + "\n" +
                     Clean(command.empty() ? std::string("kssys") : command, 200) + "\n" + Now() + "\n";
  // A descriptor opened read-only cannot write: the lock still holds, the
  // file then names the last writer (or no one).
  if (!file_.writable()) return;
  if (!file_.write(text.data(), text.size(), 0)) (void)file_.truncate(text.size());
}

HomeLock::Result HomeLock::take(const std::string& home, const std::string& command,
                                double waitSeconds, void (*onWait)(const Holder&)) {
  if (held_) return Result::Taken;
  error_.clear();
  refused_ = false;
  holder_ = Holder{};
  if (!open(home)) return Result::Unavailable;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<long long>(
                         (waitSeconds > 0 ? waitSeconds : 0) * 1000.0));
  bool told = false;
  for (;;) {
    // A descriptor this user may only read takes a read lock: it still
    // keeps out every writer, and a writer keeps it out.
    io::Error e = file_.lock(file_.writable(), 0);
    if (!e) {
      held_ = true;
      home_ = RealHome(home);
      HeldHomes().push_back(home_);
      writeHolder(command);
      return Result::Taken;
    }
    if (e.code() != e4locked) {
      error_ = std::string("cannot lock ") + path_ + ": " + std::strerror(e.sys());
      return Result::Unavailable;
    }
    holder_ = readHolder();
    if (waitSeconds == 0 || (waitSeconds > 0 && Clock::now() >= deadline)) return Result::Busy;
    if (!told && onWait) onWait(holder_);
    told = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void HomeLock::release() {
  if (!file_.isOpen()) return;
  file_.unlock();
  if (held_) {
    auto& homes = HeldHomes();
    for (auto it = homes.begin(); it != homes.end(); ++it)
      if (*it == home_) {
        homes.erase(it);
        break;
      }
  }
  held_ = false;
  file_.close();
  created_ = false;
}

}  // namespace ks::lock
