/*
 * Carries the table library's file work on Linux: reads and writes at offsets, locks, temporary
 * files, renames and copies. A write or cut passes countOp(), which applies the fault plan, then
 * the observer, then the caller's Still check, and only then reaches the system call. A
 * replacement file starts in createTemp() beside its target and takes the target's name in
 * publishFile(). FileLock and ReadLock share one open per file, kept in sharedLocks(). Failures
 * come back as an Error holding a library code and an errno, or as a bare errno from the functions
 * that return int.
 */
#include "platform/table/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <memory>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/table/table.h"

namespace ks::table::io {

namespace {

// The one translation of errno values into the library's codes.
int codeOf(int err, bool opening) {
  // An errno not listed here becomes e4read for an open and e4write for other work, so EIO gives
  // either one depending on opening.
  switch (err) {
    case 0: return 0;
    case ENOSPC:
    case EDQUOT: return e4full;
    case EACCES:
    case EPERM:
    case EROFS: return e4access;
    case EEXIST: return e4create;
    case ENOENT: return e4open;
    case ENOTDIR:
    case ELOOP: return e4notfile;
    default: return opening ? e4read : e4write;
  }
}

// A short text for an errno value: "disk full", "no permission", ...
std::string errorText(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT: return "disk full";
    case EACCES:
    case EPERM: return "no permission";
    case EROFS: return "read-only file system";
    case EIO: return "input/output error";
    case ENOENT: return "missing";
    case ENOTDIR: return "a part of the path is a file";
    case EEXIST: return "the name is taken";
    case EAGAIN: return "locked by another program";
    default: return std::strerror(err);
  }
}

FaultPlan g_plan;
long g_ops = 0;
bool g_sync = true;
ChangeObserver g_observer = nullptr;

// Tells the observer of a write or cut of the open file fd.
int Observe(int fd, Change::Kind kind, std::uint64_t off, std::size_t n, const void* data) {
  if (!g_observer) return 0;
  struct stat st;
  // The observer gets the file by device and inode, because an open descriptor has no fixed path.
  // A non-zero result stops the write or cut.
  if (::fstat(fd, &st) != 0) return errno;
  Change c;
  c.kind = kind;
  c.dev = static_cast<std::uint64_t>(st.st_dev);
  c.ino = static_cast<std::uint64_t>(st.st_ino);
  c.off = off;
  c.n = n;
  c.data = data;
  return g_observer(c);
}

int ObservePlace(const std::string& from, const std::string& to) {
  if (!g_observer) return 0;
  Change c;
  c.kind = Change::Kind::Place;
  c.path = &to;
  c.from = &from;
  return g_observer(c);
}

// A file or directory denied by the plan, known by its identity.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool set = false;
};
Identity g_unreadable, g_lockedDir;

Identity identityOf(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  return Identity{st.st_dev, st.st_ino, true};
}
bool same(const Identity& id, const struct stat& st) {
  return id.set && id.dev == st.st_dev && id.ino == st.st_ino;
}

// A change of the names in path's directory that the plan denies.
bool dirLocked(const std::string& path) {
  if (!g_lockedDir.set) return false;
  struct stat st;
  // Compared by identity, so another spelling of the directory's path, or a link to it, is caught
  // as well.
  return ::stat(dos::dirName(path).c_str(), &st) == 0 && same(g_lockedDir, st);
}

// Counts one mutating operation; returns 0 to go on, or an errno value to
// fail with. half is set when the caller should write half and be killed.
int countOp(bool* killHalf, bool allocates = true) {
  // Counted even with no plan set, so a run without faults shows through mutatingOps() how many
  // points there are to fail at.
  ++g_ops;
  if (g_plan.beforeAt && g_ops == g_plan.beforeAt && g_plan.before) g_plan.before();
  if (killHalf) *killHalf = false;
  if (g_plan.killAt && g_ops == g_plan.killAt) {
    // A caller that passes killHalf does its half of the work and dies afterwards; the others die
    // here, before their system call.
    if (killHalf) {
      *killHalf = true;
      return 0;
    }
    ::kill(::getpid(), SIGKILL);
  }
  if (g_plan.failAt && g_ops == g_plan.failAt) return g_plan.failErrno ? g_plan.failErrno : EIO;
  // Unlike failAt, which hits one operation, this holds for every one from fullFrom on. Operations
  // that need no room pass allocates as false and still succeed.
  if (allocates && g_plan.fullFrom && g_ops >= g_plan.fullFrom) return ENOSPC;
  return 0;
}

}  // namespace

Error Error::of(int err) { return Error(codeOf(err, false), err); }

Error Error::changed() { return Error(e4changed, EAGAIN); }

bool Error::isChanged() const { return code_ == e4changed; }

Error Error::opening(int err) { return Error(codeOf(err, true), err); }

int Error::writeCode() const { return code_ == e4full ? e4full : code_ ? e4write : 0; }

std::string Error::text() const {
  return code_ == e4notfile && sys_ == EINVAL ? "not a regular file" : errorText(sys_);
}

