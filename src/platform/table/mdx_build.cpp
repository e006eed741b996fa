// The bulk build of an index file: full leaves from the sorted entries,
// the levels above them, then the tag header and the file header.
#include "platform/table/mdx.h"

#include <algorithm>
#include <cstring>

#include "platform/table/format.h"
#include "platform/table/mdx_internal.h"
#include "platform/table/table.h"

namespace ks::table {

using namespace mdx_detail;

namespace {

constexpr std::uint32_t kBlockPages = kMdxBlock / kPage;
constexpr std::size_t kRunBytes = 256 * 1024;

// One write of the image: guarded (nobody else wrote since the last one)
// or plain.
io::Error put(io::File& out, WriteWatch* guard, const void* buf, std::size_t n, std::uint64_t off) {
  return guard ? guard->write(out, buf, n, off) : out.write(buf, n, off);
}

// The tree's blocks, written one after the other from the first page after
// the tag header, in runs of kRunBytes. After a failed write nothing more
// is written; finish() tells what failed.
class BlockWriter {
 public:
  BlockWriter(io::File& out, WriteWatch* guard)
      : out_(out), guard_(guard), nextPage_(kTagHeaderPage + kBlockPages), at_(std::uint64_t{nextPage_} * kPage) {
    buf_.reserve(kRunBytes);
  }
  // Adds a block; its page.
  std::uint32_t add(const std::uint8_t* block) {
    buf_.insert(buf_.end(), block, block + kMdxBlock);
    if (buf_.size() >= kRunBytes && !err_) {
      err_ = put(out_, guard_, buf_.data(), buf_.size(), at_);
      at_ += buf_.size();
      buf_.clear();
    }
    std::uint32_t p = nextPage_;
    nextPage_ += kBlockPages;
    return p;
  }
  io::Error finish() {
    if (!buf_.empty() && !err_) err_ = put(out_, guard_, buf_.data(), buf_.size(), at_);
    return err_;
  }
  // The pages of the file so far.
  std::uint32_t pages() const { return nextPage_; }

