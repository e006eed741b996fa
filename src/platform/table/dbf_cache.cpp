/*
 * Answers each read from the nearest copy of the row: held() first, then the window, then a
 * forward refill, a page or one direct read. put() sets aside the row as it was on disk before it
 * makes the first changed copy, and original() hands that out later. append() only grows the tail,
 * whose row numbers follow from disk_. forEachChangedRun() reports what to write but clears
 * nothing, so restart() has to come after the rows are on disk.
 */
#include "platform/table/dbf_cache.h"

#include <algorithm>
#include <cstring>

namespace ks::table {

namespace {
constexpr std::size_t kWindowBytes = 64 * 1024;
constexpr std::size_t kPageBytes = 8 * 1024;
constexpr std::size_t kPagedFileBytes = 4u << 20;
}  // namespace

void RecordCache::attach(const io::File* f, int headLen, int recLen, long onDisk) {
  f_ = f;
  head_ = headLen;
  recLen_ = recLen;
  // The window has room for at least one whole row, so a row longer than 64 KiB can still be read
  // forward.
  win_.assign(std::max<std::size_t>(kWindowBytes, rowBytes()), 0);
  winFirst_ = winCount_ = 0;
  // With -1 no row counts as the next one, since rows start at 1. The first read after attach()
  // therefore goes by page or directly and does not fill the window.
  lastRead_ = -1;
  std::vector<Page>().swap(pages_);
  restart(onDisk);
}

void RecordCache::release() {
  f_ = nullptr;
  disk_ = 0;
  winFirst_ = winCount_ = 0;
  lastRead_ = -1;
  std::vector<char>().swap(tail_);
  std::vector<char>().swap(dirtyData_);
  std::vector<long>().swap(dirtyRecs_);
  std::unordered_map<long, std::size_t>().swap(dirtyAt_);
  std::vector<char>().swap(originData_);
  std::vector<char>().swap(known_);
  std::vector<Page>().swap(pages_);
}

void RecordCache::restart(long onDisk) {
  // Rows of 100 bytes give 8192 / 100 = 81 to a page. A row longer than a page gives 1, which
  // keeps the divisions by perPage_ valid.
  perPage_ = recLen_ > 0 ? std::max<long>(1, static_cast<long>(kPageBytes) / recLen_) : 1;
  disk_ = onDisk;
  tail_.clear();
  dirtyData_.clear();
  dirtyRecs_.clear();
  dirtyAt_.clear();
  originData_.clear();
  known_.clear();
}

long RecordCache::tailRows() const {
  return recLen_ > 0 ? static_cast<long>(tail_.size() / rowBytes()) : 0;
}

void RecordCache::dropReadCopies() {
  winFirst_ = winCount_ = 0;
  for (Page& p : pages_) p.valid = 0;
}

// The pointer goes into a vector and is good only until the next put() or append(). With disk_ at
// 10, row 12 is the second of the tail and starts at byte 1 * R.
char* RecordCache::held(long rec) {
  std::size_t R = rowBytes();
  if (rec > disk_) return tail_.data() + static_cast<std::size_t>(rec - disk_ - 1) * R;
  if (dirtyRecs_.empty()) return nullptr;
  auto it = dirtyAt_.find(rec);
  return it == dirtyAt_.end() ? nullptr : dirtyData_.data() + it->second * R;
}

// A copy of rec as it is on disk held by the window or a page, or null.
const char* RecordCache::cleanCopy(long rec) {
  std::size_t R = rowBytes();
  if (rec >= winFirst_ && rec < winFirst_ + winCount_)
    return win_.data() + static_cast<std::size_t>(rec - winFirst_) * R;
  std::size_t p = static_cast<std::size_t>((rec - 1) / perPage_);
  if (p < pages_.size() && pages_[p].mem) {
    long i = rec - 1 - static_cast<long>(p) * perPage_;
    if (i < pages_[p].valid) return pages_[p].mem.get() + static_cast<std::size_t>(i) * R;
  }
  return nullptr;
}

RecordCache::Result RecordCache::read(long rec, char* dst) {
  std::size_t R = rowBytes();
  if (const char* c = held(rec)) {
    std::memcpy(dst, c, R);
    lastRead_ = rec;
    return kRead;
  }
  if (rec >= winFirst_ && rec < winFirst_ + winCount_) {
    std::memcpy(dst, win_.data() + static_cast<std::size_t>(rec - winFirst_) * R, R);
    lastRead_ = rec;
    return kRead;
  }
  if (rec == lastRead_ + 1) {
    // Reading forward: fill the window.
    long n = std::min<long>(static_cast<long>(win_.size() / R), disk_ - rec + 1);
    long got = f_->read(win_.data(), static_cast<std::size_t>(n) * R, at(rec));
    if (got != static_cast<long>(static_cast<std::size_t>(n) * R)) {
      // The failed read may have overwritten part of the buffer, so the rows it held before are
      // forgotten.
      winCount_ = 0;
      return got < 0 ? kFailed : kCut;
    }
    winFirst_ = rec;
    winCount_ = n;
    std::memcpy(dst, win_.data(), R);
  } else if (static_cast<std::size_t>(disk_) * R <= kPagedFileBytes) {
    // A small file read out of order: by pages, kept.
    std::size_t p = static_cast<std::size_t>((rec - 1) / perPage_);
    if (p >= pages_.size()) pages_.resize(p + 1);
    Page& pg = pages_[p];
    long first = static_cast<long>(p) * perPage_ + 1;
    long i = rec - first;
    // A page can hold fewer rows than perPage_, at the end of the file or when the file was cut.
    // Asking for a row past valid loads it again, which also picks up rows added since.
    if (!pg.mem || i >= pg.valid) {
      if (!pg.mem) pg.mem = std::make_unique<char[]>(static_cast<std::size_t>(perPage_) * R);
      long n = std::min<long>(perPage_, disk_ - first + 1);
      long want = static_cast<long>(static_cast<std::size_t>(n) * R);
      long got = f_->read(pg.mem.get(), static_cast<std::size_t>(want), at(first));
      pg.valid = got < 0 ? 0 : got / static_cast<long>(R);  // what a cut file still holds
      if (i >= pg.valid) return got < 0 ? kFailed : kCut;
    }
    std::memcpy(dst, pg.mem.get() + static_cast<std::size_t>(i) * R, R);
  } else {
    long got = f_->read(dst, R, at(rec));
    if (got != static_cast<long>(R)) return got < 0 ? kFailed : kCut;
  }
  lastRead_ = rec;
  return kRead;
}

const char* RecordCache::original(long rec) const {
  if (rec > disk_ || dirtyRecs_.empty()) return nullptr;
  auto it = dirtyAt_.find(rec);
  if (it == dirtyAt_.end() || !known_[it->second]) return nullptr;
  return originData_.data() + it->second * rowBytes();
}

void RecordCache::put(long rec, const char* row) {
  std::size_t R = rowBytes();
  char* c = held(rec);
  if (!c) {
    // i is the row's place in dirtyRecs_, dirtyData_, originData_ and known_ alike, so all four
    // grow by one entry here, even when the disk row cannot be read.
    std::size_t i = dirtyRecs_.size();
    dirtyRecs_.push_back(rec);
    dirtyAt_.emplace(rec, i);
    dirtyData_.resize(dirtyData_.size() + R);
    c = dirtyData_.data() + i * R;
    // The row as it is on disk before this program's change: its clean
    // copy, else read now.
    originData_.resize(originData_.size() + R);
    char* o = originData_.data() + i * R;
    bool have = false;
    // Looked up before the new row is copied into the window below, or the new row would pass for
    // the one on disk.
    if (const char* clean = cleanCopy(rec)) {
      std::memcpy(o, clean, R);
      have = true;
    } else if (f_) {
      have = f_->read(o, R, at(rec)) == static_cast<long>(R);
    }
    known_.push_back(have ? 1 : 0);
  }
  std::memcpy(c, row, R);
  if (rec >= winFirst_ && rec < winFirst_ + winCount_)
    std::memcpy(win_.data() + static_cast<std::size_t>(rec - winFirst_) * R, row, R);
}

void RecordCache::setFlag(long rec, char flag) {
  held(rec)[0] = flag;
  if (rec >= winFirst_ && rec < winFirst_ + winCount_) win_[static_cast<std::size_t>(rec - winFirst_) * rowBytes()] = flag;
}

void RecordCache::append(const char* row) { tail_.insert(tail_.end(), row, row + rowBytes()); }

int RecordCache::forEachChangedRun(long gapRows, const std::function<int(long first, long count)>& write) {
  // Sorted in a copy, because the order of dirtyRecs_ is the index into dirtyData_.
  std::vector<long> recs(dirtyRecs_);
  std::sort(recs.begin(), recs.end());
  for (std::size_t k = 0; k < recs.size();) {
    long first = recs[k], last = first;
    std::size_t e = k + 1;
    // With gapRows 1 and changed rows 3, 5 and 9, one row lies between 3 and 5, so they go as
    // write(3, 3); three lie before 9, which goes alone as write(9, 1).
    for (; e < recs.size() && recs[e] - last - 1 <= gapRows; ++e) last = recs[e];
    if (int rc = write(first, last - first + 1)) return rc;
    k = e;
  }
  return 0;
}

}  // namespace ks::table