void setFaults(const FaultPlan& plan) {
  g_plan = plan;
  g_ops = 0;
  // The paths are turned into identities now, so they must exist at this point, and renaming them
  // later does not lift the denial.
  g_unreadable = identityOf(plan.unreadable);
  g_lockedDir = identityOf(plan.lockedDir);
}
void clearFaults() { setFaults(FaultPlan{}); }
long mutatingOps() { return g_ops; }
ChangeObserver setChangeObserver(ChangeObserver observer) {
  ChangeObserver was = g_observer;
  g_observer = observer;
  return was;
}

void setSyncEnabled(bool on) { g_sync = on; }
bool syncEnabled() { return g_sync; }

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    writable_ = o.writable_;
    lockKind_ = o.lockKind_;
    // The lock belongs to the open behind the descriptor and moves with it. With -1 left in o, its
    // close() cannot close the descriptor now held here.
    o.fd_ = -1;
    o.lockKind_ = 0;
  }
  return *this;
}

Error File::open(const std::string& path) {
  close();
  // Devices, FIFOs and directories are refused before they are opened (an
  // open may block or act on a device), and once more after the open,
  // which cannot block, in case the name changed in between.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    int err = errno;
    struct stat name;
    // A link to nothing is not reported as a missing file: e4notfile tells the caller that
    // something already has the name.
    bool dangling = err == ENOENT && ::lstat(path.c_str(), &name) == 0 && S_ISLNK(name.st_mode);
    return dangling ? Error(e4notfile, err) : Error::opening(err);
  }
  if (!S_ISREG(st.st_mode)) return Error(e4notfile, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  if (same(g_unreadable, st)) return Error::opening(EACCES);
  const int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int fd = ::open(path.c_str(), O_RDWR | flags);
  bool writable = fd >= 0;
  // Any failure to open for writing leads to a try for reading only. writable_ then makes writes,
  // cuts and write locks fail with EACCES.
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | flags);
  if (fd < 0) return Error::opening(errno);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error(e4notfile, EINVAL);
  }
  // O_NONBLOCK served only to keep the open from waiting, and is taken off again for the work that
  // follows.
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  fd_ = fd;
  writable_ = writable;
  return Error();
}

Error File::create(const std::string& path) {
  close();
  if (dirLocked(path)) return Error::of(EACCES);
  if (int e = countOp(nullptr, false)) return Error::of(e);
  // O_EXCL makes the check and the creation one step: a name that exists, even as a link, fails
  // with EEXIST and its file is not touched.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  writable_ = fd_ >= 0;
  return fd_ >= 0 ? Error() : Error::of(errno);
}

// When asked to create, tries an exclusive create first and on EEXIST opens what is there, so
// *created is true only when this call made the file. O_NOFOLLOW refuses a link as the last part
// of the path. After a refused write open, firstErr keeps the reason even when the read-only open
// succeeds.
Error File::openOwn(const std::string& path, bool create, bool* created, int* firstErr) {
  close();
  if (created) *created = false;
  if (firstErr) *firstErr = 0;
  const int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
  int fd = -1;
  if (create) {
    if (dirLocked(path)) return Error::of(EACCES);
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, 0666);
    if (fd >= 0 && created) *created = true;
    if (fd < 0 && errno != EEXIST) {
      int err = errno;
      if (firstErr) *firstErr = err;
      return Error::opening(err);
    }
  }
  bool writable = true;
  if (fd < 0) fd = ::open(path.c_str(), O_RDWR | flags);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    if (firstErr) *firstErr = errno;
    writable = false;
    fd = ::open(path.c_str(), O_RDONLY | flags);
  }
  if (fd < 0) {
    int err = errno;
    struct stat st;
    if (err == ELOOP || err == ENXIO || (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)))
      return Error(e4notfile, ELOOP);
    if (err == EISDIR) return Error(e4notfile, EISDIR);
    // A refused write open has already put its errno here, and that one is kept over the errno of
    // the read-only try.
    if (firstErr && !*firstErr) *firstErr = err;
    return Error::opening(err);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    bool dir = S_ISDIR(st.st_mode);
    ::close(fd);
    return Error(e4notfile, dir ? EISDIR : EINVAL);
  }
  if (same(g_unreadable, st)) {
    ::close(fd);
    return Error::opening(EACCES);
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  fd_ = fd;
  writable_ = writable;
  return Error();
}

long File::linkCount() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<long>(st.st_nlink);
}

Error File::setMode(unsigned mode) {
  struct stat st;
  if (fd_ < 0) return Error::of(EBADF);
  if (::fstat(fd_, &st) != 0) return Error::of(errno);
  if ((st.st_mode & 07777) == (mode & 07777)) return Error();
  // Refused before the system is asked, so even root leaves the mode of another user's file alone.
  // A mode that is already right has returned above without counting as an operation.
  if (st.st_uid != ::geteuid()) return Error::of(EPERM);
  if (int e = countOp(nullptr, false)) return Error::of(e);
  return Error::of(::fchmod(fd_, static_cast<mode_t>(mode & 07777)) == 0 ? 0 : errno);
}

