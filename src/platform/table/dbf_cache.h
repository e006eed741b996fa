// The rows of one open data file held in memory: the write-back (rows
// appended here and not yet written, and copies of changed rows on disk)
// and the clean copies of rows as read (a window filled by forward reads,
// and the kept pages of a small file read out of order). The data file
// (dbf.h) owns the file, its header and its format and decides when the
// cache is written; the cache reads rows from the file and hands over what
// is to be written, in the order it goes to disk.
//
// Numbers: rows 1..onDisk() are on disk (and counted by the header on
// disk); onDisk() + 1 .. onDisk() + tailRows() are the tail. Reads see the
// held copies first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/table/fileio.h"

namespace ks::table {

class RecordCache {
 public:
  // A changed row costs this much beside its bytes (list entry, map node).
  static constexpr std::size_t kDirtyOverhead = 48;

  // For the rows of f: recLen bytes each from byte headLen on, rows
  // 1..onDisk on disk. Nothing held, nothing read yet.
  void attach(const io::File* f, int headLen, int recLen, long onDisk);
  // Frees everything (the file is closed).
  void release();
  // Rows 1..onDisk on disk and nothing held for writing (after a flush, or
  // when the count on disk is taken as it is). The clean copies stay.
  void restart(long onDisk);

  long onDisk() const { return disk_; }
  long tailRows() const;
  // Whether anything waits to be written.
  bool holdsRows() const { return !tail_.empty() || !dirtyRecs_.empty(); }
  // Bytes the write-back holds: the tail, the changed copies and their lookup.
  std::size_t bytes() const { return tail_.size() + dirtyData_.size() + dirtyRecs_.size() * kDirtyOverhead; }
  // Rows another program appended on disk: they take the numbers after
  // the rows on disk, the tail follows them.
  void followAppended(long by) { disk_ += by; }

  // Row rec (1..onDisk() + tailRows()) into dst. kRead, kCut (the file
  // ends before the row) or kFailed (the read failed).
  enum Result { kRead, kCut, kFailed };
  Result read(long rec, char* dst);
  // Forgets the clean copies (the file changed under them).
  void dropReadCopies();

  // The held copy of rec (the tail's, or a changed row's), null when none.
  char* held(long rec);
  // The changed copy of rec on disk, null when it is not changed.
  const char* changedCopy(long rec) { return dirtyRecs_.empty() || rec > disk_ ? nullptr : held(rec); }
  // The row rec on disk as it was when this program first changed it (so
  // that a flush can tell what another program changed in it since), null
  // when it is not changed or could not be read then.
  const char* original(long rec) const;
  // Sets the held copy of rec (made when there is none) to row; reads see
  // it from now on.
  void put(long rec, const char* row);
  // Sets the deletion flag of the held copy of rec (there is one).
  void setFlag(long rec, char flag);
  void append(const char* row);

  // The changed rows in record order, as runs of rows first .. first +
  // count - 1 that a flush reads and writes in one go each: two changed rows
  // at most gapRows apart are in one run (the unchanged rows between them
  // are written as the flush reads them from disk). Stops at the first
  // non-zero result of write and returns it.
  int forEachChangedRun(long gapRows, const std::function<int(long first, long count)>& write);
  // Hands the tail with the byte end after it to write, as one piece.
  template <class Write>
  auto withTail(char end, Write write) {
    tail_.push_back(end);
    auto r = write(tail_.data(), tail_.size());
    tail_.pop_back();
    return r;
  }

 private:
  const char* cleanCopy(long rec);
  std::uint64_t at(long rec) const {
    return static_cast<std::uint64_t>(head_) + static_cast<std::uint64_t>(rec - 1) * rowBytes();
  }
  std::size_t rowBytes() const { return static_cast<std::size_t>(recLen_); }

  const io::File* f_ = nullptr;
  int head_ = 0;
  int recLen_ = 0;
  long disk_ = 0;

  // Changed copies of rows on disk: dirtyRecs_[i] is at dirtyData_ + i * recLen_.
  std::vector<char> tail_;
  std::vector<char> dirtyData_;
  std::vector<long> dirtyRecs_;
  std::unordered_map<long, std::size_t> dirtyAt_;
  // The rows as they were on disk, beside their changed copies (same
  // index); known_[i] 0 when the row could not be read then.
  std::vector<char> originData_;
  std::vector<char> known_;

  // Read window: rows winFirst_ .. winFirst_ + winCount_ - 1.
  std::vector<char> win_;
  long winFirst_ = 0;
  long winCount_ = 0;
  long lastRead_ = -1;

  // Read pages of a small file (rows up to 4 MiB): random reads load a page
  // of perPage_ rows; page p holds rows p * perPage_ + 1 .., valid of them.
  struct Page {
    std::unique_ptr<char[]> mem;
    long valid = 0;
  };
  std::vector<Page> pages_;
  long perPage_ = 1;
};

}  // namespace ks::table