 private:
  io::File& out_;
  WriteWatch* guard_;
  std::vector<std::uint8_t> buf_;
  std::uint32_t nextPage_;
  std::uint64_t at_;
  io::Error err_;
};

// One level of the tree as it is built: each node's page and greatest key.
struct BuiltLevel {
  std::vector<std::uint32_t> pages;
  std::vector<std::uint8_t> maxes;  // keyLen bytes per node
};

// The leaves, evenly filled (one empty leaf for no entries).
BuiltLevel writeLeaves(BlockWriter& w, const KeySorter& sorted, int keyLen, int itemLen) {
  const std::size_t K = static_cast<std::size_t>(keyLen);
  const std::size_t maxK = static_cast<std::size_t>(maxKeys(kMdxBlock, itemLen));
  std::vector<std::uint8_t> blk(kMdxBlock);
  Node leaf(blk.data(), itemLen, keyLen);
  BuiltLevel out;
  const std::size_t n = sorted.size();
  const std::size_t leaves = n == 0 ? 1 : (n + maxK - 1) / maxK;
  std::size_t at = 0;
  for (std::size_t j = 0; j < leaves; ++j) {
    const std::size_t m = n / leaves + (j < n % leaves ? 1 : 0);
    leaf.clear(blk.size());
    leaf.setCount(static_cast<std::uint32_t>(m));
    for (std::uint32_t i = 0; i < m; ++i, ++at) {
      leaf.setPointer(i, sorted.rec(at));
      leaf.setKey(i, sorted.key(at));
    }
    out.pages.push_back(w.add(blk.data()));
    if (m)
      out.maxes.insert(out.maxes.end(), sorted.key(at - 1), sorted.key(at - 1) + K);
    else
      out.maxes.insert(out.maxes.end(), K, 0);
  }
  return out;
}

// The interior level over below: nodes evenly filled with children, each
// child's greatest key as its separator, the last child as the tail.
BuiltLevel writeLevel(BlockWriter& w, const BuiltLevel& below, int keyLen, int itemLen) {
  const std::size_t K = static_cast<std::size_t>(keyLen);
  std::vector<std::uint8_t> blk(kMdxBlock);
  Node inner(blk.data(), itemLen, keyLen);
  BuiltLevel out;
  const std::size_t c = below.pages.size();
  const std::size_t cap = static_cast<std::size_t>(maxKeys(kMdxBlock, itemLen)) + 1;
  const std::size_t nodes = (c + cap - 1) / cap;
  std::size_t k = 0;
  for (std::size_t j = 0; j < nodes; ++j) {
    const std::size_t m = c / nodes + (j < c % nodes ? 1 : 0);  // children, >= 2
    const std::uint32_t items = static_cast<std::uint32_t>(m - 1);
    inner.clear(blk.size());
    inner.setCount(items);
    for (std::uint32_t i = 0; i < items; ++i) {
      inner.setPointer(i, below.pages[k + i]);
      inner.setKey(i, &below.maxes[(k + i) * K]);
    }
    inner.setPointer(items, below.pages[k + m - 1]);  // the tail
    out.pages.push_back(w.add(blk.data()));
    const std::uint8_t* last = &below.maxes[(k + m - 1) * K];
    out.maxes.insert(out.maxes.end(), last, last + K);
    k += m;
  }
  return out;
}

// The tag header of a tree built whole: its blocks are every page after
// the tag header; first and last: its first and last leaf in key order.
io::Error writeTagHeader(io::File& out, WriteWatch* guard, const TagSpec& tag, std::uint32_t root,
                         std::uint32_t pages, std::uint32_t first, std::uint32_t last, bool hasKeys) {
  const int K = tag.keyLen, L = itemLength(K);
  const TagBook& book = tag.book;
  std::vector<std::uint8_t> blk(kMdxBlock, 0);
  std::uint8_t* t = blk.data();
  put32(t + kTagOffRoot, root);
  put32(t + kTagOffPages, pages - kTagHeaderPage - kBlockPages);
  t[kTagOffFormat] = kKeyFormatField;
  t[kTagOffType] = kKeyTypeChar;
  t[kTagOffLanguage] = book.tagLanguage;
  put16(t + kTagOffKeyLen, static_cast<unsigned>(K));
  put16(t + kTagOffMaxKeys, static_cast<unsigned>(maxKeys(kMdxBlock, L)));
  put16(t + kTagOffItemLen, static_cast<unsigned>(L));
  // A rebuild is a change: the counter goes one up from the file's.
  t[kTagOffCounter] = book.fromFile ? static_cast<std::uint8_t>(book.counter + 1) : 1;
  std::memcpy(t + kTagOffExpr, tag.expression.data(),
              std::min<std::size_t>(tag.expression.size(), kTagExprBytes - 1));
  t[kTagOffHasKeys] = hasKeys ? 1 : 0;
  put32(t + kTagOffFirstLeaf, first);
  put32(t + kTagOffLastLeaf, last);
  if (book.fromFile && (book.date[0] | book.date[1] | book.date[2]))
    std::memcpy(t + kTagOffDate, book.date, sizeof book.date);
  else
    putToday(t + kTagOffDate);
  t[kTagOffOneField] = 1;
  return put(out, guard, t, blk.size(), std::uint64_t{kTagHeaderPage} * kPage);
}

io::Error writeFileHeader(io::File& out, WriteWatch* guard, const TagSpec& tag, std::uint32_t pages) {
  std::vector<std::uint8_t> h(kMdxHeaderBytes, 0);
  h[kMdxOffVersion] = kMdxVersion;
  putToday(&h[kMdxOffDate]);
  std::memcpy(&h[kMdxOffBaseName], tag.baseName.data(),
              std::min<std::size_t>(tag.baseName.size(), kMdxBaseNameBytes - 1));
  put16(&h[kMdxOffBlockPages], kBlockPages);
  put16(&h[kMdxOffBlockBytes], static_cast<unsigned>(kMdxBlock));
  h[kMdxOffProduction] = tag.production ? 1 : 0;
  h[kMdxOffTagSlots] = kMdxTagSlots;
  h[kMdxOffTagEntryLen] = kTagEntry;
  const int tags = 1;
  put16(&h[kMdxOffTags], tags);
  h[kMdxOffNextTag] = tags + 1;
  h[kMdxOffLanguage] = tag.book.language;
  put32(&h[kMdxOffPages], pages);
  putToday(&h[kMdxOffUpdated]);
  h[kMdxOffRootThread] = 1;
  std::uint8_t* e = &h[kTagTableAt];
  put32(e + kTagEntOffHeader, kTagHeaderPage);
  std::memcpy(e + kTagEntOffName, tag.name.data(), std::min<std::size_t>(tag.name.size(), kMaxTagName));
  e[kTagEntOffFormat] = kKeyFormatField;
  e[kTagEntOffReserved] = kTagEntReserved;
  e[kTagEntOffType] = kKeyTypeChar;
  return put(out, guard, h.data(), h.size(), 0);
}

}  // namespace

// ---------------------------------------------------------------- bulk build

io::Error MdxFile::writeImage(io::File& out, const TagSpec& tag, const KeySorter& sorted, bool guard) {
  const int K = tag.keyLen, L = itemLength(K);
  WriteWatch watch;
  watch.reset(out);
  WriteWatch* g = guard ? &watch : nullptr;
  BlockWriter w(out, g);
  BuiltLevel level = writeLeaves(w, sorted, K, L);
  const std::uint32_t first = level.pages.front(), last = level.pages.back();
  while (level.pages.size() > 1) level = writeLevel(w, level, K, L);
  if (io::Error e = w.finish()) return e;
  // The tag header, then the file header.
  if (io::Error e = writeTagHeader(out, g, tag, level.pages[0], w.pages(), first, last, sorted.size() > 0)) return e;
  if (io::Error e = writeFileHeader(out, g, tag, w.pages())) return e;
  std::uint64_t end = std::uint64_t{w.pages()} * kPage;
  if (!guard) return out.truncate(end);
  return out.truncateIf(end, [&] { return out.stamp() == watch.known; });
}

TagSpec MdxFile::tagNow() {
  TagSpec t = tag_;
  std::uint8_t c = 0;
  if (t.book.fromFile && file_.isOpen() &&
      file_.read(&c, 1, static_cast<std::uint64_t>(tagPage_) * kPage + kTagOffCounter) == 1)
    t.book.counter = c;
  return t;
}

int MdxFile::rebuild(const KeySorter& sorted) {
  if (!file_.isOpen()) return e4parm;
  cache_.discard();
  TagSpec t = tagNow();
  t.keyLen = sorted.keyLen();
  if (io::Error e = writeImage(file_, t, sorted, true)) {
    if (!e.isChanged()) return failWrite(e);
    watch_.foreign = true;
    return e4changed;
  }
  // Written here from these very keys: known to be sound.
  int rc = parse(false);
  if (rc == 0) {
    tag_.production = t.production;
    tag_.baseName = t.baseName;
  }
  return rc;
}

}  // namespace ks::table