void File::close() {
  if (fd_ >= 0) ::close(fd_);  // the lock of this open goes with it
  fd_ = -1;
  writable_ = false;
  lockKind_ = 0;
}

// Returns the number of bytes read, which is less than n only when the file ends first, or -1 on
// an error even if some bytes had already arrived.
long File::read(void* buf, std::size_t n, std::uint64_t off) const {
  if (fd_ < 0) return -1;
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd_, static_cast<char*>(buf) + got, n - got,
                        static_cast<off_t>(off + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long>(got);
}

Error File::write(const void* buf, std::size_t n, std::uint64_t off) { return writeIf(buf, n, off, nullptr); }

Error File::writeCounted(const void* buf, std::size_t n, std::uint64_t off, bool half) {
  // Under a kill plan only the first n / 2 bytes are written, 256 of 512, before the process kills
  // itself below. That leaves the torn write of a crash on disk.
  if (half) n /= 2;
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done,
                         static_cast<off_t>(off + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return Error::of(errno);
    }
    // Going on after a write of 0 bytes could loop for ever, so it is reported as a full disk.
    if (r == 0) return Error::of(ENOSPC);
    done += static_cast<std::size_t>(r);
  }
  if (half) ::kill(::getpid(), SIGKILL);
  return Error();
}

Error File::truncate(std::uint64_t size) { return truncateIf(size, nullptr); }

Error File::truncateIf(std::uint64_t size, const Still& still) {
  if (fd_ < 0) return Error::of(EBADF);
  if (!writable_) return Error::of(EACCES);
  long long now = this->size();
  // With overwritesFit set, only growth counts as needing room: cutting a file of 1000 bytes to
  // 400 passes on a full disk, extending it to 1200 does not. A size that cannot be read counts as
  // growth.
  if (int e = countOp(nullptr, !g_plan.overwritesFit || now < 0 || static_cast<long long>(size) > now))
    return Error::of(e);
  // (Told before the look that the file is still as read, so that nothing
  // comes between that look and the cut.)
  if (int e = Observe(fd_, Change::Kind::Cut, size, 0, nullptr)) return Error::of(e);
  if (still && !still()) return Error::changed();
  return Error::of(::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno);
}

Error File::writeIf(const void* buf, std::size_t n, std::uint64_t off, const Still& still) {
  if (fd_ < 0) return Error::of(EBADF);
  if (!writable_) return Error::of(EACCES);
  bool half = false;
  // With overwritesFit, a full disk refuses only what needs room.
  struct stat st;
  // In a file of 100 bytes, 20 bytes at offset 80 fit in place, while 20 at offset 81 make it
  // grow.
  bool grows = !g_plan.overwritesFit || ::fstat(fd_, &st) != 0 || off + n > static_cast<std::uint64_t>(st.st_size);
  if (int e = countOp(&half, grows)) return Error::of(e);
  if (int e = Observe(fd_, Change::Kind::Write, off, n, buf)) return Error::of(e);
  // Asked after the fault plan and the observer have run, since either may take time or change the
  // file. A false answer gives e4changed with nothing written.
  if (still && !still()) return Error::changed();
  Error e = writeCounted(buf, n, off, half);
  if (!e && g_plan.after) g_plan.after();
  return e;
}

