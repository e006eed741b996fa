/*
 * Sorts without moving keys: data_ holds key and info bytes in strides, recs_ the record numbers,
 * and order_ pairs of a key prefix and a put index. init() must come first because it fixes the
 * stride that put() and the accessors use. sort() rearranges order_ alone, and key(), info() and
 * rec() then go through it to the other two vectors.
 */
#include "platform/table/keysort.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ks::table {

void KeySorter::init(int keyLen, int infoLen) {
  clear();
  keyLen_ = keyLen < 0 ? 0 : keyLen;
  infoLen_ = infoLen < 0 ? 0 : infoLen;
  stride_ = static_cast<std::size_t>(keyLen_ + infoLen_);
  if (stride_ == 0) stride_ = 1;
}

// Gives the memory back as well as emptying the vectors; the lengths and the stride stay, so put()
// can follow without another init().
void KeySorter::clear() {
  data_.clear();
  data_.shrink_to_fit();
  recs_.clear();
  recs_.shrink_to_fit();
  order_.clear();
  order_.shrink_to_fit();
}

bool KeySorter::reserve(std::size_t n) {
  try {
    data_.reserve(n * stride_);
    recs_.reserve(n);
    order_.reserve(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool KeySorter::put(std::uint32_t rec, const void* key, const void* info) {
  // Ent::idx has 32 bits, so a full sorter refuses with the same false as a failed allocation.
  if (order_.size() >= UINT32_MAX) return false;
  try {
    std::size_t at = data_.size();
    const auto* k = static_cast<const std::uint8_t*>(key);
    // Without info bytes the stride equals keyLen_, so appending the key alone keeps entries
    // aligned; eight key bytes must exist for the prefix load below.
    if (key && !info && infoLen_ == 0 && keyLen_ >= 8) {
      // The common case (a key, nothing else), without zeroing first.
      data_.insert(data_.end(), k, k + keyLen_);
      recs_.push_back(rec);
      std::uint64_t p;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      std::memcpy(&p, k, 8);
      // The first key byte must become the most significant one, so that comparing integers orders
      // like memcmp.
      p = __builtin_bswap64(p);
#else
      p = 0;
      for (int i = 0; i < 8; ++i) p = (p << 8) | k[i];
#endif
      order_.push_back(Ent{p, static_cast<std::uint32_t>(order_.size())});
      return true;
    }
    data_.resize(at + stride_);
    if (keyLen_) {
      if (key)
        std::memcpy(&data_[at], key, static_cast<std::size_t>(keyLen_));
      else
        std::memset(&data_[at], 0, static_cast<std::size_t>(keyLen_));
    }
    if (infoLen_) {
      if (info)
        std::memcpy(&data_[at + static_cast<std::size_t>(keyLen_)], info, static_cast<std::size_t>(infoLen_));
      else
        std::memset(&data_[at + static_cast<std::size_t>(keyLen_)], 0, static_cast<std::size_t>(infoLen_));
    }
    recs_.push_back(rec);
    std::uint64_t p = 0;
    // Short keys are padded with zero bytes: "AB" with keyLen_ 2 gives 0x4142000000000000. With
    // one length for all keys, the padding never decides a comparison.
    for (int i = 0; i < 8; ++i) p = (p << 8) | (i < keyLen_ && k ? k[i] : 0);
    order_.push_back(Ent{p, static_cast<std::uint32_t>(order_.size())});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void KeySorter::sort() {
  const std::size_t rest = keyLen_ > 8 ? static_cast<std::size_t>(keyLen_ - 8) : 0;
  std::sort(order_.begin(), order_.end(), [&](const Ent& a, const Ent& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (rest) {
      int c = std::memcmp(at(a.idx) + 8, at(b.idx) + 8, rest);
      if (c != 0) return c < 0;
    }
    // std::sort is not stable; the put index as last criterion keeps equal keys in put order.
    return a.idx < b.idx;
  });
}

}  // namespace ks::table
