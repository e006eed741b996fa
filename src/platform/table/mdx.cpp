/*
 * Opens an index file, checks it and gives the rest of the class access to its nodes. openWith()
 * resets the handle and runs parse(), whose steps build on each other: the tag page and block size
 * found first are needed to read the tag header, and the lengths found there shape the cache and
 * every node view. The optional tree walk then adds up entries_ and treeHash_, which check()
 * compares with the table. While opening_ is set, faults go to problem_; afterwards they are
 * reported.
 */
#include "platform/table/mdx.h"

#include <algorithm>
#include <cstring>

#include "platform/table/error.h"
#include "platform/table/format.h"
#include "platform/table/mdx_internal.h"
#include "platform/table/table.h"

namespace ks::table {

using namespace mdx_detail;

namespace {
// Each step can be undone (xor with a shifted self, multiplication by an odd number), so different
// inputs never give the same output. The spreading matters because the walk merely adds the
// results up.
std::uint64_t mix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}
}  // namespace

// ---------------------------------------------------------------- helpers

std::uint64_t MdxFile::entryHash(const std::uint8_t* key, int len, std::uint32_t rec) {
  // An FNV-1a pass over the key bytes, then the record number is mixed into both halves: record 5
  // is xored in as 0x0000000500000005. The same key in two rows therefore gives two different
  // hashes.
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (int i = 0; i < len; ++i) h = (h ^ key[i]) * 0x100000001B3ull;
  return mix64(h ^ (static_cast<std::uint64_t>(rec) << 32 | rec));
}

int MdxFile::bad(long page, long offset, const char* what) { return refuse(e4index, page, offset, what); }

int MdxFile::refuse(int code, long page, long offset, const char* what) {
  // The first problem found during opening is kept and later ones do not replace it, though each
  // call returns its own code.
  if (!opening_) return corrupt(code, path_, page, offset, what);
  if (problem_.code == 0) problem_ = Problem{code, page, offset, what};
  return code;
}

int MdxFile::failWrite(const io::Error& err) {
  // failed_ latches: the first failure is reported and its code is returned for all later ones
  // until the handle is closed or prepared anew. While it is set, close() does not flush.
  if (!failed_) {
    failed_ = err.writeCode();
    report(failed_, path_, fitLine({"writing the index: " + err.text() + "; rebuilt at the next open",
                                    "index: " + err.text() + "; rebuilt at the next open"}));
  }
  return failed_;
}

Node MdxFile::view(std::uint8_t* block) const { return Node(block, itemLen_, keyLen_); }

Node MdxFile::node(std::uint32_t page, bool forWrite) {
  // Blocks were checked when the file was opened; these checks keep a file
  // changed behind our back from leading us outside a block.
  if (!pageOk(page)) return Node();
  std::uint8_t* b = cache_.get(page, forWrite);
  // Even a read can bring up a write error here, since making room in the cache may write out a
  // changed block.
  if (cache_.error() && !failed_) failWrite(cache_.error());
  if (!b) return Node();
  // The count comes from the file and is tested before any item is addressed, because item offsets
  // are computed from it.
  std::uint32_t n = get32(b + kNodeOffCount);
  if (n > static_cast<std::uint32_t>(maxKeys_)) return Node();
  // A binary search touches lines all over the block: ask for all of
  // them at once rather than one memory wait per probe.
  std::uint32_t used = kNodeOffItems + (n + 1) * static_cast<std::uint32_t>(itemLen_);
  // The estimate takes n + 1 items because an interior node has one child more than it has keys;
  // for a full node that may pass the block's end, hence the cap. The loop starts at 64 as reading
  // the count has already touched the block's start.
  if (used > static_cast<std::uint32_t>(blockBytes_)) used = static_cast<std::uint32_t>(blockBytes_);
  for (std::uint32_t o = 64; o < used; o += 64) __builtin_prefetch(b + o);
  return view(b);
}

// ---------------------------------------------------------------- open