// Opening through /proc makes a new open file description, where dup() would share the old one
// together with its lock. It reaches the same file even when the name has since been changed or
// removed.
Error File::reopen(const File& other) {
  close();
  if (other.fd_ < 0) return Error::of(EBADF);
  char name[64];
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", other.fd_);
  int fd = ::open(name, O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Error::of(errno);
  fd_ = fd;
  writable_ = true;
  return Error();
}

Error File::sync() {
  if (fd_ < 0) return Error::of(EBADF);
  if (!g_sync) return Error();
  return Error::of(::fdatasync(fd_) == 0 ? 0 : errno);
}

// Starts writing out the whole file and does not wait for it, so a later sync() is still needed
// before the data can be relied on after a crash.
void File::startSync() {
  if (fd_ >= 0 && g_sync) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

long long File::size() const {
  if (fd_ < 0) return -1;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

namespace {
long long Nanos(const struct timespec& t) {
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

Stamp stampFrom(const struct stat& st) {
  Stamp s;
  s.dev = static_cast<std::uint64_t>(st.st_dev);
  s.ino = static_cast<std::uint64_t>(st.st_ino);
  s.size = static_cast<long long>(st.st_size);
  s.mtime = Nanos(st.st_mtim);
  s.ctime = Nanos(st.st_ctim);
  return s;
}
}  // namespace

long long coarseNow() {
  struct timespec t;
  // The coarse clock moves once per kernel tick and can be behind CLOCK_REALTIME by that much. The
  // result is in nanoseconds, like the times in a Stamp.
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &t) != 0) ::clock_gettime(CLOCK_REALTIME, &t);
  return Nanos(t);
}

Error File::stamp(Stamp* out) const {
  if (fd_ < 0) return Error::opening(EBADF);
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Error::opening(errno);
  *out = stampFrom(st);
  return Error();
}

Error File::stampNow(Stamp* out) {
  if (fd_ < 0) return Error::of(EBADF);
  struct timespec now[2];
  ::clock_gettime(CLOCK_REALTIME, &now[0]);
  now[1] = now[0];
  if (::futimens(fd_, now) != 0) return Error::of(errno);
  // Read back from the file, because the file system may store the times less finely than they
  // were given.
  return stamp(out);
}

Error File::lock(bool write, double waitSeconds) {
  if (fd_ < 0) return Error::of(EBADF);
  if (write && !writable_) return Error::of(EACCES);
  // Zeroed as a whole because the OFD lock commands require l_pid to be 0.
  struct flock fl {};
  fl.l_type = write ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end of every possible offset
  // A bounded wait is a poll: F_OFD_SETLKW cannot be given a deadline
  // without a signal. The pause grows from 1 ms to 20 ms, short beside the
  // time another program holds a lock for one row.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(waitSeconds > 0 ? waitSeconds : 0));
  long pauseUs = 1000;
  for (;;) {
    // On an open that already has a lock this converts it in place, which is how FileLock goes
    // from read to write and back. A failed try leaves the earlier lock as it was.
    if (::fcntl(fd_, waitSeconds < 0 ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) {
      lockKind_ = write ? 2 : 1;
      return Error();
    }
    int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EACCES) return Error::of(err);
    // Checked after a failed try, so a wait of 0 makes exactly one attempt, and a positive wait
    // gets one more attempt after its last pause. A negative wait blocks inside fcntl instead.
    if (waitSeconds <= 0 || std::chrono::steady_clock::now() >= deadline)
      return Error(e4locked, EAGAIN);
    std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
    // Doubles while below 20000, so the pauses run 1, 2, 4, 8, 16 and then 32 ms each.
    if (pauseUs < 20000) pauseUs *= 2;
  }
}

// Asks whether such a lock could be had, without taking it. Locks of this same open do not count,
// but those of any other open do, including the one that sharedLocks() keeps in this process. A
// query that fails answers false.
bool File::lockedElsewhere(bool write) const {
  if (fd_ < 0) return false;
  struct flock fl {};
  fl.l_type = write ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

void File::unlock() {
  if (fd_ < 0 || !lockKind_) return;
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  ::fcntl(fd_, F_OFD_SETLK, &fl);
  lockKind_ = 0;
}

namespace {

// The locks this process holds, by file: the open that holds each, and how
// many takes of each kind share it (a write lock while any FileLock holds
// it, else a read lock).
struct SharedLock {
  File file;
  int writers = 0;
  int readers = 0;
};
using LockKey = std::pair<std::uint64_t, std::uint64_t>;
// OFD locks of two opens conflict even inside one process, so without a shared open a second
// FileLock on a file would wait for the first. Nothing guards the map or its counts, so locks have
// to be taken and released from one thread at a time.
std::map<LockKey, SharedLock>& sharedLocks() {
  static std::map<LockKey, SharedLock> m;
  return m;
}
bool g_locking = true;
double g_lockWait = 5.0;

void dropIfUnused(std::map<LockKey, SharedLock>::iterator it) {
  // Closing the open lets its lock go.
  if (it->second.writers <= 0 && it->second.readers <= 0) sharedLocks().erase(it);
}

}  // namespace

void setLocking(bool on) { g_locking = on; }
bool locking() { return g_locking; }
void setLockWait(double seconds) { g_lockWait = seconds; }
double lockWait() { return g_lockWait; }
std::size_t locksHeld() { return sharedLocks().size(); }

Error FileLock::take(const File& f, double waitSeconds) {
  if (held_) return Error();
  if (!g_locking) {
    // With locking off the take succeeds but is marked as not shared, so release() leaves the map
    // alone even if locking is turned on in between.
    held_ = true;
    shared_ = false;
    return Error();
  }
  Stamp s;
  if (Error e = f.stamp(&s)) return e;
  LockKey key(s.dev, s.ino);
  auto& locks = sharedLocks();
  auto it = locks.find(key);
  if (it == locks.end()) {
    SharedLock l;
    if (!f.writable()) return Error::of(EACCES);
    // The lock gets an open of its own, so closing f does not end it while other takes still count
    // on it.
    if (Error e = l.file.reopen(f)) return e;
    it = locks.emplace(key, std::move(l)).first;
  }
  SharedLock& l = it->second;
  // Only the first writer asks the system; later ones just raise the count. After a failure
  // dropIfUnused() removes an entry made a moment ago but keeps one that readers still use.
  if (l.writers == 0) {
    // The open's read lock (when looks hold one) becomes a write lock.
    if (!l.file.writable()) {
      dropIfUnused(it);
      return Error::of(EACCES);
    }
    if (Error e = l.file.lock(true, waitSeconds)) {
      dropIfUnused(it);
      return e;
    }
  }
  ++l.writers;
  dev_ = s.dev;
  ino_ = s.ino;
  held_ = true;
  shared_ = true;
  return Error();
}

void FileLock::release() {
  if (!held_) return;
  held_ = false;
  if (!shared_) return;
  auto& locks = sharedLocks();
  auto it = locks.find(LockKey(dev_, ino_));
  if (it == locks.end()) return;
  // Back to the looks' read lock (one that cannot be had again leaves the
  // looks unlocked, as a look that found the file held is).
  if (--it->second.writers == 0 && it->second.readers > 0) (void)it->second.file.lock(false, 0);
  dropIfUnused(it);
}

// Reports no failure: when the file cannot be opened, stamped or locked in time, held_ stays false
// and the caller reads without a lock. An entry already in the map, a writer's too, is joined
// without waiting, and the open made here then closes on return.
void ReadLock::take(const std::string& path, double waitSeconds) {
  release();
  if (!g_locking) return;
  File f;
  if (f.open(path)) return;
  Stamp s;
  if (f.stamp(&s)) return;
  LockKey key(s.dev, s.ino);
  auto& locks = sharedLocks();
  auto it = locks.find(key);
  if (it == locks.end()) {
    SharedLock l;
    // This open becomes the shared one. File::open() gets it for writing where it can, which a
    // later FileLock::take() needs to turn the read lock into a write lock.
    l.file = std::move(f);
    if (l.file.lock(false, waitSeconds)) return;  // not had in time: the look goes on without it
    it = locks.emplace(key, std::move(l)).first;
  }
  ++it->second.readers;
  dev_ = s.dev;
  ino_ = s.ino;
  held_ = true;
}

void ReadLock::release() {
  if (!held_) return;
  held_ = false;
  auto& locks = sharedLocks();
  auto it = locks.find(LockKey(dev_, ino_));
  if (it == locks.end()) return;
  --it->second.readers;
  dropIfUnused(it);
}

Stamp File::stamp() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return Stamp{};
  return stampFrom(st);
}

Stamp stampOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Stamp{};
  return stampFrom(st);
}

PathInfo inspect(const std::string& path) {
  PathInfo pi;
  struct stat st;
  // lstat looks at the name itself, so a link is recognised before the stat below follows it. A
  // link to an ordinary file ends as Kind::Regular with link true.
  if (::lstat(path.c_str(), &st) != 0) {
    pi.err = errno;
    pi.kind = errno == ENOENT ? Kind::Missing
              : errno == ENOTDIR ? Kind::BadPath
              : errno == ELOOP ? Kind::LinkLoop
                                 : Kind::Unknown;
    return pi;
  }
  pi.link = S_ISLNK(st.st_mode);
  if (pi.link && ::stat(path.c_str(), &st) != 0) {
    pi.err = errno;
    pi.kind = errno == ENOENT || errno == ENOTDIR ? Kind::Dangling
              : errno == ELOOP ? Kind::LinkLoop
                                 : Kind::Unknown;
    return pi;
  }
  pi.kind = S_ISREG(st.st_mode) ? Kind::Regular
            : S_ISDIR(st.st_mode) ? Kind::Directory
            : S_ISFIFO(st.st_mode) ? Kind::Fifo
            : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? Kind::Device
            : S_ISSOCK(st.st_mode) ? Kind::Socket
                                   : Kind::Unknown;
  return pi;
}

const char* describe(Kind kind) {
  switch (kind) {
    case Kind::Missing: return "missing";
    case Kind::Regular: return "a file";
    case Kind::Directory: return "a directory";
    case Kind::Fifo: return "a FIFO";
    case Kind::Device: return "a device";
    case Kind::Socket: return "a socket";
    case Kind::Dangling: return "a link to nothing";
    case Kind::LinkLoop: return "a loop of links";
    case Kind::BadPath: return "under a file, not a directory";
    case Kind::Unknown: break;
  }
  return "not a file";
}

std::string realTarget(const std::string& path) {
  struct stat st;
  // Only a link in the last part of the path is resolved. A plain file under a linked directory
  // comes back as given, where realName() would resolve the whole path.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::string r = dos::realPath(path);
  return r.empty() ? path : r;
}

std::string realName(const std::string& path) {
  std::string r = dos::realPath(path);
  return r.empty() ? path : r;
}

namespace {

constexpr int kTempChars = 6;
const char kTempAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool upperIs(const std::string& s, std::size_t at, const char* text) {
  // text has to be in upper case, while s may be in either: "users.dbf" at 6 matches "DBF". An s
  // that ends too early gives false and is not read past its end.
  for (std::size_t i = 0; text[i]; ++i)
    if (at + i >= s.size() || std::toupper(static_cast<unsigned char>(s[at + i])) != text[i]) return false;
  return true;
}

// The unique part of a temporary name: 6 characters of 0-9, A-Z.
std::string uniqueSuffix() {
  // The counter makes calls within the same clock reading differ. Two suffixes can still turn out
  // equal, as there are 36^6 or about 2.2 billion of them, so createTemp() relies on the exclusive
  // create.
  static std::uint64_t counter = 0;
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::uint64_t x = static_cast<std::uint64_t>(ts.tv_nsec) ^ (static_cast<std::uint64_t>(ts.tv_sec) << 30) ^
                    (static_cast<std::uint64_t>(::getpid()) << 17) ^ (++counter * 0x9E3779B97F4A7C15ull);
  x = (x ^ (x >> 31)) * 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  std::string out;
  for (int i = 0; i < kTempChars; ++i, x /= 36) out += kTempAlphabet[x % 36];
  return out;
}

// True for a name of the unique pattern (base + ".$" + 6 characters),
// which no DOS program can make.
bool isUniqueTemp(const std::string& name) {
  std::size_t n = name.size();
  // "A.DBF.$01ABCZ" has 13 characters, with '.' at index 5, '$' at 6 and the six after them. At
  // least one character has to come before the dot.
  if (n <= 2 + kTempChars || name[n - kTempChars - 2] != '.' || name[n - kTempChars - 1] != '$') return false;
  for (std::size_t i = n - kTempChars; i < n; ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// Removes the temporary files a crash left: the fixed name older versions
// used for target (only that one: the door may have files of its own with
// a '$'), and, once per directory in a run, every name of the unique
// pattern in target's directory (a crash can have left them only before
// this run). Only names are removed, never a directory, and nothing is
// opened through them.
void removeStaleTemps(const std::string& target) {
  auto drop = [&](const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !dirLocked(path)) ::unlink(path.c_str());
  };
  std::string legacy = target;
  if (legacy.size() > 4 && legacy[legacy.size() - 4] == '.' &&
      (upperIs(legacy, legacy.size() - 3, "DBF") || upperIs(legacy, legacy.size() - 3, "MDX"))) {
    legacy.back() = '$';
    drop(legacy);
  }
  static std::set<std::string> cleaned;  // directories, by their real paths
  std::string dir = dos::dirName(target);
  std::string real = dos::realPath(dir);
  // A directory is swept only once, because names of this pattern made later in the run may be
  // files this process still uses. Without the set, the next createTemp() there would delete them.
  if (real.empty() || !cleaned.insert(real).second) return;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::string prefix = target.find('/') == std::string::npos ? "" : dir + "/";
  while (dirent* e = ::readdir(d))
    if (isUniqueTemp(e->d_name)) drop(prefix + e->d_name);
  ::closedir(d);
}

}  // namespace

bool isTemporaryName(const std::string& name) {
  std::size_t n = name.size();
  if (isUniqueTemp(name)) return true;
  return n > 4 && name[n - 4] == '.' && (upperIs(name, n - 3, "DB$") || upperIs(name, n - 3, "MD$"));
}

bool isKeptName(const std::string& name) {
  for (const char* suffix : {".BAD", ".ROWS"}) {
    std::size_t at = name.rfind(suffix);
    if (at == std::string::npos || at == 0) continue;
    std::string number = name.substr(at + std::strlen(suffix));
    if (number.empty()) return true;
    // Accepts the numbers that freeKeptName() gives: "A.DBF.BAD" has none, then come BAD2 to
    // BAD999, so BAD1 and BAD02 are refused. The limit of three digits also keeps stoi in range.
    bool digits = number.size() <= 3 && number[0] != '0';
    for (char c : number) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits && std::stoi(number) >= 2) return true;
  }
  return false;
}

Error createTemp(const std::string& target, File& out, std::string* tmpPath) {
  removeStaleTemps(target);
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::string name = target + ".$" + uniqueSuffix();
    Error e = out.create(name);
    if (!e) {
      *tmpPath = name;
      return e;
    }
    // Only a taken name is worth another try with a new suffix. On failure *tmpPath is left as it
    // was.
    if (e.sys() != EEXIST) return e;
  }
  return Error::of(EEXIST);
}

