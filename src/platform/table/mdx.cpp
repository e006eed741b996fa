#include "platform/table/mdx.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/pc/dos/dos.h"
#include "platform/table/error.h"
#include "platform/table/format.h"
#include "platform/table/table.h"

namespace ks::table {

namespace {
std::size_t g_cacheBlocks = 32768;
constexpr int kMaxKey = 256;

int writeCode(int err) { return err == ENOSPC ? e4full : e4write; }

std::uint64_t mix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

void stamp(std::uint8_t* p) {
  dos::Date t = dos::today();
  p[0] = static_cast<std::uint8_t>(t.year - 1900);
  p[1] = static_cast<std::uint8_t>(t.month);
  p[2] = static_cast<std::uint8_t>(t.day);
}
}  // namespace

// ---------------------------------------------------------------- cache

void setIndexCacheBlocks(std::size_t blocks) { g_cacheBlocks = blocks < 64 ? 64 : blocks; }

void BlockCache::reset(io::File* f, int blockBytes, std::size_t capacity) {
  f_ = f;
  bb_ = static_cast<std::size_t>(blockBytes);
  if (!mem_ || capacity != capacity_ || bb_ != static_cast<std::size_t>(blockBytes))
    mem_.reset(new std::uint8_t[static_cast<std::size_t>(blockBytes) * capacity]);
  bb_ = static_cast<std::size_t>(blockBytes);
  capacity_ = capacity;
  slots_.clear();
  where_.clear();
  hand_ = 0;
  err_ = 0;
}

int BlockCache::victim() {
  if (slots_.size() < capacity_) {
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
      if (int e = f_->write(mem(i), bb_, static_cast<std::uint64_t>(s.page) * kPage)) {
        if (!err_) err_ = e;
      }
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
  long got = f_->read(m, bb_, static_cast<std::uint64_t>(page) * kPage);
  if (got != static_cast<long>(bb_)) return nullptr;
  if (page >= where_.size()) where_.resize(static_cast<std::size_t>(page) + 64, -1);
  where_[page] = i;
  slots_[static_cast<std::size_t>(i)] = Slot{page, true, forWrite, true};
  return m;
}

std::uint8_t* BlockCache::fresh(std::uint32_t page) {
  std::uint8_t* m;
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
  std::memset(m, 0, bb_);
  return m;
}

int BlockCache::flush() {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    if (s.used && s.dirty) {
      if (int e = f_->write(mem(static_cast<int>(i)), bb_, static_cast<std::uint64_t>(s.page) * kPage))
        if (!err_) err_ = e;
      s.dirty = false;
    }
  }
  return err_;
}

void BlockCache::discard() {
  for (Slot& s : slots_) s = Slot{};
  where_.clear();
  hand_ = 0;
}

// ---------------------------------------------------------------- helpers

std::uint64_t MdxFile::entryHash(const std::uint8_t* key, int len, std::uint32_t rec) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (int i = 0; i < len; ++i) h = (h ^ key[i]) * 0x100000001B3ull;
  return mix64(h ^ (static_cast<std::uint64_t>(rec) << 32 | rec));
}

int MdxFile::bad(long page, long offset, const char* what) {
  return corrupt(e4index, path_, page, offset, what);
}

int MdxFile::failWrite(int err) {
  if (!failed_) {
    failed_ = writeCode(err);
    report(failed_, path_,
           std::string(err == ENOSPC ? "the disk is full" : "writing the index failed") + " (" +
               std::strerror(err) + "); the index will be rebuilt when the table is opened again");
  }
  return failed_;
}

std::uint8_t* MdxFile::node(std::uint32_t page, bool forWrite) {
  // Blocks were checked when the file was opened; these checks keep a file
  // changed behind our back from leading us outside a block.
  if (!pageOk(page)) return nullptr;
  std::uint8_t* b = cache_.get(page, forWrite);
  if (cache_.error() && !failed_) failWrite(cache_.error());
  if (b && get32(b) > static_cast<std::uint32_t>(maxK_)) return nullptr;
  if (b) {
    // A binary search touches lines all over the block: ask for all of
    // them at once rather than one memory wait per probe.
    std::uint32_t used = 8 + (get32(b) + 1) * static_cast<std::uint32_t>(L_);
    if (used > static_cast<std::uint32_t>(bb_)) used = static_cast<std::uint32_t>(bb_);
    for (std::uint32_t o = 64; o < used; o += 64) __builtin_prefetch(b + o);
  }
  return b;
}

// ---------------------------------------------------------------- open

void MdxFile::close() {
  if (file_.isOpen() && !failed_) flush();
  file_.close();
  cache_.discard();
  header_.clear();
  tagHdr_.clear();
  path_stack_.clear();
  failed_ = 0;
  entries_ = 0;
  treeHash_ = 0;
}

int MdxFile::open(const std::string& path) {
  close();
  path_ = path;
  if (file_.open(path) != 0) return e4open;
  int rc = parse();
  if (rc != 0) {
    file_.close();
    return rc;
  }
  return 0;
}

