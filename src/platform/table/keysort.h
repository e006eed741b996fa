// Sorting fixed-length keys with a record number and optional extra bytes:
// ascending by key bytes (unsigned), equal keys in the order they were put.
// Used by the reindex (keys put in record order) and by the s4 calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ks::table {

class KeySorter {
 public:
  void init(int keyLen, int infoLen);
  // Room for n entries (a hint; false when memory ran out).
  bool reserve(std::size_t n);
  // false when memory ran out.
  bool put(std::uint32_t rec, const void* key, const void* info);
  void sort();
  std::size_t size() const { return order_.size(); }
  int keyLen() const { return keyLen_; }
  // The i-th entry in sorted order (after sort()).
  const std::uint8_t* key(std::size_t i) const { return at(order_[i].idx); }
  const std::uint8_t* info(std::size_t i) const { return at(order_[i].idx) + keyLen_; }
  std::uint32_t rec(std::size_t i) const { return recs_[order_[i].idx]; }
  void clear();

 private:
  struct Ent {
    std::uint64_t prefix;  // first 8 key bytes, big-endian
    std::uint32_t idx;     // put order
  };
  const std::uint8_t* at(std::uint32_t idx) const {
    return data_.data() + static_cast<std::size_t>(idx) * stride_;
  }
  int keyLen_ = 0;
  int infoLen_ = 0;
  std::size_t stride_ = 0;
  std::vector<std::uint8_t> data_;
  std::vector<std::uint32_t> recs_;
  std::vector<Ent> order_;
};

}  // namespace ks::table