// Gives a name without making the file, so another program may take it first and the caller has to
// create it exclusively. After 50 failed looks the last name is returned without a look.
std::string tempName(const std::string& target) {
  removeStaleTemps(target);
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::string name = target + ".$" + uniqueSuffix();
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
  }
  return target + ".$" + uniqueSuffix();
}

std::string freeKeptName(const std::string& path, const char* suffix) {
  for (int n = 1; n <= 999; ++n) {
    std::string name = path + suffix + (n > 1 ? std::to_string(n) : std::string());
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
  }
  return std::string();
}

namespace {

// The name changes below in the system's terms; the calls of the seam
// after them translate.
int keepAsideErrno(const std::string& path, const char* suffix, std::string* kept) {
  if (dirLocked(path)) return EACCES;
  if (int e = countOp(nullptr, false)) return e;
  for (int n = 1; n <= 999; ++n) {
    std::string name = path + suffix + (n > 1 ? std::to_string(n) : std::string());
    // RENAME_NOREPLACE makes the check and the rename one step, so a file kept earlier is not
    // overwritten. A taken name moves on to the next number, from ".BAD" to ".BAD2".
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
      *kept = name;
      return 0;
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without an exclusive rename: a hard link for a file or
    // a link (never its target), a rename after a last look for a directory.
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0) continue;
    if (::lstat(path.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) {
      if (std::rename(path.c_str(), name.c_str()) != 0) return errno;
    } else {
      if (::link(path.c_str(), name.c_str()) != 0) {
        if (errno == EEXIST) continue;
        return errno;
      }
      ::unlink(path.c_str());
    }
    *kept = name;
    return 0;
  }
  return EEXIST;
}

int renameErrno(const std::string& from, const std::string& to) {
  if (dirLocked(from) || dirLocked(to)) return EACCES;
  if (int e = countOp(nullptr, false)) return e;
  // Told before the rename, so a non-zero answer leaves both names as they were.
  if (int e = ObservePlace(from, to)) return e;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int publishErrno(const std::string& tmp, const std::string& path, bool exclusive) {
  if (!exclusive) return renameErrno(tmp, path);
  if (dirLocked(path)) return EACCES;
  if (int e = countOp(nullptr, false)) return e;
  if (int e = ObservePlace(tmp, path)) return e;
  // link() fails when path exists, where rename() would replace it. A crash between the link and
  // the unlink leaves the file under both names, not under neither.
  if (::link(tmp.c_str(), path.c_str()) == 0) {
    ::unlink(tmp.c_str());
    return 0;
  }
  int e = errno;
  if (e == EEXIST) return e;
  // A file system without hard links: a rename, after a last look.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return EEXIST;
  return std::rename(tmp.c_str(), path.c_str()) == 0 ? 0 : errno;
}

}  // namespace

Error keepAside(const std::string& path, const char* suffix, std::string* kept) {
  return Error::of(keepAsideErrno(path, suffix, kept));
}

Error keepCopy(const std::string& path, const char* suffix, std::string* kept) {
  if (dirLocked(path)) return Error::of(EACCES);
  // Another program can take the free name before copyFile() creates it; EEXIST then leads to a
  // new search.
  for (int tries = 0; tries < 999; ++tries) {
    std::string name = freeKeptName(path, suffix);
    if (name.empty()) break;
    int e = copyFile(path, name);
    if (e == 0) {
      *kept = name;
      return Error();
    }
    if (e != EEXIST) return Error::of(e);
  }
  return Error::of(EEXIST);
}

Error renameFile(const std::string& from, const std::string& to) { return Error::of(renameErrno(from, to)); }

Error publishFile(const std::string& tmp, const std::string& path, bool exclusive) {
  return Error::of(publishErrno(tmp, path, exclusive));
}

Error TempFile::create(const std::string& target) {
  discard();
  std::string made;
  Error e = createTemp(target, file_, &made);
  if (!e) path_ = std::move(made);
  return e;
}

std::string TempFile::release() {
  // With path_ empty, discard() no longer removes the file, so the caller now has to publish or
  // remove it. The string is cleared because a moved-from one has no certain value.
  std::string p = std::move(path_);
  path_.clear();
  return p;
}

void TempFile::discard() {
  file_.close();
  if (!path_.empty()) (void)removeFile(path_);  // one left over is removed as stale at the next use
  path_.clear();
}

Error removeFile(const std::string& path) {
  if (dirLocked(path)) return Error::of(EACCES);
  // Not counted by countOp(), unlike unlinkName(), so clearing up does not shift the operation
  // numbers of a fault plan.
  return Error::of(::unlink(path.c_str()) == 0 ? 0 : errno);
}

void syncDir(const std::string& path) {
  if (!g_sync) return;
  std::string dir = ".";
  auto slash = path.rfind('/');
  // "a/b" gives "a", "/b" gives "/" and a bare "b" the current directory. Syncing the directory is
  // what makes a new or renamed entry last through a crash.
  if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

namespace {

// Bytes off..off+len of in to the same place in out: in the kernel where
// it can (copy_file_range), else through a buffer. 0 or an errno value.
int copyAt(int in, int out, off_t off, off_t len) {
  off_t end = off + len;
  loff_t inOff = off, outOff = off;
  while (inOff < end) {
    ssize_t n = ::copy_file_range(in, &inOff, out, &outOff, static_cast<std::size_t>(end - inOff), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
      break;
    }
    // The caller asked for bytes that fstat had reported, so an early end means the copy would be
    // incomplete.
    if (n == 0) return EIO;  // the file shrank under us
  }
  if (inOff >= end) return 0;
  // The kernel could not copy (another file system, no support): through
  // a buffer, not zeroed first (every byte written is read before).
  constexpr std::size_t kBuffer = 1 << 20;
  std::unique_ptr<char[]> buf(new char[kBuffer]);
  // The kernel may have copied a part before it refused. Both offsets moved on together, so the
  // buffer takes over at inOff.
  for (off_t at = inOff; at < end;) {
    const off_t want = std::min<off_t>(end - at, static_cast<off_t>(kBuffer));
    ssize_t r = ::pread(in, buf.get(), static_cast<std::size_t>(want), at);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) return EIO;
    for (ssize_t done = 0; done < r;) {
      ssize_t w = ::pwrite(out, buf.get() + done, static_cast<std::size_t>(r - done), at + done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (w == 0) return ENOSPC;
      done += w;
    }
    at += r;
  }
  return 0;
}

}  // namespace

int copyFile(const std::string& from, const std::string& to, bool sync) {
  return copyFileWithHole(from, to, 0, 0, nullptr, sync);
}

// Makes to as a new file with the content, mode and times of from. The bytes from holeFrom up to
// holeTo may be left out and then read as zeros, for a caller that fills them itself. *holed tells
// whether that happened: it stays false after a clone, or when the range is empty or ends past the
// file.
int copyFileWithHole(const std::string& from, const std::string& to, std::uint64_t holeFrom, std::uint64_t holeTo,
                     bool* holed, bool sync) {
  if (holed) *holed = false;
  bool half = false;
  if (int e = countOp(&half)) return e;
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return errno;
  struct stat st;
  int bad = ::fstat(in, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (bad) {
    ::close(in);
    return bad;
  }
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   st.st_mode & 07777);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return e;
  }
  int e = 0;
  if (half) {
    e = copyAt(in, out, 0, st.st_size / 2);
    ::kill(::getpid(), SIGKILL);
  }
  const bool hole = holeFrom < holeTo && holeTo <= static_cast<std::uint64_t>(st.st_size);
  // A clone shares the blocks of the source, so leaving out a range would save nothing. Where the
  // file system cannot clone, the bytes are copied.
  if (e == 0 && ::ioctl(out, FICLONE, in) != 0) {
    if (!hole) {
      e = copyAt(in, out, 0, st.st_size);
    } else {
      e = copyAt(in, out, 0, static_cast<off_t>(holeFrom));
      if (e == 0) e = copyAt(in, out, static_cast<off_t>(holeTo), st.st_size - static_cast<off_t>(holeTo));
      // When the hole reaches the end, say 40 to 100 of 100 bytes, the second copy has nothing to
      // do and the file would stop at 40; this brings it to 100.
      if (e == 0 && ::ftruncate(out, st.st_size) != 0) e = errno;
      if (e == 0 && holed) *holed = true;
    }
  }
  // The umask may have taken bits from the mode given to open(), so it is set again in full. The
  // times come last, since copying the data changed them.
  if (e == 0 && ::fchmod(out, st.st_mode & 07777) != 0) e = errno;
  if (e == 0) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0) e = errno;
  }
  if (e == 0 && g_sync) {
    if (sync)
      e = ::fsync(out) != 0 ? errno : 0;
    else
      ::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);  // started; syncFiles waits
  }
  if (::close(out) != 0 && e == 0) e = errno;
  ::close(in);
  // This call created the file exclusively, so only its own partial copy is removed; when to
  // already existed, the function returned earlier.
  if (e) ::unlink(to.c_str());
  return e;
}

