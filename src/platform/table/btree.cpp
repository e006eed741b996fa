// The tree changes of an open index (insert, remove, the splits, merges
// and borrows that keep it balanced with exact separators), our own
// invariant check, and the cursor. Every node is read and written through
// a Node view (mdx_internal.h); every search is its lowerBound.
#include "platform/table/mdx.h"

#include <cstring>

#include "platform/table/error.h"
#include "platform/table/format.h"
#include "platform/table/mdx_internal.h"
#include "platform/table/table.h"

namespace ks::table {

using namespace mdx_detail;

// ---------------------------------------------------------------- changes

int MdxFile::flush() {
  if (!file_.isOpen()) return 0;
  if (failed_) return failed_;
  // Nothing held here goes over an index another program wrote since it
  // was read: the owner makes it again from the rows (writtenElsewhere).
  if (writtenElsewhere()) return 0;
  // Every write of a change also writes the headers: the counter one up
  // (a reader that holds blocks of the tag sees that they changed) and
  // the date of the last update.
  bool changed = changed_ || headDirty_ || cache_.dirty();
  if (io::Error e = cache_.flush()) return failWrite(e);
  if (changed && !watch_.foreign) {
    noteChanges(headDirty_);
    io::Error e = watch_.write(file_, tagHdr_.data(), kTagHeaderFields, static_cast<std::uint64_t>(tagPage_) * kPage);
    if (e.isChanged()) return 0;
    if (e) return failWrite(e);
    put32(&header_[kMdxOffPages], pages_);
    put32(&header_[kMdxOffFree], freeHead_);
    putToday(&header_[kMdxOffUpdated]);
    e = watch_.write(file_, header_.data(), kMdxHeaderFields, 0);
    if (e.isChanged()) return 0;
    if (e) return failWrite(e);
    headDirty_ = false;
    changed_ = false;
  }
  return 0;
}

void MdxFile::noteChanges(bool shapeChanged) {
  std::uint8_t* t = tagHdr_.data();
  put32(t + kTagOffRoot, root_);
  t[kTagOffCounter] = static_cast<std::uint8_t>(t[kTagOffCounter] + 1);
  tag_.book.counter = t[kTagOffCounter];
  Node r = node(root_, false);
  if (!r) return;  // read again at the next open; the rest stays as it was
  t[kTagOffHasKeys] = r.count() > 0 || !r.leaf() ? 1 : 0;
  if (!shapeChanged) return;  // the same leaves at both ends
  // The first and the last leaf: down the first child and down the tails.
  for (int end = 0; end < 2; ++end) {
    std::uint32_t page = root_;
    Node b = r;
    for (int d = 0; b && !b.leaf() && d < kMaxDepth; ++d) {
      page = end == 0 ? b.child(0) : b.tail();
      b = node(page, false);
    }
    if (b && b.leaf()) put32(t + (end == 0 ? kTagOffFirstLeaf : kTagOffLastLeaf), page);
  }
}

io::Error MdxFile::stampNow(io::Stamp* out) {
  if (writtenElsewhere()) return io::Error::of(EAGAIN);
  io::Error e = file_.stampNow(out);
  if (!e) watch_.known = *out;
  return e;
}

Node MdxFile::scratch() { return view(scratch_.data()); }

std::uint32_t MdxFile::allocPage() {
  headDirty_ = true;
  put32(&tagHdr_[kTagOffPages], get32(&tagHdr_[kTagOffPages]) + static_cast<unsigned>(blockPages_));
  if (freeHead_) {
    std::uint32_t p = freeHead_;
    Node b = node(p, false);
    std::uint32_t next = b ? b.nextFree() : 0;
    if (next && !pageOk(next)) next = 0;
    freeHead_ = next;
    if (b) {
      cache_.fresh(p);
      return p;
    }
  }
  std::uint32_t p = pages_;
  pages_ += static_cast<unsigned>(blockPages_);
  cache_.fresh(p);
  return p;
}

void MdxFile::freePage(std::uint32_t page) {
  view(cache_.fresh(page)).setNextFree(freeHead_);
  freeHead_ = page;
  headDirty_ = true;
  std::uint32_t size = get32(&tagHdr_[kTagOffPages]);
  if (size >= static_cast<std::uint32_t>(2 * blockPages_))
    put32(&tagHdr_[kTagOffPages], size - static_cast<unsigned>(blockPages_));
}

// The greatest entry of the subtree at page.
bool MdxFile::lastEntry(std::uint32_t page, std::uint8_t* key, std::uint32_t* rec) {
  for (int d = 0; d < kMaxDepth; ++d) {
    Node b = node(page, false);
    if (!b) return false;
    if (!b.leaf()) {
      page = b.tail();
      continue;
    }
    std::uint32_t n = b.count();
    if (n == 0) return false;
    *rec = b.pointer(n - 1);
    std::memcpy(key, b.key(n - 1), static_cast<std::size_t>(keyLen_));
    return true;
  }
  return false;
}

// The child of interior node page to descend into for (key, rec): the first
// child whose greatest entry is >= (key, rec). Separators are keys only, so
// among the children whose separator is key the records decide, by each
// child's greatest entry. -1 when a node cannot be read.
int MdxFile::chooseChild(std::uint32_t page, const std::uint8_t* key, std::uint32_t rec) {
  const std::size_t K = static_cast<std::size_t>(keyLen_);
  Node b = node(page, false);
  if (!b) return -1;
  std::uint32_t n = b.count();
  std::uint32_t lo = b.firstKeyAtLeast(key);
  if (lo == n || std::memcmp(b.key(lo), key, K) != 0) return static_cast<int>(lo);
  std::uint32_t runEnd = b.firstKeyAbove(lo, key);
  std::uint8_t last[kMaxKey];
  bool lost = false;
  std::uint32_t t = lowerBound(lo, runEnd, [&](std::uint32_t i) {
    if (lost) return false;
    Node here = node(page, false);  // lastEntry moves the cache on
    if (!here) {
      lost = true;
      return false;
    }
    std::uint32_t lastRec = 0;
    return !lastEntry(here.child(i), last, &lastRec) || cmpEntry(last, lastRec, key, rec, K) < 0;
  });
  return lost ? -1 : static_cast<int>(t);
}

// What a change below tells the node above: it split (the left half keeps
// the page and has leftMax as its greatest key, right is the new block),
// and its greatest key changed to max.
struct MdxFile::Up {
  bool split = false;
  std::uint32_t right = 0;
  std::uint8_t leftMax[kMaxKey];
  bool maxChanged = false;
  std::uint8_t max[kMaxKey];
};

int MdxFile::insertAt(std::uint32_t page, int depth, const std::uint8_t* key, std::uint32_t rec, Up& up) {
  if (depth >= kMaxDepth) return bad(page, -1, "tree too deep");
  Node b = node(page, false);
  if (!b) return bad(page, -1, "node cut short");
  return b.leaf() ? insertInLeaf(page, b, key, rec, up) : insertInInterior(page, depth, b, key, rec, up);
}

int MdxFile::insertInLeaf(std::uint32_t page, Node b, const std::uint8_t* key, std::uint32_t rec, Up& up) {
  const std::uint32_t n = b.count();
  const std::uint32_t pos = b.firstEntryAbove(key, rec);
  if (pos == n) {
    up.maxChanged = true;
    std::memcpy(up.max, key, static_cast<std::size_t>(keyLen_));
  }
  auto place = [&](Node into) {
    into.openItem(pos);
    into.setPointer(pos, rec);
    into.setKey(pos, key);
  };
  if (n < static_cast<std::uint32_t>(maxKeys_)) {
    b = node(page, true);
    if (!b) return bad(page, -1, "node cut short");
    place(b);
    return 0;
  }
  Node s = scratch();
  s.copyNode(b, n);
  place(s);
  return split(page, n + 1, true, up);
}

int MdxFile::insertInInterior(std::uint32_t page, int depth, Node b, const std::uint8_t* key, std::uint32_t rec,
                              Up& up) {
  const std::size_t K = static_cast<std::size_t>(keyLen_);
  const std::uint32_t n = b.count();
  int chosen = chooseChild(page, key, rec);
  if (chosen < 0) return bad(page, -1, "node cut short");
  const std::uint32_t t = static_cast<std::uint32_t>(chosen);
  b = node(page, false);
  if (!b) return bad(page, -1, "node cut short");
  const std::uint32_t child = b.child(t);
  Up cu;
  if (int rc = insertAt(child, depth + 1, key, rec, cu)) return rc;
  b = node(page, true);
  if (!b) return bad(page, -1, "node cut short");
  // The child's new greatest key is its separator here, or, for the tail
  // child, this node's greatest key.
  auto newMax = [&](Node into, std::uint32_t slot) {
    if (!cu.maxChanged) return;
    if (t < n) {
      into.setKey(slot, cu.max);
    } else {
      up.maxChanged = true;
      std::memcpy(up.max, cu.max, K);
    }
  };
  if (!cu.split) {
    newMax(b, t);
    return 0;
  }
  // The child split: (child, leftMax) goes in at t, the right half takes
  // the child's old place (its separator is the child's old one, or the new
  // greatest key).
  Node s = scratch();
  s.copyNode(b, n);
  s.openItem(t);
  s.setPointer(t, child);
  s.setKey(t, cu.leftMax);
  s.setPointer(t + 1, cu.right);
  newMax(s, t + 1);
  const std::uint32_t m = n + 1;
  if (m <= static_cast<std::uint32_t>(maxKeys_)) {
    b.copyNode(s, m);
    return 0;
  }
  return split(page, m, false, up);
}

// Splits the over-full node in scratch() (items, and for an interior node
// the tail after them) between page, which keeps the first part, and a new
// block on its right. A leaf keeps half its items; an interior node keeps
// half its children: their items but the last, whose child becomes its tail
// and whose key goes up as its greatest.
int MdxFile::split(std::uint32_t page, std::uint32_t items, bool leaf, Up& up) {
  Node s = scratch();
  const std::uint32_t cut = leaf ? items / 2 : (items + 1) / 2;  // the right half's first item
  const std::uint32_t right = allocPage();
  Node r = view(cache_.fresh(right));
  r.setCount(items - cut);
  r.copyItems(0, s, cut, items - cut, !leaf);
  std::memcpy(up.leftMax, s.key(cut - 1), static_cast<std::size_t>(keyLen_));
  Node b = node(page, true);
  if (!b) return bad(page, -1, "node cut short");
  b.clear(static_cast<std::size_t>(blockBytes_));
  const std::uint32_t kept = leaf ? cut : cut - 1;
  b.setCount(kept);
  b.copyItems(0, s, 0, kept, !leaf);  // the tail's key bytes stay zero
  up.split = true;
  up.right = right;
  return 0;
}

int MdxFile::insert(const std::uint8_t* key, std::uint32_t rec) {
  if (failed_) return failed_;
  changed_ = true;
  Up up;
  if (int rc = insertAt(root_, 0, key, rec, up)) return rc;
  if (up.split) {
    // A new root over the two halves.
    std::uint32_t nr = allocPage();
    Node b = view(cache_.fresh(nr));
    b.setCount(1);
    b.setPointer(0, root_);
    b.setKey(0, up.leftMax);
    b.setPointer(1, up.right);
    root_ = nr;
    headDirty_ = true;
  }
  ++entries_;
  treeHash_ += entryHash(key, keyLen_, rec);
  return failed_;
}

// What a removal below tells the node above.
struct MdxFile::Down {
  bool found = false;
  bool empty = false;   // the node holds nothing any more
  bool single = false;  // an interior node left with one child
  bool maxChanged = false;
  std::uint8_t max[kMaxKey];
};

// What fixSingle mends: child c in slot t of interior node page has one
// child x left, and a sibling beside it.
struct MdxFile::Single {
  std::uint32_t page, t, n;       // the parent, the child's slot, the parent's items
  std::uint32_t c, x;             // the child with one child left, and that one
  bool left;                      // the sibling is on the left (t > 0)
  std::uint32_t sibling, sn;      // the sibling and its items
  std::uint8_t sepLeft[kMaxKey];  // key t-1: the left sibling's greatest key
  std::uint8_t sepC[kMaxKey];     // key t: c's greatest key (t < n)
};

// Child t of interior node page has one child left. Give it to a sibling
// (merge) when the sibling has room, else take one child from the sibling
// (borrow); either way every leaf stays at the same depth. Separators stay
// exact: a child's greatest key is its separator in page.
int MdxFile::fixSingle(std::uint32_t page, std::uint32_t t, Down& dn) {
  const std::size_t K = static_cast<std::size_t>(keyLen_);
  Node b = node(page, false);
  if (!b) return bad(page, -1, "node cut short");
  Single f;
  f.page = page;
  f.t = t;
  f.n = b.count();
  if (f.n == 0) {  // no sibling (a foreign file's one-child node): pass it up
    dn.single = true;
    return 0;
  }
  f.c = b.child(t);
  f.left = t > 0;
  f.sibling = b.child(f.left ? t - 1 : t + 1);
  if (f.left) std::memcpy(f.sepLeft, b.key(t - 1), K);
  if (t < f.n) std::memcpy(f.sepC, b.key(t), K);
  Node cb = node(f.c, false);
  if (!cb) return bad(f.c, -1, "node cut short");
  f.x = cb.child(0);
  Node sb = node(f.sibling, false);
  if (!sb) return bad(f.sibling, -1, "node cut short");
  f.sn = sb.count();
  if (sb.leaf()) return bad(f.sibling, -1, "leaf beside an interior node");
  return f.sn < static_cast<std::uint32_t>(maxKeys_) ? mergeSingle(f, dn) : borrowForSingle(f);
}

// Merge: x joins the sibling, c goes.
int MdxFile::mergeSingle(const Single& f, Down& dn) {
  Node sb = node(f.sibling, true);
  if (!sb) return bad(f.sibling, -1, "node cut short");
  if (f.left) {
    // The sibling's tail becomes an item with the separator key t-1; x is
    // its new tail.
    sb.setKey(f.sn, f.sepLeft);
    sb.setPointer(f.sn + 1, f.x);
    sb.setCount(f.sn + 1);
  } else {
    sb.openItem(0);
    sb.setPointer(0, f.x);
    sb.setKey(0, f.sepC);
  }
  freePage(f.c);
  Node b = node(f.page, true);
  if (!b) return bad(f.page, -1, "node cut short");
  // Drop c from page: the sibling takes c's place and c's separator.
  if (f.left) {
    b.setPointer(f.t, f.sibling);
    b.closeItem(f.t - 1);
  } else {
    b.closeItem(0);
  }
  if (f.n - 1 == 0) dn.single = true;
  return 0;
}

// Borrow: the full sibling gives c one child.
int MdxFile::borrowForSingle(const Single& f) {
  const std::size_t K = static_cast<std::size_t>(keyLen_);
  std::uint8_t moved[kMaxKey];
  std::uint32_t mp;
  Node sb = node(f.sibling, true);
  if (!sb) return bad(f.sibling, -1, "node cut short");
  if (f.left) {
    // The sibling's last child moves over; its new last separator is its
    // new greatest key.
    mp = sb.tail();
    std::memcpy(moved, sb.key(f.sn - 1), K);
    sb.dropLast();
  } else {
    mp = sb.child(0);
    std::memcpy(moved, sb.key(0), K);
    sb.closeItem(0);
  }
  Node cb = node(f.c, true);
  if (!cb) return bad(f.c, -1, "node cut short");
  cb.clear(static_cast<std::size_t>(blockBytes_));
  cb.setCount(1);
  if (f.left) {
    cb.setPointer(0, mp);
    cb.setKey(0, f.sepLeft);
    cb.setPointer(1, f.x);
  } else {
    cb.setPointer(0, f.x);
    cb.setKey(0, f.sepC);
    cb.setPointer(1, mp);
  }
  Node b = node(f.page, true);
  if (!b) return bad(f.page, -1, "node cut short");
  if (f.left)
    b.setKey(f.t - 1, moved);  // the sibling's new greatest key
  else
    b.setKey(f.t, moved);  // c's new greatest key
  return 0;
}

int MdxFile::removeInLeaf(std::uint32_t page, Node b, const std::uint8_t* key, std::uint32_t rec, Down& dn) {
  const std::size_t K = static_cast<std::size_t>(keyLen_);
  const std::uint32_t n = b.count();
  const std::uint32_t at = b.firstEntryAtLeast(key, rec);
  if (at == n || cmpEntry(b.key(at), b.pointer(at), key, rec, K) != 0) return 0;
  b = node(page, true);
  if (!b) return bad(page, -1, "node cut short");
  b.closeItem(at);
  dn.found = true;
  if (n - 1 == 0) {
    dn.empty = true;
  } else if (at == n - 1) {
    dn.maxChanged = true;
    std::memcpy(dn.max, b.key(n - 2), K);
  }
  return 0;
}

int MdxFile::removeAt(std::uint32_t page, int depth, const std::uint8_t* key, std::uint32_t rec, Down& dn) {
  if (depth >= kMaxDepth) return bad(page, -1, "tree too deep");
  const std::size_t K = static_cast<std::size_t>(keyLen_);
  Node b = node(page, false);
  if (!b) return bad(page, -1, "node cut short");
  if (b.leaf()) return removeInLeaf(page, b, key, rec, dn);
  const std::uint32_t n = b.count();
  if (n == 0) {
    // An interior node with only a rightmost child (not one of ours): look there.
    const std::uint32_t tail = b.tail();
    Down cd;
    if (int rc = removeAt(tail, depth + 1, key, rec, cd)) return rc;
    if (!cd.found) return 0;
    dn = cd;
    dn.single = !cd.empty;
    if (cd.empty) freePage(tail);
    return 0;
  }
  int chosen = chooseChild(page, key, rec);
  if (chosen < 0) return bad(page, -1, "node cut short");
  const std::uint32_t t = static_cast<std::uint32_t>(chosen);
  b = node(page, false);
  if (!b) return bad(page, -1, "node cut short");
  const std::uint32_t child = b.child(t);
  Down cd;
  if (int rc = removeAt(child, depth + 1, key, rec, cd)) return rc;
  if (!cd.found) return 0;
  dn.found = true;
  if (cd.empty) {
    freePage(child);
    b = node(page, true);
    if (!b) return bad(page, -1, "node cut short");
    if (t < n) {
      b.closeItem(t);
    } else {
      // The rightmost child went: the last item's child becomes the rightmost
      // and its separator this node's greatest key.
      dn.maxChanged = true;
      std::memcpy(dn.max, b.key(n - 1), K);
      b.dropLast();
    }
    if (n - 1 == 0) dn.single = true;
    return 0;
  }
  if (cd.maxChanged) {
    b = node(page, true);
    if (!b) return bad(page, -1, "node cut short");
    if (t < n) {
      b.setKey(t, cd.max);
    } else {
      dn.maxChanged = true;
      std::memcpy(dn.max, cd.max, K);
    }
  }
  if (cd.single) return fixSingle(page, t, dn);
  return 0;
}

int MdxFile::remove(const std::uint8_t* key, std::uint32_t rec) {
  if (failed_) return failed_;
  changed_ = true;
  Down dn;
  if (int rc = removeAt(root_, 0, key, rec, dn)) return rc;
  if (!dn.found) return e4index;
  if (dn.empty) {
    Node b = node(root_, true);
    if (b && !b.leaf()) b.clear(static_cast<std::size_t>(blockBytes_));
  }
  // A root left with one child hands the root over to it: the whole tree
  // gets one level shorter.
  for (int guard = 0; dn.single && guard < kMaxDepth; ++guard) {
    Node b = node(root_, false);
    if (!b || b.count() != 0) break;
    std::uint32_t only = b.tail();
    if (only == 0) break;
    std::uint32_t old = root_;
    root_ = only;
    freePage(old);
    headDirty_ = true;
    b = node(root_, false);
    dn.single = b && b.count() == 0 && b.tail() != 0;
  }
  --entries_;
  treeHash_ -= entryHash(key, keyLen_, rec);
  return failed_;
}

bool MdxFile::exact() {
  if (!file_.isOpen()) return false;
  int leafDepth = -1;
  std::vector<std::uint8_t> max(static_cast<std::size_t>(keyLen_));
  return exactAt(root_, 0, &leafDepth, max, true);
}

bool MdxFile::exactAt(std::uint32_t page, int depth, int* leafDepth, std::vector<std::uint8_t>& max, bool root) {
  if (depth >= kMaxDepth) return false;
  Node live = node(page, false);
  if (!live) return false;
  std::vector<std::uint8_t> copy(live.block(), live.block() + blockBytes_);  // the cache moves on below
  Node b = view(copy.data());
  const std::uint32_t n = b.count();
  const std::size_t K = static_cast<std::size_t>(keyLen_);
  if (b.leaf()) {
    if (*leafDepth < 0) *leafDepth = depth;
    if (*leafDepth != depth) return false;
    if (n == 0) return root;
    std::memcpy(max.data(), b.key(n - 1), K);
    return true;
  }
  if (n == 0) return false;  // an interior node needs two children
  for (std::uint32_t i = 0; i <= n; ++i) {
    if (!exactAt(b.child(i), depth + 1, leafDepth, max, false)) return false;
    if (i < n && std::memcmp(max.data(), b.key(i), K) != 0) return false;
  }
  return true;
}

// ---------------------------------------------------------------- cursor

bool MdxFile::settle() {
  for (int guard = 0; guard < 1 << 20 && !path_stack_.empty(); ++guard) {
    Level& lv = path_stack_.back();
    Node b = node(lv.page, false);
    if (!b) break;
    const std::uint32_t n = b.count();
    const std::uint32_t at = static_cast<std::uint32_t>(lv.idx);
    if (b.leaf() ? at >= n : at > n) {
      // Past this node's end: on to the next item or child of its parent.
      path_stack_.pop_back();
      if (!path_stack_.empty()) ++path_stack_.back().idx;
      continue;
    }
    if (b.leaf()) {
      curRec_ = b.pointer(at);
      std::memcpy(curKey_.data(), b.key(at), static_cast<std::size_t>(keyLen_));
      return true;
    }
    if (path_stack_.size() >= static_cast<std::size_t>(kMaxDepth)) break;
    path_stack_.push_back(Level{b.child(at), 0});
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
  std::uint32_t page = root_;
  for (int d = 0; d < kMaxDepth; ++d) {
    Node b = node(page, false);
    if (!b) break;
    std::uint32_t at = b.firstKeyAtLeast(key);
    path_stack_.push_back(Level{page, static_cast<int>(at)});
    if (b.leaf()) return settle();
    page = b.child(at);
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
