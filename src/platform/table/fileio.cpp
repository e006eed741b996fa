#include "platform/table/fileio.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

namespace ks::table::io {

namespace {

FaultPlan g_plan;
long g_ops = 0;
bool g_sync = true;

// Counts one mutating operation; returns 0 to go on, or an errno value to
// fail with. half is set when the caller should write half and be killed.
int countOp(bool* killHalf, bool allocates = true) {
  ++g_ops;
  if (killHalf) *killHalf = false;
  if (g_plan.killAt && g_ops == g_plan.killAt) {
    if (killHalf) {
      *killHalf = true;
      return 0;
    }
    ::kill(::getpid(), SIGKILL);
  }
  if (g_plan.failAt && g_ops == g_plan.failAt) return EIO;
  if (allocates && g_plan.fullFrom && g_ops >= g_plan.fullFrom) return ENOSPC;
  return 0;
}

}  // namespace

void setFaults(const FaultPlan& plan) {
  g_plan = plan;
  g_ops = 0;
}
void clearFaults() { setFaults(FaultPlan{}); }
long mutatingOps() { return g_ops; }
void setSyncEnabled(bool on) { g_sync = on; }

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    writable_ = o.writable_;
    o.fd_ = -1;
  }
  return *this;
}

int File::open(const std::string& path) {
  close();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EISDIR;
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  writable_ = fd_ >= 0;
  if (fd_ < 0) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ >= 0 ? 0 : errno;
}

int File::create(const std::string& path, bool exclusive) {
  close();
  int flags = O_RDWR | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  fd_ = ::open(path.c_str(), flags, 0666);
  writable_ = fd_ >= 0;
  return fd_ >= 0 ? 0 : errno;
}

void File::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  writable_ = false;
}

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

int File::write(const void* buf, std::size_t n, std::uint64_t off) {
  if (fd_ < 0) return EBADF;
  if (!writable_) return EACCES;
  bool half = false;
  if (int e = countOp(&half)) return e;
  if (half) n /= 2;
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done,
                         static_cast<off_t>(off + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) return ENOSPC;
    done += static_cast<std::size_t>(r);
  }
  if (half) ::kill(::getpid(), SIGKILL);
  return 0;
}

int File::truncate(std::uint64_t size) {
  if (fd_ < 0) return EBADF;
  if (!writable_) return EACCES;
  if (int e = countOp(nullptr)) return e;
  return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int File::sync() {
  if (fd_ < 0) return EBADF;
  if (!g_sync) return 0;
  return ::fdatasync(fd_) == 0 ? 0 : errno;
}

long long File::size() const {
  if (fd_ < 0) return -1;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

int renameFile(const std::string& from, const std::string& to) {
  if (int e = countOp(nullptr, false)) return e;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int publishFile(const std::string& tmp, const std::string& path, bool exclusive) {
  if (!exclusive) return renameFile(tmp, path);
  if (int e = countOp(nullptr, false)) return e;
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

int removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

void syncDir(const std::string& path) {
  if (!g_sync) return;
  std::string dir = ".";
  auto slash = path.rfind('/');
  if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

namespace {

// The bytes of in from offset 0 to size onto out: in the kernel where it can
// (copy_file_range), else through a buffer. 0 or an errno value.
int copyBytes(int in, int out, off_t size) {
  off_t done = 0;
  bool kernel = true;
  while (kernel && done < size) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(size - done), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
      kernel = false;
      break;
    }
    if (n == 0) return EIO;  // the file shrank under us
    done += n;
  }
  if (done >= size) return 0;
  std::vector<char> buf(1 << 20);
  while (done < size) {
    ssize_t r = ::pread(in, buf.data(), buf.size(), done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) return EIO;
    ssize_t off = 0;
    while (off < r) {
      ssize_t w = ::pwrite(out, buf.data() + off, static_cast<std::size_t>(r - off), done + off);
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (w == 0) return ENOSPC;
      off += w;
    }
    done += r;
  }
  return 0;
}

}  // namespace

int copyFile(const std::string& from, const std::string& to, bool sync) {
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
    e = copyBytes(in, out, st.st_size / 2);
    ::kill(::getpid(), SIGKILL);
  }
  if (::ioctl(out, FICLONE, in) != 0) e = copyBytes(in, out, st.st_size);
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
    for (std::size_t i; (i = next++) < paths.size();) {
      int fd = ::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      int e = fd < 0 ? errno : ::fsync(fd) != 0 ? errno : 0;
      if (fd >= 0) ::close(fd);
      int none = 0;
      if (e) first.compare_exchange_strong(none, e);
    }
  };
  std::size_t n = std::min<std::size_t>(8, paths.size());
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < n; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& h : helpers) h.join();
  return first.load();
}

int linkFile(const std::string& from, const std::string& to) {
  if (int e = countOp(nullptr, false)) return e;
  return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

}  // namespace ks::table::io