int syncFiles(const std::vector<std::string>& paths) {
  if (!g_sync || paths.empty()) return 0;
  // A few at a time: the file system commits fsyncs that wait together in
  // one go, where one after the other each waits for a commit of its own.
  std::atomic<std::size_t> next{0};
  std::atomic<int> first{0};
  auto work = [&] {
    // Each index goes to exactly one thread. A file that fails does not stop the others from being
    // synced.
    for (std::size_t i; (i = next++) < paths.size();) {
      int fd = ::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      int e = fd < 0 ? errno : ::fsync(fd) != 0 ? errno : 0;
      if (fd >= 0) ::close(fd);
      // Set afresh for each file, because a failed exchange writes the stored error into it. Only
      // the first error to arrive is kept.
      int none = 0;
      if (e) first.compare_exchange_strong(none, e);
    }
  };
  std::size_t n = std::min<std::size_t>(8, paths.size());
  std::vector<std::thread> helpers;
  // Counts from 1 because the calling thread does a share too: 3 paths start 2 helpers, and 8 or
  // more start 7.
  for (std::size_t t = 1; t < n; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& h : helpers) h.join();
  return first.load();
}

int makeDir(const std::string& path) {
  if (dirLocked(path)) return EACCES;
  if (int e = countOp(nullptr, false)) return e;
  return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

int removeDir(const std::string& path) {
  if (dirLocked(path)) return EACCES;
  if (int e = countOp(nullptr, false)) return e;
  return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

int unlinkName(const std::string& path) {
  if (dirLocked(path)) return EACCES;
  if (int e = countOp(nullptr, false)) return e;
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int linkFile(const std::string& from, const std::string& to) {
  if (int e = countOp(nullptr, false)) return e;
  // With AT_SYMLINK_FOLLOW a link given as from leads to its file, so to becomes a second name of
  // the file and not of the link. An existing to fails with EEXIST.
  return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

}  // namespace ks::table::io