int MdxFile::parse() {
  long long size = file_.size();
  header_.assign(kMdxHeaderBytes, 0);
  if (size < kMdxHeaderBytes || file_.read(header_.data(), header_.size(), 0) != kMdxHeaderBytes)
    return bad(-1, 0, "index file shorter than its header");
  const std::uint8_t* h = header_.data();
  // What the tag is, read first and leniently, so that a damaged file can
  // still be rebuilt with the right key.
  const std::uint8_t* e = h + kTagTableAt;
  tagPage_ = get32(e);
  std::size_t nl = 0;
  while (nl < 11 && e[4 + nl]) ++nl;
  tag_.name.assign(reinterpret_cast<const char*>(e + 4), std::min<std::size_t>(nl, 10));
  tag_.production = h[kMdxOffProduction] != 0;
  nl = 0;
  while (nl < 16 && h[4 + nl]) ++nl;
  tag_.baseName.assign(reinterpret_cast<const char*>(h + 4), nl);
  tag_.expression.clear();
  if (tagPage_ >= 4 && static_cast<long long>(tagPage_) * kPage + kTagOffExpr + 220 <= size) {
    std::uint8_t ex[220];
    if (file_.read(ex, sizeof ex, static_cast<std::uint64_t>(tagPage_) * kPage + kTagOffExpr) == 220) {
      nl = 0;
      while (nl < 219 && ex[nl]) ++nl;
      tag_.expression.assign(reinterpret_cast<const char*>(ex), nl);
      while (!tag_.expression.empty() && tag_.expression.back() == ' ') tag_.expression.pop_back();
    }
  }
  if (h[0] != 2) return corrupt(e4format, path_, -1, 0, "not a dBASE IV index file (version byte)");
  ppb_ = get16(h + kMdxOffBlockPages);
  bb_ = get16(h + kMdxOffBlockBytes);
  if (ppb_ < 1 || ppb_ > 63 || bb_ != ppb_ * kPage) return bad(-1, kMdxOffBlockPages, "bad block size");
  int tags = get16(h + kMdxOffTags);
  if (tags != 1)
    return corrupt(e4format, path_, -1, kMdxOffTags,
                   "the index does not hold exactly one tag; this library keeps one");
  pages_ = get32(h + kMdxOffPages);
  if (pages_ < 4 + 2u * static_cast<unsigned>(ppb_) || static_cast<long long>(pages_) * kPage > size)
    return bad(-1, kMdxOffPages, "page count disagrees with the file size");
  freeHead_ = get32(h + kMdxOffFree);
  if (!pageOk(tagPage_))
    return bad(-1, kTagTableAt, "tag header outside the file");

  tagHdr_.assign(static_cast<std::size_t>(bb_), 0);
  if (file_.read(tagHdr_.data(), tagHdr_.size(), static_cast<std::uint64_t>(tagPage_) * kPage) != bb_)
    return bad(tagPage_, 0, "tag header cut short");
  const std::uint8_t* t = tagHdr_.data();
  root_ = get32(t + kTagOffRoot);
  K_ = get16(t + kTagOffKeyLen);
  L_ = get16(t + kTagOffItemLen);
  maxK_ = get16(t + kTagOffMaxKeys);
  if (t[kTagOffType] != 'C') return corrupt(e4format, path_, tagPage_, kTagOffType, "key type is not character");
  if (K_ < 1 || K_ > kMaxWidth) return bad(tagPage_, kTagOffKeyLen, "bad key length");
  if (L_ < K_ + 4 || L_ % 4 != 0 || 12 + 3 * L_ > bb_) return bad(tagPage_, kTagOffItemLen, "bad key item length");
  if (maxK_ < 3 || maxK_ > maxKeys(bb_, L_)) return bad(tagPage_, kTagOffMaxKeys, "bad keys-per-node count");
  if (t[kTagOffFilter] != 0) return corrupt(e4format, path_, tagPage_, kTagOffFilter, "filtered tag");
  tag_.keyLen = K_;
  if (!pageOk(root_)) return bad(tagPage_, kTagOffRoot, "root outside the file");

  cache_.reset(&file_, bb_, g_cacheBlocks);
  scratch_.assign(static_cast<std::size_t>(bb_) + 2 * static_cast<std::size_t>(L_) + 16, 0);
  curKey_.assign(static_cast<std::size_t>(K_), 0);
  failed_ = 0;
  headDirty_ = false;

  // Walk the whole tree and the free list.
  std::vector<std::uint8_t> seen(pages_, 0);
  for (std::uint32_t p = 0; p < 4; ++p) seen[p] = 1;
  for (int i = 0; i < ppb_; ++i) seen[tagPage_ + static_cast<unsigned>(i)] = 1;
  std::vector<std::uint8_t> prev(static_cast<std::size_t>(K_) + 4, 0);
  bool havePrev = false;
  entries_ = 0;
  treeHash_ = 0;
  if (int rc = walk(root_, 0, nullptr, nullptr, seen, prev, havePrev)) return rc;
  long nfree = 0;
  for (std::uint32_t p = freeHead_; p != 0;) {
    if (!pageOk(p) || seen[p]) return bad(p, -1, "free list broken");
    for (int i = 0; i < ppb_; ++i) seen[p + static_cast<unsigned>(i)] = 1;
    std::uint8_t* b = node(p, false);
    if (!b) return bad(p, -1, "free block cut short");
    p = get32(b + 4);
    if (++nfree > static_cast<long>(pages_)) return bad(-1, kMdxOffFree, "free list loops");
  }
  cache_.discard();
  return 0;
}

