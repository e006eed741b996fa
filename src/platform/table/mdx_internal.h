// Internal helpers shared by the .MDX files of this folder.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/pc/dos/dos.h"
#include "platform/table/table.h"

namespace ks::table::mdx_detail {

inline constexpr int kMaxKey = 256;  // key bytes a local buffer holds

// Today as YY MM DD, YY = year - 1900.
inline void stamp(std::uint8_t* p) {
  dos::Date t = dos::today();
  p[0] = static_cast<std::uint8_t>(t.year - 1900);
  p[1] = static_cast<std::uint8_t>(t.month);
  p[2] = static_cast<std::uint8_t>(t.day);
}

// (key, record) order.
inline int cmpEntry(const std::uint8_t* ka, std::uint32_t ra, const std::uint8_t* kb, std::uint32_t rb,
                    std::size_t K) {
  int c = std::memcmp(ka, kb, K);
  if (c) return c;
  return ra < rb ? -1 : ra > rb ? 1 : 0;
}

}  // namespace ks::table::mdx_detail
