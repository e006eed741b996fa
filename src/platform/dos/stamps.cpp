#include "platform/dos/stamps.h"

#include <dirent.h>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/dos/dos.h"

namespace dos {

namespace {
constexpr std::size_t kChunk = 1024;  // names stated by one task
// Files listed ahead of the caller (listed, their directory not yet
// released) past which no further directory is listed, unless the caller
// waits for it: the memory of a scan stays that of a few directories.
constexpr std::size_t kAhead = std::size_t{1} << 17;
// Directories listed at one time (the files of a listing count as ahead of
// the caller only once it is done, and every thread could start one).
constexpr std::size_t kListings = 2;

// The memory of a directory's names and stamps, taken from the system
// itself from 64 KiB up and given back to it when freed: a pool thread's
// own heap would otherwise keep the pages of every listing it made for the
// rest of the run (the C library does not hand a thread's heap back while
// the process lives).
constexpr std::size_t kPagesFrom = std::size_t{64} << 10;
template <class T>
struct Pages {
  using value_type = T;
  Pages() = default;
  template <class U>
  Pages(const Pages<U>&) {}
  T* allocate(std::size_t n) {
    std::size_t bytes = n * sizeof(T);
    void* p = bytes < kPagesFrom ? std::malloc(bytes ? bytes : 1)
                                 : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (!p || p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    std::size_t bytes = n * sizeof(T);
    if (bytes < kPagesFrom)
      std::free(p);
    else
      ::munmap(p, bytes);
  }
  friend bool operator==(const Pages&, const Pages&) { return true; }
};
template <class T>
using PagedVector = std::vector<T, Pages<T>>;
}  // namespace

struct DirectoryStamps::Dir {
  std::string path;
  int fd = -1;
  // The chosen name of each key (names in one buffer, each ending in NUL).
  PagedVector<char> names;
  struct Chosen {
    std::uint32_t key;
    std::uint32_t at;  // its name in names
    bool preferred;
  };
  PagedVector<Chosen> chosen;
  PagedVector<Stamp> stamps;     // by chosen; key 0: not an ordinary file
  bool handed = false;           // result.stamps made from stamps (by wait)
  std::size_t pending = 0;       // tasks not yet done
  std::size_t held = 0;          // its files counted in ahead_
  bool done = false;
  DirectoryFiles result;
};

unsigned DirectoryStamps::defaultThreads() {
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

DirectoryStamps::DirectoryStamps() = default;

DirectoryStamps::~DirectoryStamps() {
  {
    std::lock_guard<std::mutex> l(mu_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : pool_) t.join();
  for (auto& d : dirs_)
    if (d && d->fd >= 0) ::close(d->fd);
}

void DirectoryStamps::start(const std::vector<std::string>& dirs, Chooser choose, unsigned threads,
                            bool keepOthers) {
  choose_ = choose;
  keepOthers_ = keepOthers;
  dirs_.clear();
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    auto d = std::make_unique<Dir>();
    d->path = dirs[i].empty() ? std::string() : resolve(dirs[i]);
    d->result.path = d->path;
    if (d->path.empty()) {
      d->done = true;
    } else {
      d->pending = 1;
      ++left_;
      listings_.push_back(Task{i, 0, 0});
    }
    dirs_.push_back(std::move(d));
  }
  if (listings_.empty()) return;
  unsigned n = threads ? threads : defaultThreads();
  n = static_cast<unsigned>(std::min<std::size_t>(n, listings_.size()));
  for (unsigned t = 0; t < n; ++t) {
    try {
      pool_.emplace_back([this] { work(false); });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: those there are do it
    }
  }
  if (pool_.empty()) work(true);  // none at all: all of it here, now
}

void DirectoryStamps::work(bool inline_) {
  for (;;) {
    Task t;
    {
      std::unique_lock<std::mutex> l(mu_);
      if (inline_ && chunks_.empty() && listings_.empty()) return;
      // The next directory is listed when few files are ahead of the
      // caller, or when the caller waits for it (or one after it).
      auto canList = [&] {
        return !listings_.empty() &&
               (inline_ || (ahead_ < kAhead && listing_ < kListings) || listings_.front().dir <= waiting_);
      };
      work_.wait(l, [&] { return stop_ || !chunks_.empty() || canList(); });
      if (stop_) return;
      if (!chunks_.empty()) {
        t = chunks_.front();
        chunks_.pop_front();
      } else {
        t = listings_.front();
        listings_.pop_front();
        ++listing_;
      }
    }
    if (t.from == t.to)
      list(t.dir);
    else
      stat(t);
    finishOne(t.dir);
  }
}

void DirectoryStamps::list(std::size_t i) {
  Dir& d = *dirs_[i];
  // Not listed: the next directory may be.
  auto unlisted = [&] {
    std::lock_guard<std::mutex> l(mu_);
    --listing_;
    work_.notify_all();
  };
  d.fd = ::open(d.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d.fd < 0) return unlisted();
  int fd = ::dup(d.fd);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!dir) {
    if (fd >= 0) ::close(fd);
    return unlisted();
  }
  while (dirent* e = ::readdir(dir)) {
    Wanted w;
    if (!choose_(e->d_name, &w) || w.key == 0) {
      if (keepOthers_ && std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        d.result.other.emplace_back(e->d_name);
      continue;
    }
    d.chosen.push_back({w.key, static_cast<std::uint32_t>(d.names.size()), w.preferred});
    std::size_t len = std::strlen(e->d_name) + 1;
    d.names.insert(d.names.end(), e->d_name, e->d_name + len);
  }
  ::closedir(dir);
  d.result.listed = true;
  // The files in key order: the door writes them one game after another,
  // so their inodes are read in the order they lie. Of the names of one
  // key, the preferred spelling, else the first listed.
  // (A name's place in names is the order it was listed in.)
  std::sort(d.chosen.begin(), d.chosen.end(), [](const Dir::Chosen& a, const Dir::Chosen& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.preferred != b.preferred) return a.preferred;
    return a.at < b.at;
  });
  d.chosen.erase(std::unique(d.chosen.begin(), d.chosen.end(),
                             [](const Dir::Chosen& a, const Dir::Chosen& b) { return a.key == b.key; }),
                 d.chosen.end());
  d.stamps.assign(d.chosen.size(), Stamp{0, 0, 0});
  std::lock_guard<std::mutex> l(mu_);
  --listing_;
  d.held = d.chosen.size();
  ahead_ += d.held;
  for (std::size_t from = 0; from < d.chosen.size(); from += kChunk) {
    chunks_.push_back(Task{i, from, std::min(from + kChunk, d.chosen.size())});
    ++d.pending;
  }
  work_.notify_all();
}

void DirectoryStamps::stat(const Task& t) {
  Dir& d = *dirs_[t.dir];
  for (std::size_t k = t.from; k < t.to; ++k) {
    struct stat st;
    const Dir::Chosen& c = d.chosen[k];
    if (::fstatat(d.fd, &d.names[c.at], &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    Stamp& s = d.stamps[k];
    s.key = c.key;
    dosStamp(st.st_mtime, &s.date, &s.time);
  }
}

void DirectoryStamps::finishOne(std::size_t i) {
  Dir& d = *dirs_[i];
  bool last;
  {
    std::lock_guard<std::mutex> l(mu_);
    last = --d.pending == 0;
  }
  if (!last) return;
  // Every task of the directory is done: only this thread touches it now.
  // The stamps of ordinary files kept where they are, in key order (keys
  // are from 1).
  d.stamps.erase(std::remove_if(d.stamps.begin(), d.stamps.end(), [](const Stamp& s) { return s.key == 0; }),
                 d.stamps.end());
  // Their memory goes now ("= {}" would keep it: it only empties them).
  PagedVector<Dir::Chosen>().swap(d.chosen);
  PagedVector<char>().swap(d.names);
  if (d.fd >= 0) ::close(d.fd);
  d.fd = -1;
  bool all;
  {
    std::lock_guard<std::mutex> l(mu_);
    d.done = true;
    all = --left_ == 0;
  }
  ready_.notify_all();
#ifdef __GLIBC__
  // The threads' own heaps give back what the scan no longer uses (the
  // listings of the directories are gone): their pages are the program's
  // otherwise, for the rest of the run.
  if (all) ::malloc_trim(0);
#else
  (void)all;
#endif
}

const DirectoryFiles& DirectoryStamps::wait(std::size_t i) {
  static const DirectoryFiles none;
  if (i >= dirs_.size()) return none;
  std::unique_lock<std::mutex> l(mu_);
  if (i > waiting_) {
    waiting_ = i;
    work_.notify_all();
  }
  ready_.wait(l, [&] { return dirs_[i]->done; });
  Dir& d = *dirs_[i];
  if (!d.handed) {
    // The stamps in memory of the caller's own (its heap reuses it for the
    // next directory once this one is released).
    d.handed = true;
    d.result.stamps.assign(d.stamps.begin(), d.stamps.end());
    PagedVector<Stamp>().swap(d.stamps);
  }
  return d.result;
}

void DirectoryStamps::release(std::size_t i) {
  if (i >= dirs_.size()) return;
  {
    std::lock_guard<std::mutex> l(mu_);
    Dir& d = *dirs_[i];
    if (!d.done) return;
    DirectoryFiles none;
    none.path = d.result.path;
    d.result = std::move(none);
    PagedVector<Stamp>().swap(d.stamps);
    d.handed = true;
    ahead_ -= d.held;
    d.held = 0;
  }
  work_.notify_all();
}

}  // namespace dos