int MdxFile::walk(std::uint32_t page, int depth, const std::uint8_t* lo, const std::uint8_t* hi,
                  std::vector<std::uint8_t>& seen, std::vector<std::uint8_t>& prev, bool& havePrev) {
  if (depth >= kMaxDepth) return bad(page, -1, "tree too deep");
  if (!pageOk(page)) return bad(page, -1, "node outside the file");
  for (int i = 0; i < ppb_; ++i)
    if (seen[page + static_cast<unsigned>(i)]) return bad(page, -1, "node reached twice");
  for (int i = 0; i < ppb_; ++i) seen[page + static_cast<unsigned>(i)] = 1;
  const std::uint8_t* b0 = node(page, false);
  if (!b0) return bad(page, -1, "node cut short");
  std::vector<std::uint8_t> b(b0, b0 + bb_);  // the cache may move on below
  std::uint32_t n = get32(b.data());
  if (n > static_cast<std::uint32_t>(maxK_)) return bad(page, 0, "key count above the node capacity");
  const std::size_t K = static_cast<std::size_t>(K_);
  std::uint32_t tail = get32(b.data() + 8 + n * static_cast<unsigned>(L_));
  const std::uint8_t* prevSep = lo;
  for (std::uint32_t i = 0; i <= n; ++i) {
    const std::uint8_t* it = b.data() + 8 + i * static_cast<unsigned>(L_);
    if (tail == 0) {
      if (i == n) break;
      std::uint32_t rec = get32(it);
      const std::uint8_t* k = it + 4;
      if (lo && std::memcmp(k, lo, K) < 0) return bad(page, 8 + i * L_, "key below its separator");
      if (hi && std::memcmp(k, hi, K) > 0) return bad(page, 8 + i * L_, "key above its separator");
      if (havePrev) {
        int c = std::memcmp(prev.data(), k, K);
        if (c > 0 || (c == 0 && get32(prev.data() + K) >= rec)) return bad(page, 8 + i * L_, "keys out of order");
      }
      if (rec == 0) return bad(page, 8 + i * L_, "record number 0");
      std::memcpy(prev.data(), k, K);
      put32(prev.data() + K, rec);
      havePrev = true;
      ++entries_;
      treeHash_ += entryHash(k, K_, rec);
    } else {
      std::uint32_t child = i < n ? get32(it) : tail;
      const std::uint8_t* sep = i < n ? it + 4 : hi;
      if (i < n) {
        if (prevSep && std::memcmp(sep, prevSep, K) < 0) return bad(page, 8 + i * L_, "separators out of order");
        if (hi && std::memcmp(sep, hi, K) > 0) return bad(page, 8 + i * L_, "separator above its parent's");
      }
      if (int rc = walk(child, depth + 1, prevSep, sep, seen, prev, havePrev)) return rc;
      prevSep = i < n ? it + 4 : prevSep;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- bulk build

int MdxFile::writeImage(io::File& out, const TagSpec& tag, const KeySorter& sorted) {
  const int K = tag.keyLen, L = itemLength(K), bb = kMdxBlock, maxK = maxKeys(bb, L);
  const std::uint32_t ppb = bb / kPage;
  std::vector<std::uint8_t> buf;
  buf.reserve(256 * 1024);
  std::uint32_t nextPage = 4 + ppb;  // nodes after the tag header
  std::uint64_t flushedTo = static_cast<std::uint64_t>(nextPage) * kPage;
  int err = 0;
  auto emit = [&](const std::uint8_t* blk) {
    buf.insert(buf.end(), blk, blk + bb);
    if (buf.size() >= 256 * 1024 && !err) {
      err = out.write(buf.data(), buf.size(), flushedTo);
      flushedTo += buf.size();
      buf.clear();
    }
    std::uint32_t p = nextPage;
    nextPage += ppb;
    return p;
  };
  std::vector<std::uint8_t> blk(static_cast<std::size_t>(bb));
  std::vector<std::uint32_t> pages;
  std::vector<std::uint8_t> maxes;  // greatest key of each node of the level
  const std::size_t n = sorted.size();
  const std::size_t Ks = static_cast<std::size_t>(K);
  // Leaves, evenly filled.
  std::size_t leaves = n == 0 ? 1 : (n + static_cast<std::size_t>(maxK) - 1) / static_cast<std::size_t>(maxK);
  std::size_t at = 0;
  for (std::size_t j = 0; j < leaves; ++j) {
    std::size_t m = n / leaves + (j < n % leaves ? 1 : 0);
    std::fill(blk.begin(), blk.end(), 0);
    put32(blk.data(), static_cast<std::uint32_t>(m));
    for (std::size_t i = 0; i < m; ++i, ++at) {
      std::uint8_t* it = blk.data() + 8 + i * static_cast<std::size_t>(L);
      put32(it, sorted.rec(at));
      std::memcpy(it + 4, sorted.key(at), Ks);
    }
    pages.push_back(emit(blk.data()));
    if (m) maxes.insert(maxes.end(), sorted.key(at - 1), sorted.key(at - 1) + Ks);
    else maxes.insert(maxes.end(), Ks, 0);
  }
  // Interior levels.
  while (pages.size() > 1) {
    std::vector<std::uint32_t> up;
    std::vector<std::uint8_t> upMax;
    std::size_t c = pages.size(), cap = static_cast<std::size_t>(maxK) + 1;
    std::size_t nodes = (c + cap - 1) / cap;
    std::size_t k = 0;
    for (std::size_t j = 0; j < nodes; ++j) {
      std::size_t m = c / nodes + (j < c % nodes ? 1 : 0);  // children, >= 2
      std::fill(blk.begin(), blk.end(), 0);
      put32(blk.data(), static_cast<std::uint32_t>(m - 1));
      for (std::size_t i = 0; i + 1 < m; ++i) {
        std::uint8_t* it = blk.data() + 8 + i * static_cast<std::size_t>(L);
        put32(it, pages[k + i]);
        std::memcpy(it + 4, &maxes[(k + i) * Ks], Ks);
      }
      put32(blk.data() + 8 + (m - 1) * static_cast<std::size_t>(L), pages[k + m - 1]);
      up.push_back(emit(blk.data()));
      upMax.insert(upMax.end(), &maxes[(k + m - 1) * Ks], &maxes[(k + m - 1) * Ks] + Ks);
      k += m;
    }
    pages.swap(up);
    maxes.swap(upMax);
  }
  if (!buf.empty() && !err) err = out.write(buf.data(), buf.size(), flushedTo);
  if (err) return err;

  // Tag header, then the file header.
  std::fill(blk.begin(), blk.end(), 0);
  std::uint8_t* t = blk.data();
  put32(t + kTagOffRoot, pages[0]);
  put32(t + 4, nextPage - 4);
  t[kTagOffFormat] = 0x10;
  t[kTagOffType] = 'C';
  put16(t + kTagOffKeyLen, static_cast<unsigned>(K));
  put16(t + kTagOffMaxKeys, static_cast<unsigned>(maxK));
  put16(t + kTagOffItemLen, static_cast<unsigned>(L));
  t[kTagOffCounter] = 1;
  std::memcpy(t + kTagOffExpr, tag.expression.data(), std::min<std::size_t>(tag.expression.size(), 219));
  if ((err = out.write(t, static_cast<std::size_t>(bb), 4 * kPage)) != 0) return err;

  std::vector<std::uint8_t> h(kMdxHeaderBytes, 0);
  h[0] = 2;
  stamp(&h[1]);
  std::memcpy(&h[4], tag.baseName.data(), std::min<std::size_t>(tag.baseName.size(), 15));
  put16(&h[kMdxOffBlockPages], ppb);
  put16(&h[kMdxOffBlockBytes], static_cast<unsigned>(bb));
  h[kMdxOffProduction] = tag.production ? 1 : 0;
  h[25] = 48;
  h[26] = 32;
  put16(&h[kMdxOffTags], 1);
  h[30] = 2;
  put32(&h[kMdxOffPages], nextPage);
  stamp(&h[44]);
  h[529] = 1;
  std::uint8_t* e = &h[kTagTableAt];
  put32(e, 4);
  std::memcpy(e + 4, tag.name.data(), std::min<std::size_t>(tag.name.size(), 10));
  e[15] = 0x10;
  e[19] = 0x02;
  e[20] = 'C';
  if ((err = out.write(h.data(), h.size(), 0)) != 0) return err;
  if ((err = out.truncate(static_cast<std::uint64_t>(nextPage) * kPage)) != 0) return err;
  return 0;
}

int MdxFile::rebuild(const KeySorter& sorted) {
  if (!file_.isOpen()) return e4parm;
  cache_.discard();
  TagSpec t = tag_;
  t.keyLen = sorted.keyLen();
  if (int e = writeImage(file_, t, sorted)) return failWrite(e);
  int rc = parse();
  if (rc == 0) {
    tag_.production = t.production;
    tag_.baseName = t.baseName;
  }
  return rc;
}

// ---------------------------------------------------------------- changes

int MdxFile::flush() {
  if (!file_.isOpen()) return 0;
  if (failed_) return failed_;
  if (int e = cache_.flush()) return failWrite(e);
  if (headDirty_) {
    put32(tagHdr_.data() + kTagOffRoot, root_);
    tagHdr_[kTagOffCounter] = static_cast<std::uint8_t>(tagHdr_[kTagOffCounter] + 1);
    if (int e = file_.write(tagHdr_.data(), tagHdr_.size(), static_cast<std::uint64_t>(tagPage_) * kPage))
      return failWrite(e);
    put32(&header_[kMdxOffPages], pages_);
    put32(&header_[kMdxOffFree], freeHead_);
    stamp(&header_[44]);
    if (int e = file_.write(header_.data(), 48, 0)) return failWrite(e);
    headDirty_ = false;
  }
  return 0;
}

std::uint32_t MdxFile::allocPage() {
  headDirty_ = true;
  if (freeHead_) {
    std::uint32_t p = freeHead_;
    std::uint8_t* b = node(p, false);
    std::uint32_t next = b ? get32(b + 4) : 0;
    if (next && (!pageOk(next))) next = 0;
    freeHead_ = next;
    if (b) {
      cache_.fresh(p);
      return p;
    }
  }
  std::uint32_t p = pages_;
  pages_ += static_cast<unsigned>(ppb_);
  cache_.fresh(p);
  return p;
}

void MdxFile::freePage(std::uint32_t page) {
  std::uint8_t* b = cache_.fresh(page);
  put32(b + 4, freeHead_);
  freeHead_ = page;
  headDirty_ = true;
}

bool MdxFile::lastEntry(std::uint32_t page, std::uint8_t* key, std::uint32_t* rec) {
  for (int d = 0; d < kMaxDepth; ++d) {
    std::uint8_t* b = node(page, false);
    if (!b) return false;
    std::uint32_t n = get32(b);
    std::uint32_t tail = get32(b + 8 + n * static_cast<unsigned>(L_));
    if (tail == 0) {
      if (n == 0) return false;
      const std::uint8_t* it = b + 8 + (n - 1) * static_cast<unsigned>(L_);
      *rec = get32(it);
      std::memcpy(key, it + 4, static_cast<std::size_t>(K_));
      return true;
    }
    page = tail;
  }
  return false;
}

namespace {
inline int cmpEntry(const std::uint8_t* ka, std::uint32_t ra, const std::uint8_t* kb, std::uint32_t rb,
                    std::size_t K) {
  int c = std::memcmp(ka, kb, K);
  if (c) return c;
  return ra < rb ? -1 : ra > rb ? 1 : 0;
}
}  // namespace

// The child of interior node page to descend into for (key, rec): the first
// child whose greatest entry is >= (key, rec).
int MdxFile::chooseChild(std::uint32_t page, const std::uint8_t* key, std::uint32_t rec, bool exactRec) {
  const std::size_t K = static_cast<std::size_t>(K_);
  std::uint8_t* b = node(page, false);
  if (!b) return -1;
  int n = static_cast<int>(get32(b));
  auto sep = [&](int i) { return b + 8 + i * L_ + 4; };
  int lo = 0, hi = n;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (std::memcmp(sep(mid), key, K) < 0) lo = mid + 1; else hi = mid;
  }
  if (!exactRec || lo == n || std::memcmp(sep(lo), key, K) != 0) return lo;
  int runEnd = lo, h2 = n;
  while (runEnd < h2) {
    int mid = (runEnd + h2) / 2;
    if (std::memcmp(sep(mid), key, K) <= 0) runEnd = mid + 1; else h2 = mid;
  }
  // Children lo..runEnd-1 end with key; find the first whose last record >= rec.
  std::uint8_t lk[kMaxKey];
  hi = runEnd;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    b = node(page, false);
    if (!b) return -1;
    std::uint32_t child = get32(b + 8 + mid * L_);
    std::uint32_t lr = 0;
    if (!lastEntry(child, lk, &lr) || cmpEntry(lk, lr, key, rec, K) < 0) lo = mid + 1; else hi = mid;
  }
  return lo;
}

struct MdxFile::Up {
  bool split = false;
  std::uint32_t right = 0;
  std::uint8_t leftMax[kMaxKey];
  bool maxChanged = false;
  std::uint8_t max[kMaxKey];
};

int MdxFile::insertAt(std::uint32_t page, int depth, const std::uint8_t* key, std::uint32_t rec, Up& up) {
  if (depth >= kMaxDepth) return bad(page, -1, "tree too deep");
  const std::size_t K = static_cast<std::size_t>(K_), L = static_cast<std::size_t>(L_);
  std::uint8_t* b = node(page, false);
  if (!b) return bad(page, -1, "node cut short");
  std::uint32_t n = get32(b);
  std::uint32_t tail = get32(b + 8 + n * L);
  std::uint8_t* s = scratch_.data();
  std::uint32_t m;  // items in the scratch image
  if (tail == 0) {
    // Leaf: position of the first item > (key, rec).
    std::uint32_t lo = 0, hi = n;
    while (lo < hi) {
      std::uint32_t mid = (lo + hi) / 2;
      const std::uint8_t* it = b + 8 + mid * L;
      if (cmpEntry(it + 4, get32(it), key, rec, K) <= 0) lo = mid + 1; else hi = mid;
    }
    std::uint32_t pos = lo;
    if (pos == n) {
      up.maxChanged = true;
      std::memcpy(up.max, key, K);
    }
    if (n < static_cast<std::uint32_t>(maxK_)) {
      b = node(page, true);
      if (!b) return bad(page, -1, "node cut short");
      std::uint8_t* it = b + 8 + pos * L;
      std::memmove(it + L, it, (n - pos) * L);
      std::memset(it, 0, L);
      put32(it, rec);
      std::memcpy(it + 4, key, K);
      put32(b, n + 1);
      put32(b + 8 + (n + 1) * L, 0);
      return 0;
    }
    std::memcpy(s, b, 8 + n * L + 4);
    std::uint8_t* it = s + 8 + pos * L;
    std::memmove(it + L, it, (n - pos) * L + 4);
    std::memset(it, 0, L);
    put32(it, rec);
    std::memcpy(it + 4, key, K);
    m = n + 1;
    // Split: left keeps the first half in this block.
    std::uint32_t h = m / 2;
    std::uint32_t right = allocPage();
    std::uint8_t* r = cache_.fresh(right);
    put32(r, m - h);
    std::memcpy(r + 8, s + 8 + h * L, (m - h) * L);
    std::memcpy(up.leftMax, s + 8 + (h - 1) * L + 4, K);
    b = node(page, true);
    if (!b) return bad(page, -1, "node cut short");
    std::memset(b, 0, static_cast<std::size_t>(bb_));
    put32(b, h);
    std::memcpy(b + 8, s + 8, h * L);
    up.split = true;
    up.right = right;
    return 0;
  }
  // Interior.
  int t = chooseChild(page, key, rec, true);
  if (t < 0) return bad(page, -1, "node cut short");
  b = node(page, false);
  if (!b) return bad(page, -1, "node cut short");
  std::uint32_t child = get32(b + 8 + static_cast<unsigned>(t) * L);
  Up cu;
  if (int rc = insertAt(child, depth + 1, key, rec, cu)) return rc;
  b = node(page, true);
  if (!b) return bad(page, -1, "node cut short");
  std::uint32_t ut = static_cast<std::uint32_t>(t);
  if (!cu.split) {
    if (cu.maxChanged) {
      if (ut < n) std::memcpy(b + 8 + ut * L + 4, cu.max, K);
      else {
        up.maxChanged = true;
        std::memcpy(up.max, cu.max, K);
      }
    }
    return 0;
  }
  // The child split: (child, leftMax) goes in at t, the right half takes
  // the child's old place (its separator is the child's old one, or the new
  // greatest key).
  std::memcpy(s, b, 8 + n * L + 4);
  std::uint8_t* it = s + 8 + ut * L;
  std::memmove(it + L, it, (n - ut) * L + 4);
  std::memset(it, 0, L);
  put32(it, child);
  std::memcpy(it + 4, cu.leftMax, K);
  put32(it + L, cu.right);
  if (cu.maxChanged) {
    if (ut < n) std::memcpy(it + L + 4, cu.max, K);
    else {
      up.maxChanged = true;
      std::memcpy(up.max, cu.max, K);
    }
  }
  m = n + 1;
  if (m <= static_cast<std::uint32_t>(maxK_)) {
    std::memcpy(b, s, 8 + m * L + 4);
    put32(b, m);
    return 0;
  }
  // Split this interior node: a children stay on the left.
  std::uint32_t a = (m + 1) / 2;
  std::uint32_t right = allocPage();
  std::uint8_t* r = cache_.fresh(right);
  put32(r, m - a);
  std::memcpy(r + 8, s + 8 + a * L, (m - a) * L + 4);
  std::memcpy(up.leftMax, s + 8 + (a - 1) * L + 4, K);
  b = node(page, true);
  if (!b) return bad(page, -1, "node cut short");
  std::memset(b, 0, static_cast<std::size_t>(bb_));
  put32(b, a - 1);
  std::memcpy(b + 8, s + 8, (a - 1) * L + 4);  // items and, as tail, child a-1
  std::memset(b + 8 + (a - 1) * L + 4, 0, L - 4);  // the tail slot holds no key
  up.split = true;
  up.right = right;
  return 0;
}

int MdxFile::insert(const std::uint8_t* key, std::uint32_t rec) {
  if (failed_) return failed_;
  Up up;
  if (int rc = insertAt(root_, 0, key, rec, up)) return rc;
  if (up.split) {
    std::uint32_t nr = allocPage();
    std::uint8_t* b = cache_.fresh(nr);
    put32(b, 1);
    put32(b + 8, root_);
    std::memcpy(b + 12, up.leftMax, static_cast<std::size_t>(K_));
    put32(b + 8 + L_, up.right);
    root_ = nr;
    headDirty_ = true;
  }
  ++entries_;
  treeHash_ += entryHash(key, K_, rec);
  return failed_;
}

struct MdxFile::Down {
  bool found = false;
  bool empty = false;   // the node holds nothing any more
  bool single = false;  // an interior node left with one child
  bool maxChanged = false;
  std::uint8_t max[kMaxKey];
};

// Child t of interior node page has one child left. Give it to a sibling
// (merge) when the sibling has room, else take one child from the sibling
// (borrow); either way every leaf stays at the same depth. Separators stay
// exact: a child's greatest key is its separator in page.
int MdxFile::fixSingle(std::uint32_t page, std::uint32_t t, Down& dn) {
  const std::size_t K = static_cast<std::size_t>(K_), L = static_cast<std::size_t>(L_);
  std::uint8_t* b = node(page, false);
  if (!b) return bad(page, -1, "node cut short");
  std::uint32_t n = get32(b);
  if (n == 0) {  // no sibling (a foreign file's one-child node): pass it up
    dn.single = true;
    return 0;
  }
  std::uint32_t c = get32(b + 8 + t * L);
  bool left = t > 0;
  std::uint32_t si = left ? t - 1 : t + 1;
  std::uint32_t sp = get32(b + 8 + si * L);
  std::uint8_t sepLeft[kMaxKey];   // key_{t-1}: the left sibling's greatest key
  std::uint8_t sepC[kMaxKey];      // key_t: c's greatest key (t < n)
  if (left) std::memcpy(sepLeft, b + 8 + (t - 1) * L + 4, K);
  if (t < n) std::memcpy(sepC, b + 8 + t * L + 4, K);
  std::uint8_t* cb = node(c, false);
  if (!cb) return bad(c, -1, "node cut short");
  std::uint32_t x = get32(cb + 8);  // c's only child
  std::uint8_t* sb = node(sp, false);
  if (!sb) return bad(sp, -1, "node cut short");
  std::uint32_t sn = get32(sb);
  if (get32(sb + 8 + sn * L) == 0) return bad(sp, -1, "leaf beside an interior node");

  if (sn < static_cast<std::uint32_t>(maxK_)) {
    // Merge: x joins the sibling, c goes.
    sb = node(sp, true);
    if (!sb) return bad(sp, -1, "node cut short");
    if (left) {
      // The sibling's last child gets the separator key_{t-1}; x is its last.
      std::uint8_t* it = sb + 8 + sn * L;  // its tail slot becomes an item
      std::memcpy(it + 4, sepLeft, K);
      put32(it + L, x);
    } else {
      std::memmove(sb + 8 + L, sb + 8, sn * L + 4);
      std::memset(sb + 8, 0, L);
      put32(sb + 8, x);
      std::memcpy(sb + 12, sepC, K);
    }
    put32(sb, sn + 1);
    freePage(c);
    b = node(page, true);
    if (!b) return bad(page, -1, "node cut short");
    // Drop c from page: the sibling takes c's place and c's separator.
    if (left) {
      put32(b + 8 + t * L, sp);
      std::uint8_t* it = b + 8 + (t - 1) * L;
      std::memmove(it, it + L, (n - t) * L + 4);
    } else {
      std::memmove(b + 8, b + 8 + L, (n - 1) * L + 4);
    }
    std::memset(b + 8 + (n - 1) * L + 4, 0, L);
    put32(b, n - 1);
    if (n - 1 == 0) dn.single = true;
    return 0;
  }
  // Borrow: the full sibling gives c one child.
  std::uint8_t moved[kMaxKey];
  std::uint32_t mp;
  sb = node(sp, true);
  if (!sb) return bad(sp, -1, "node cut short");
  if (left) {
    // The sibling's last child moves over; its new last separator is its
    // new greatest key.
    mp = get32(sb + 8 + sn * L);
    std::memcpy(moved, sb + 8 + (sn - 1) * L + 4, K);
    std::memset(sb + 8 + (sn - 1) * L + 4, 0, L);  // item sn-1 is the tail now
    put32(sb, sn - 1);
  } else {
    mp = get32(sb + 8);
    std::memcpy(moved, sb + 12, K);
    std::memmove(sb + 8, sb + 8 + L, (sn - 1) * L + 4);
    std::memset(sb + 8 + (sn - 1) * L + 4, 0, L);
    put32(sb, sn - 1);
  }
  cb = node(c, true);
  if (!cb) return bad(c, -1, "node cut short");
  std::memset(cb, 0, static_cast<std::size_t>(bb_));
  put32(cb, 1);
  if (left) {
    put32(cb + 8, mp);
    std::memcpy(cb + 12, sepLeft, K);
    put32(cb + 8 + L, x);
  } else {
    put32(cb + 8, x);
    std::memcpy(cb + 12, sepC, K);
    put32(cb + 8 + L, mp);
  }
  b = node(page, true);
  if (!b) return bad(page, -1, "node cut short");
  if (left) std::memcpy(b + 8 + (t - 1) * L + 4, moved, K);  // the sibling's new greatest key
  else std::memcpy(b + 8 + t * L + 4, moved, K);           // c's new greatest key
  return 0;
}

int MdxFile::removeAt(std::uint32_t page, int depth, const std::uint8_t* key, std::uint32_t rec, Down& dn) {
  if (depth >= kMaxDepth) return bad(page, -1, "tree too deep");
  const std::size_t K = static_cast<std::size_t>(K_), L = static_cast<std::size_t>(L_);
  std::uint8_t* b = node(page, false);
  if (!b) return bad(page, -1, "node cut short");
  std::uint32_t n = get32(b);
  std::uint32_t tail = get32(b + 8 + n * L);
  if (tail == 0) {
    std::uint32_t lo = 0, hi = n;
    while (lo < hi) {
      std::uint32_t mid = (lo + hi) / 2;
      const std::uint8_t* it = b + 8 + mid * L;
      if (cmpEntry(it + 4, get32(it), key, rec, K) < 0) lo = mid + 1; else hi = mid;
    }
    if (lo == n) return 0;
    std::uint8_t* it = b + 8 + lo * L;
    if (cmpEntry(it + 4, get32(it), key, rec, K) != 0) return 0;
    b = node(page, true);
    if (!b) return bad(page, -1, "node cut short");
    it = b + 8 + lo * L;
    std::memmove(it, it + L, (n - 1 - lo) * L);
    std::memset(b + 8 + (n - 1) * L, 0, L + 4);
    put32(b, n - 1);
    dn.found = true;
    if (n - 1 == 0) dn.empty = true;
    else if (lo == n - 1) {
      dn.maxChanged = true;
      std::memcpy(dn.max, b + 8 + (n - 2) * L + 4, K);
    }
    return 0;
  }
  if (n == 0) {
    // An interior node with only a rightmost child (not one of ours): look there.
    Down cd;
    if (int rc = removeAt(tail, depth + 1, key, rec, cd)) return rc;
    if (!cd.found) return 0;
    dn = cd;
    dn.single = !cd.empty;
    if (cd.empty) freePage(tail);
    return 0;
  }
  int t = chooseChild(page, key, rec, true);
  if (t < 0) return bad(page, -1, "node cut short");
  std::uint32_t ut = static_cast<std::uint32_t>(t);
  b = node(page, false);
  if (!b) return bad(page, -1, "node cut short");
  std::uint32_t child = get32(b + 8 + ut * L);
  Down cd;
  if (int rc = removeAt(child, depth + 1, key, rec, cd)) return rc;
  if (!cd.found) return 0;
  dn.found = true;
  if (cd.empty) {
    freePage(child);
    b = node(page, true);
    if (!b) return bad(page, -1, "node cut short");
    if (ut < n) {
      std::uint8_t* it = b + 8 + ut * L;
      std::memmove(it, it + L, (n - 1 - ut) * L + 4);
    } else {
      // The rightmost child went: the last item's child becomes the rightmost
      // and its separator this node's greatest key.
      dn.maxChanged = true;
      std::memcpy(dn.max, b + 8 + (n - 1) * L + 4, K);
    }
    std::memset(b + 8 + (n - 1) * L + 4, 0, L);
    put32(b, n - 1);
    if (n - 1 == 0) dn.single = true;
    return 0;
  }
  if (cd.maxChanged) {
    b = node(page, true);
    if (!b) return bad(page, -1, "node cut short");
    if (ut < n) std::memcpy(b + 8 + ut * L + 4, cd.max, K);
    else {
      dn.maxChanged = true;
      std::memcpy(dn.max, cd.max, K);
    }
  }
  if (cd.single) return fixSingle(page, ut, dn);
  return 0;
}

int MdxFile::remove(const std::uint8_t* key, std::uint32_t rec) {
  if (failed_) return failed_;
  Down dn;
  if (int rc = removeAt(root_, 0, key, rec, dn)) return rc;
  if (!dn.found) return e4index;
  if (dn.empty) {
    std::uint8_t* b = node(root_, true);
    if (b && get32(b + 8 + get32(b) * static_cast<unsigned>(L_)) != 0) std::memset(b, 0, static_cast<std::size_t>(bb_));
  }
  // A root left with one child hands the root over to it: the whole tree
  // gets one level shorter.
  for (int guard = 0; dn.single && guard < kMaxDepth; ++guard) {
    std::uint8_t* b = node(root_, false);
    if (!b || get32(b) != 0) break;
    std::uint32_t only = get32(b + 8);
    if (only == 0) break;
    std::uint32_t old = root_;
    root_ = only;
    freePage(old);
    headDirty_ = true;
    b = node(root_, false);
    dn.single = b && get32(b) == 0 && get32(b + 8) != 0;
  }
  --entries_;
  treeHash_ -= entryHash(key, K_, rec);
  return failed_;
}

bool MdxFile::exact() {
  if (!file_.isOpen()) return false;
  int leafDepth = -1;
  std::vector<std::uint8_t> max(static_cast<std::size_t>(K_));
  return exactAt(root_, 0, &leafDepth, max, true);
}

bool MdxFile::exactAt(std::uint32_t page, int depth, int* leafDepth, std::vector<std::uint8_t>& max, bool root) {
  if (depth >= kMaxDepth) return false;
  const std::uint8_t* b0 = node(page, false);
  if (!b0) return false;
  std::vector<std::uint8_t> b(b0, b0 + bb_);
  std::uint32_t n = get32(b.data());
  const std::size_t L = static_cast<std::size_t>(L_), K = static_cast<std::size_t>(K_);
  std::uint32_t tail = get32(b.data() + 8 + n * L);
  if (tail == 0) {
    if (*leafDepth < 0) *leafDepth = depth;
    if (*leafDepth != depth) return false;
    if (n == 0) return root;
    std::memcpy(max.data(), b.data() + 8 + (n - 1) * L + 4, K);
    return true;
  }
  if (n == 0) return false;  // an interior node needs two children
  for (std::uint32_t i = 0; i <= n; ++i) {
    std::uint32_t child = i < n ? get32(b.data() + 8 + i * L) : tail;
    if (!exactAt(child, depth + 1, leafDepth, max, false)) return false;
    if (i < n && std::memcmp(max.data(), b.data() + 8 + i * L + 4, K) != 0) return false;
  }
  return true;
}

// ---------------------------------------------------------------- cursor

bool MdxFile::settle() {
  const std::size_t L = static_cast<std::size_t>(L_);
  for (int guard = 0; guard < 1 << 20 && !path_stack_.empty(); ++guard) {
    Level& lv = path_stack_.back();
    std::uint8_t* b = node(lv.page, false);
    if (!b) break;
    std::uint32_t n = get32(b);
    std::uint32_t tail = get32(b + 8 + n * L);
    if (tail == 0) {
      if (static_cast<std::uint32_t>(lv.idx) < n) {
        const std::uint8_t* it = b + 8 + static_cast<std::size_t>(lv.idx) * L;
        curRec_ = get32(it);
        std::memcpy(curKey_.data(), it + 4, static_cast<std::size_t>(K_));
        return true;
      }
      path_stack_.pop_back();
      if (!path_stack_.empty()) ++path_stack_.back().idx;
      continue;
    }
    if (static_cast<std::uint32_t>(lv.idx) > n) {
      path_stack_.pop_back();
      if (!path_stack_.empty()) ++path_stack_.back().idx;
      continue;
    }
    std::uint32_t child = get32(b + 8 + static_cast<std::size_t>(lv.idx) * L);
    if (path_stack_.size() >= static_cast<std::size_t>(kMaxDepth)) break;
    path_stack_.push_back(Level{child, 0});
  }
  path_stack_.clear();
  curRec_ = 0;
  return false;
}

bool MdxFile::first() {
  path_stack_.clear();
  if (!file_.isOpen()) return false;
  path_stack_.push_back(Level{root_, 0});
  return settle();
}

bool MdxFile::seek(const std::uint8_t* key) {
  path_stack_.clear();
  if (!file_.isOpen()) return false;
  const std::size_t K = static_cast<std::size_t>(K_), L = static_cast<std::size_t>(L_);
  std::uint32_t page = root_;
  for (int d = 0; d < kMaxDepth; ++d) {
    std::uint8_t* b = node(page, false);
    if (!b) break;
    std::uint32_t n = get32(b);
    std::uint32_t tail = get32(b + 8 + n * L);
    std::uint32_t lo = 0, hi = n;
    while (lo < hi) {
      std::uint32_t mid = (lo + hi) / 2;
      if (std::memcmp(b + 8 + mid * L + 4, key, K) < 0) lo = mid + 1; else hi = mid;
    }
    path_stack_.push_back(Level{page, static_cast<int>(lo)});
    if (tail == 0) return settle();
    page = lo < n ? get32(b + 8 + lo * L) : tail;
  }
  path_stack_.clear();
  return false;
}

bool MdxFile::next() {
  if (path_stack_.empty()) return false;
  ++path_stack_.back().idx;
  return settle();
}

}  // namespace ks::table