void MdxFile::close() {
  // Flushing has to come before the file is closed and the cache discarded, or changes still held
  // would be lost.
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

void MdxFile::abandon() {
  // With the file already closed, close() finds isOpen() false and skips its flush, so held
  // changes are dropped.
  file_.close();
  close();
}

int MdxFile::open(const std::string& path) { return openWith(path, true); }

int MdxFile::openKnown(const std::string& path) { return openWith(path, false); }

int MdxFile::openWith(const std::string& path, bool walkTree) {
  close();
  path_ = path;
  problem_ = Problem{};
  tag_ = TagSpec{};
  opening_ = true;
  int rc = 0;
  if (io::Error e = file_.open(path)) {
    // A missing file returns e4open without going through refuse(), so problem().code stays 0 and
    // the caller must go by the return value.
    rc = e.code() == e4open      ? e4open
         : e.code() == e4notfile ? refuse(e4notfile, -1, -1, "index is not a regular file")
         : e.code() == e4access  ? refuse(e4access, -1, -1, "no permission to read the index")
                                 : refuse(e4read, -1, -1, ("index cannot be opened: " + e.text()).c_str());
  } else {
    rc = parse(walkTree);
  }
  opening_ = false;
  if (rc != 0) {
    // Only the file is closed here: tag_ and problem_ must outlive the failure, as the caller
    // needs them to report it and to rebuild.
    file_.close();
    return rc;
  }
  return 0;
}

int MdxFile::parse(bool walkTree) {
  long long size = file_.size();
  header_.assign(kMdxHeaderBytes, 0);
  if (size == 0) return bad(-1, -1, "index file is empty");
  if (size < kMdxHeaderBytes || file_.read(header_.data(), header_.size(), 0) != kMdxHeaderBytes)
    return bad(-1, -1, "index shorter than its header");
  // Has to run before the checks, both to save the tag from a refusal and because it sets the
  // tagPage_ that checkHeader() tests.
  readTagLeniently(size);
  if (int rc = checkHeader(size)) return rc;
  if (int rc = checkTagHeader()) return rc;
  keepBookkeeping();
  prepareCache();
  // Without the walk, entries_ and treeHash_ are left at the zero close() gave them.
  if (!walkTree) return 0;
  return walkTreeAndFreeList();
}

// What the tag is, read first and leniently, so that a damaged file can
// still be rebuilt with the right key.
void MdxFile::readTagLeniently(long long size) {
  const std::uint8_t* h = header_.data();
  const std::uint8_t* e = h + kTagTableAt;
  tagPage_ = get32(e + kTagEntOffHeader);
  std::size_t nl = 0;
  while (nl < kTagNameBytes && e[kTagEntOffName + nl]) ++nl;
  tag_.name.assign(reinterpret_cast<const char*>(e + kTagEntOffName), std::min<std::size_t>(nl, kMaxTagName));
  tag_.production = h[kMdxOffProduction] != 0;
  nl = 0;
  while (nl < kMdxBaseNameBytes && h[kMdxOffBaseName + nl]) ++nl;
  tag_.baseName.assign(reinterpret_cast<const char*>(h + kMdxOffBaseName), nl);
  tag_.expression.clear();
  // tagPage_ is still unchecked here, so the range is tested in 64 bits before the read; when it
  // does not fit, the expression stays empty and the checks that follow decide.
  if (tagPage_ >= kMdxHeaderPages && static_cast<long long>(tagPage_) * kPage + kTagOffExpr + kTagExprBytes <= size) {
    std::uint8_t ex[kTagExprBytes];
    if (file_.read(ex, sizeof ex, static_cast<std::uint64_t>(tagPage_) * kPage + kTagOffExpr) == kTagExprBytes) {
      nl = 0;
      while (nl < kTagExprBytes - 1 && ex[nl]) ++nl;
      tag_.expression.assign(reinterpret_cast<const char*>(ex), nl);
      while (!tag_.expression.empty() && tag_.expression.back() == ' ') tag_.expression.pop_back();
    }
  }
}

// The file header: version, block size, one tag, the page count against the
// file's size, the free list's head, the tag header's page.
int MdxFile::checkHeader(long long size) {
  const std::uint8_t* h = header_.data();
  if (h[kMdxOffVersion] != kMdxVersion) return refuse(e4format, -1, kMdxOffVersion, "index version is not dBASE IV");
  blockPages_ = get16(h + kMdxOffBlockPages);
  blockBytes_ = get16(h + kMdxOffBlockBytes);
  if (blockPages_ < 1 || blockPages_ > kMaxBlockPages || blockBytes_ != blockPages_ * kPage)
    return bad(-1, kMdxOffBlockPages, "bad block size");
  int tags = get16(h + kMdxOffTags);
  if (tags != 1)
    return refuse(e4format, -1, kMdxOffTags, "index tag count is not 1");
  pages_ = get32(h + kMdxOffPages);
  // The smallest index has the header pages, a tag header block and a root block. The file may be
  // longer than pages_ says but not shorter, and pageOk() relies on this bound from here on.
  if (pages_ < kMdxHeaderPages + 2u * static_cast<unsigned>(blockPages_) ||
      static_cast<long long>(pages_) * kPage > size)
    return bad(-1, kMdxOffPages, "page count disagrees with the file size");
  freeHead_ = get32(h + kMdxOffFree);
  if (!pageOk(tagPage_))
    return bad(-1, kTagTableAt, "tag header outside the file");
  return 0;
}

// The tag header (read into tagHdr_): the root, the key and item lengths,
// the keys per node, a text key without a filter.
int MdxFile::checkTagHeader() {
  tagHdr_.assign(static_cast<std::size_t>(blockBytes_), 0);
  if (file_.read(tagHdr_.data(), tagHdr_.size(), static_cast<std::uint64_t>(tagPage_) * kPage) != blockBytes_)
    return bad(tagPage_, 0, "tag header cut short");
  const std::uint8_t* t = tagHdr_.data();
  root_ = get32(t + kTagOffRoot);
  keyLen_ = get16(t + kTagOffKeyLen);
  itemLen_ = get16(t + kTagOffItemLen);
  maxKeys_ = get16(t + kTagOffMaxKeys);
  if (t[kTagOffType] != kKeyTypeChar) return refuse(e4format, tagPage_, kTagOffType, "index key is not text");
  if (keyLen_ < 1 || keyLen_ > kMaxWidth) return bad(tagPage_, kTagOffKeyLen, "bad key length");
  // An item must have room for its leading number and the whole key, and its length must be a
  // multiple of 4. The block must also hold at least kMinNodeKeys such items.
  if (itemLen_ < kItemOffKey + keyLen_ || itemLen_ % 4 != 0 || maxKeys(blockBytes_, itemLen_) < kMinNodeKeys)
    return bad(tagPage_, kTagOffItemLen, "bad key item length");
  // The file may set a lower limit than the block has room for, never a higher one: node() and
  // walk() use maxKeys_ as their bound on counts.
  if (maxKeys_ < kMinNodeKeys || maxKeys_ > maxKeys(blockBytes_, itemLen_))
    return bad(tagPage_, kTagOffMaxKeys, "bad keys-per-node count");
  if (t[kTagOffFilter] != 0) return refuse(e4format, tagPage_, kTagOffFilter, "index tag has a filter");
  tag_.keyLen = keyLen_;
  if (!pageOk(root_)) return bad(tagPage_, kTagOffRoot, "root outside the file");
  return 0;
}

// Headers that read well: what their writer keeps there stays when the
// file is rebuilt, even if its tree turns out damaged.
void MdxFile::keepBookkeeping() {
  const std::uint8_t* t = tagHdr_.data();
  tag_.book.fromFile = true;
  tag_.book.language = header_[kMdxOffLanguage];
  tag_.book.tagLanguage = t[kTagOffLanguage];
  tag_.book.counter = t[kTagOffCounter];
  std::memcpy(tag_.book.date, t + kTagOffDate, sizeof tag_.book.date);
}

// The block cache, its watch and the working buffers for the sizes read.
void MdxFile::prepareCache() {
  cache_.reset(&file_, blockBytes_, indexCacheBlocks());
  cache_.setWatch(&watch_);
  // Takes the file's present stamp as the baseline; a different stamp later means that someone
  // else wrote to it.
  watch_.reset(file_);
  scratch_.assign(static_cast<std::size_t>(blockBytes_) + 2 * static_cast<std::size_t>(itemLen_) + 16, 0);
  curKey_.assign(static_cast<std::size_t>(keyLen_), 0);
  failed_ = 0;
  headDirty_ = false;
  changed_ = false;
}

// Walks the whole tree and the free list: every block reached once.
int MdxFile::walkTreeAndFreeList() {
  // One mark per page, not per block: with two pages to a block, a node at page 8 marks 8 and 9,
  // so another node starting at 9 is refused too. The header pages and the tag header are marked
  // beforehand, which keeps the tree from pointing into them.
  std::vector<std::uint8_t> seen(pages_, 0);
  for (std::uint32_t p = 0; p < kMdxHeaderPages; ++p) seen[p] = 1;
  for (int i = 0; i < blockPages_; ++i) seen[tagPage_ + static_cast<unsigned>(i)] = 1;
  std::vector<std::uint8_t> prev(static_cast<std::size_t>(keyLen_) + 4, 0);
  bool havePrev = false;
  entries_ = 0;
  treeHash_ = 0;
  if (int rc = walk(root_, 0, nullptr, nullptr, seen, prev, havePrev)) return rc;
  long nfree = 0;
  // Page 0 ends the list; it is a header page and can never be a free block.
  for (std::uint32_t p = freeHead_; p != 0;) {
    // The marks left by the walk catch a block that is both in the tree and free, and those set
    // below catch a list that comes back to itself.
    if (!pageOk(p) || seen[p]) return bad(p, -1, "free list broken");
    for (int i = 0; i < blockPages_; ++i) seen[p + static_cast<unsigned>(i)] = 1;
    Node b = node(p, false);
    if (!b) return bad(p, -1, "free block cut short");
    p = b.nextFree();
    if (++nfree > static_cast<long>(pages_)) return bad(-1, kMdxOffFree, "free list loops");
  }
  // Every block was fetched with forWrite false, so discarding the cache loses no change.
  cache_.discard();
  return 0;
}

// Goes depth first, so leaves are met in key order. lo and hi are the separators around the
// subtree, null where there is no bound; prev carries the last key and its record number from leaf
// to leaf, so order is also checked across nodes. With separators C and F under a root, the
// children get the ranges up to C, C to F, and from F on.
int MdxFile::walk(std::uint32_t page, int depth, const std::uint8_t* lo, const std::uint8_t* hi,
                  std::vector<std::uint8_t>& seen, std::vector<std::uint8_t>& prev, bool& havePrev) {
  if (depth >= kMaxDepth) return bad(page, -1, "tree too deep");
  if (!pageOk(page)) return bad(page, -1, "node outside the file");
  for (int i = 0; i < blockPages_; ++i)
    if (seen[page + static_cast<unsigned>(i)]) return bad(page, -1, "node reached twice");
  for (int i = 0; i < blockPages_; ++i) seen[page + static_cast<unsigned>(i)] = 1;
  Node live = node(page, false);
  if (!live) return bad(page, -1, "node cut short");
  std::vector<std::uint8_t> copy(live.block(), live.block() + blockBytes_);  // the cache may move on below
  // The bounds handed to the children point into this copy, so it must live until the loop ends.
  Node b = view(copy.data());
  std::uint32_t n = b.count();
  if (n > static_cast<std::uint32_t>(maxKeys_)) return bad(page, kNodeOffCount, "key count above the node capacity");
  const std::size_t K = static_cast<std::size_t>(keyLen_);
  const bool leaf = b.leaf();
  auto at = [&](std::uint32_t i) { return static_cast<long>(b.item(i) - b.block()); };  // offset of item i
  const std::uint8_t* prevSep = lo;
  for (std::uint32_t i = 0; i <= n; ++i) {
    if (leaf) {
      if (i == n) break;
      std::uint32_t rec = b.pointer(i);
      const std::uint8_t* k = b.key(i);
      // Equality with either bound is allowed, since items with one key and different record
      // numbers may lie on both sides of a separator.
      if (lo && std::memcmp(k, lo, K) < 0) return bad(page, at(i), "key below its separator");
      if (hi && std::memcmp(k, hi, K) > 0) return bad(page, at(i), "key above its separator");
      if (havePrev) {
        int c = std::memcmp(prev.data(), k, K);
        // Items must rise strictly by key, then record number: the same key with records 7 and 9
        // passes, with 7 and 7 it is refused.
        if (c > 0 || (c == 0 && get32(prev.data() + K) >= rec)) return bad(page, at(i), "keys out of order");
      }
      if (rec == 0) return bad(page, at(i), "record number 0");
      std::memcpy(prev.data(), k, K);
      put32(prev.data() + K, rec);
      havePrev = true;
      ++entries_;
      // A sum modulo 2^64 does not depend on order, so it can be compared with a hash added up in
      // row order.
      treeHash_ += entryHash(k, keyLen_, rec);
    } else {
      // The last child has no separator of its own in this node and takes over the parent's upper
      // bound.
      const std::uint8_t* sep = i < n ? b.key(i) : hi;
      if (i < n) {
        if (prevSep && std::memcmp(sep, prevSep, K) < 0) return bad(page, at(i), "separators out of order");
        if (hi && std::memcmp(sep, hi, K) > 0) return bad(page, at(i), "separator above its parent's");
      }
      if (int rc = walk(b.child(i), depth + 1, prevSep, sep, seen, prev, havePrev)) return rc;
      prevSep = i < n ? b.key(i) : prevSep;
    }
  }
  return 0;
}

}  // namespace ks::table
