#include "platform/table/mdx.h"

#include <cstring>

#include "platform/table/format.h"

namespace ks::table {

namespace {
std::size_t g_cacheBlocks = 32768;
}  // namespace

// ---------------------------------------------------------------- cache

void setIndexCacheBlocks(std::size_t blocks) { g_cacheBlocks = blocks < 64 ? 64 : blocks; }
// parse() reads this as it sets up the cache, so a new limit does not reach an index already open.
std::size_t indexCacheBlocks() { return g_cacheBlocks; }

// Forgets changed blocks without writing them; a caller that needs them must flush first.
void BlockCache::reset(io::File* f, int blockBytes, std::size_t capacity) {
  f_ = f;
  // Chunks hold blocks of the size they were made for: another block size
  // (the next file opened through this cache) needs new ones.
  std::size_t bytes = static_cast<std::size_t>(blockBytes);
  if (bytes != blockBytes_) chunks_.clear();
  blockBytes_ = bytes;
  capacity_ = capacity;
  slots_.clear();
  where_.clear();
  hand_ = 0;
  err_ = io::Error();
}

int BlockCache::victim() {
  if (slots_.size() < capacity_) {
    if (slots_.size() / kChunk >= chunks_.size())
      chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kChunk * blockBytes_));  // each block read or cleared before use
    slots_.push_back(Slot{});
    return static_cast<int>(slots_.size() - 1);
  }
  for (;;) {
    Slot& s = slots_[hand_];
    int i = static_cast<int>(hand_);
    hand_ = (hand_ + 1) % slots_.size();
    if (!s.used) return i;
    if (s.ref) {
      s.ref = false;
      continue;
    }
    if (s.dirty) {
      // Never over an index another program wrote since this one read it:
      // the block goes unwritten, and the index is made again from the rows
      // when it is written (MdxFile::writtenElsewhere).
      io::Error e = watch_ ? watch_->write(*f_, mem(i), blockBytes_, static_cast<std::uint64_t>(s.page) * kPage)
                           : f_->write(mem(i), blockBytes_, static_cast<std::uint64_t>(s.page) * kPage);
      if (e && !e.isChanged() && !err_) err_ = e;
      s.dirty = false;
    }
    where_[s.page] = -1;
    s.used = false;
    return i;
  }
}

std::uint8_t* BlockCache::get(std::uint32_t page, bool forWrite) {
  if (page < where_.size() && where_[page] >= 0) {
    Slot& s = slots_[static_cast<std::size_t>(where_[page])];
    s.ref = true;
    s.dirty = s.dirty || forWrite;
    return mem(where_[page]);
  }
  int i = victim();
  std::uint8_t* m = mem(i);
  long got = f_->read(m, blockBytes_, static_cast<std::uint64_t>(page) * kPage);
  // The slot stays unused and where_ unchanged, so a later call reads the page again.
  if (got != static_cast<long>(blockBytes_)) return nullptr;
  if (page >= where_.size()) where_.resize(static_cast<std::size_t>(page) + 64, -1);
  where_[page] = i;
  slots_[static_cast<std::size_t>(i)] = Slot{page, true, forWrite, true};
  return m;
}

std::uint8_t* BlockCache::fresh(std::uint32_t page) {
  std::uint8_t* m;
  // A page already held keeps its slot, so it never has two copies.
  if (page < where_.size() && where_[page] >= 0) {
    m = mem(where_[page]);
    Slot& s = slots_[static_cast<std::size_t>(where_[page])];
    s.dirty = s.ref = true;
  } else {
    int i = victim();
    m = mem(i);
    if (page >= where_.size()) where_.resize(static_cast<std::size_t>(page) + 64, -1);
    where_[page] = i;
    slots_[static_cast<std::size_t>(i)] = Slot{page, true, true, true};
  }
  std::memset(m, 0, blockBytes_);
  return m;
}

io::Error BlockCache::flush() {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    if (s.used && s.dirty) {
      std::uint64_t at = static_cast<std::uint64_t>(s.page) * kPage;
      io::Error e = watch_ ? watch_->write(*f_, mem(static_cast<int>(i)), blockBytes_, at)
                           : f_->write(mem(static_cast<int>(i)), blockBytes_, at);
      // Another program wrote the index since: nothing held here goes over
      // it (the caller makes it again from the rows).
      if (e.isChanged()) return err_;
      if (e && !err_) err_ = e;
      s.dirty = false;
    }
  }
  return err_;
}

bool BlockCache::dirty() const {
  for (const Slot& s : slots_)
    if (s.used && s.dirty) return true;
  return false;
}

void BlockCache::discard() {
  // Changed blocks are lost, but slots and chunks stay for reuse and err_ is kept.
  for (Slot& s : slots_) s = Slot{};
  where_.clear();
  hand_ = 0;
}

}  // namespace ks::table
