// Internal helpers shared by the .MDX files of this folder: the view of a
// B-tree node and the one search every walk down the tree makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/table/format.h"

namespace ks::table::mdx_detail {

inline constexpr int kMaxKey = 256;  // key bytes a local buffer holds

// (key, record) order.
inline int cmpEntry(const std::uint8_t* ka, std::uint32_t ra, const std::uint8_t* kb, std::uint32_t rb,
                    std::size_t K) {
  int c = std::memcmp(ka, kb, K);
  if (c) return c;
  return ra < rb ? -1 : ra > rb ? 1 : 0;
}

// The first i in [lo, hi) for which before(i) is false, before being true
// on a prefix of the range and false after it; hi when it is true
// throughout. Every search in the tree is this one (over the items of a
// node: lo + hi stays far below overflow).
template <class Before>
std::uint32_t lowerBound(std::uint32_t lo, std::uint32_t hi, Before before) {
  while (lo < hi) {
    std::uint32_t mid = (lo + hi) / 2;
    if (before(mid))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// One B-tree node, read and written in place in its block (format.h's node
// table); the view owns nothing. Items 0..count()-1 hold a pointer and a
// key; the item slot count() starts with the tail pointer: 0 in a leaf, the
// rightmost child in an interior node. Nothing here checks a count against
// the block: MdxFile::node() hands out only blocks whose count fits, and
// the changes below keep it so. Sixteen bytes, so that it travels in
// registers.
class Node {
 public:
  Node() = default;
  Node(std::uint8_t* block, int itemLen, int keyLen)
      : b_(block), itemLen_(static_cast<std::uint32_t>(itemLen)), keyLen_(static_cast<std::uint32_t>(keyLen)) {}
  explicit operator bool() const { return b_ != nullptr; }
  std::uint8_t* block() const { return b_; }

  std::uint32_t count() const { return get32(b_ + kNodeOffCount); }
  void setCount(std::uint32_t n) { put32(b_ + kNodeOffCount, n); }
  // Item i; item(count()) is the tail's slot.
  std::uint8_t* item(std::uint32_t i) const { return b_ + kNodeOffItems + i * itemLen_; }
  // A leaf item's record number, an interior item's child page.
  std::uint32_t pointer(std::uint32_t i) const { return get32(item(i) + kItemOffPointer); }
  void setPointer(std::uint32_t i, std::uint32_t v) { put32(item(i) + kItemOffPointer, v); }
  std::uint8_t* key(std::uint32_t i) const { return item(i) + kItemOffKey; }
  void setKey(std::uint32_t i, const std::uint8_t* k) { std::memcpy(key(i), k, keyLen_); }
  std::uint32_t tail() const { return pointer(count()); }
  bool leaf() const { return tail() == 0; }
  // Child i of an interior node (i <= count(): the tail is the last).
  std::uint32_t child(std::uint32_t i) const { return pointer(i); }
  // A free block's link: the next free page, 0 at the end of the list.
  std::uint32_t nextFree() const { return get32(b_ + kNodeOffLink); }
  void setNextFree(std::uint32_t page) { put32(b_ + kNodeOffLink, page); }

  // The searches: the first item whose key is >= k (or, from item from on,
  // > k), and in a leaf the first whose (key, record) is >= (or >) (k, rec);
  // count() when there is none.
  std::uint32_t firstKeyAtLeast(const std::uint8_t* k) const {
    return lowerBound(0, count(), [&](std::uint32_t i) { return std::memcmp(key(i), k, keyLen_) < 0; });
  }
  std::uint32_t firstKeyAbove(std::uint32_t from, const std::uint8_t* k) const {
    return lowerBound(from, count(), [&](std::uint32_t i) { return std::memcmp(key(i), k, keyLen_) <= 0; });
  }
  std::uint32_t firstEntryAtLeast(const std::uint8_t* k, std::uint32_t rec) const {
    return lowerBound(0, count(), [&](std::uint32_t i) { return cmpEntry(key(i), pointer(i), k, rec, keyLen_) < 0; });
  }
  std::uint32_t firstEntryAbove(const std::uint8_t* k, std::uint32_t rec) const {
    return lowerBound(0, count(), [&](std::uint32_t i) { return cmpEntry(key(i), pointer(i), k, rec, keyLen_) <= 0; });
  }

  // Changes. openItem(i): items i.. and the tail move up one slot, item i
  // is zeroed, the count grows by one. closeItem(i): item i goes, the items
  // after it and the tail move down one slot, what was past the tail is
  // zeroed. dropLast(): the last item's pointer becomes the tail (the old
  // tail goes, the item's key is zeroed).
  void openItem(std::uint32_t i) {
    std::uint32_t n = count();
    std::memmove(item(i + 1), item(i), (n - i) * itemLen_ + kPointerBytes);
    std::memset(item(i), 0, itemLen_);
    setCount(n + 1);
  }
  void closeItem(std::uint32_t i) {
    std::uint32_t n = count();
    std::memmove(item(i), item(i + 1), (n - 1 - i) * itemLen_ + kPointerBytes);
    dropLast();
  }
  void dropLast() {
    std::uint32_t n = count();
    std::memset(item(n - 1) + kPointerBytes, 0, itemLen_);
    setCount(n - 1);
  }
  // Items first..first+n-1 of from (and the tail after them with
  // withTail) to this node's items at..; the count is left alone.
  void copyItems(std::uint32_t at, const Node& from, std::uint32_t first, std::uint32_t n, bool withTail) {
    std::memcpy(item(at), from.item(first), n * itemLen_ + (withTail ? kPointerBytes : 0));
  }
  // The whole node as from holds it with n items: count, link, items, tail.
  void copyNode(const Node& from, std::uint32_t n) {
    std::memcpy(b_, from.b_, kNodeOffItems + n * itemLen_ + kPointerBytes);
  }
  void clear(std::size_t blockBytes) { std::memset(b_, 0, blockBytes); }

 private:
  std::uint8_t* b_ = nullptr;
  std::uint32_t itemLen_ = 0;
  std::uint32_t keyLen_ = 0;
};

}  // namespace ks::table::mdx_detail
