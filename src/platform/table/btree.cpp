#include "platform/table/mdx.h"

#include <algorithm>
#include <cerrno>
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
  if (io::Error e = cache_.flush()) return failWrite(e);
  if (headDirty_) {
    put32(tagHdr_.data() + kTagOffRoot, root_);
    tagHdr_[kTagOffCounter] = static_cast<std::uint8_t>(tagHdr_[kTagOffCounter] + 1);
    if (io::Error e = file_.write(tagHdr_.data(), tagHdr_.size(), static_cast<std::uint64_t>(tagPage_) * kPage))
      return failWrite(e);
    put32(&header_[kMdxOffPages], pages_);
    put32(&header_[kMdxOffFree], freeHead_);
    stamp(&header_[44]);
    if (io::Error e = file_.write(header_.data(), 48, 0)) return failWrite(e);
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
