// Byte layout of the dBASE IV data file (.DBF) and multiple-index file
// (.MDX) as this library reads and writes them. All integers little-endian.
//
// .DBF
//   offset      size  meaning
//   0           1     version: 0x03 (dBASE IV, no memo); kept as read
//   1           3     last update YY MM DD, YY = year - 1900
//   4           4     record count N (deleted rows included); authoritative
//   8           2     header length H = 32 + 32*n + 1 (n fields)
//   10          2     record length R = 1 + sum of widths
//   12..27            reserved, transaction, encryption, multi-user: 0
//   28          1     production .MDX flag: 1 only for an unnamed index
//   29          1     language driver: 0x01 (code page 437) in new files,
//                     kept as read in existing ones (pack and zap too)
//   30          2     reserved
//   32 + 32*i   32    field descriptor i:
//                       0  11  name, 0x00 padded (<= 10 chars)
//                       11 1   type ('C')
//                       16 1   width
//                       17 1   decimals
//                       31 1   production-index field flag
//   32 + 32*n   1     0x0D header terminator
//   H + (r-1)*R R     record r: byte 0 = ' ' live / '*' deleted, then the
//                     fields, blank padded
//   H + N*R     1     0x1A end of file (optional on reading)
//
// .MDX (page = 512 bytes; block = pages-per-block * 512, 1024 written)
//   file header, offset 0:
//   0    1  version 2          1   3  date YY MM DD
//   4   16  data file base name (0x00 padded)
//   20   2  block size in pages      22  2  block size in bytes
//   24   1  production flag          25  1  tag-table entries (48)
//   26   1  tag-entry length (32)    28  2  tags in use
//   30   1  next tag number          31  1  (0)
//   32   4  pages in the file        36  4  first free block (0 = none)
//   40   4  blocks available (0)     44  3  date of last update
//   529  1  0x01
//   544 32  tag entry 1: 0 page of tag header, 4 name (11), 15 key format
//           0x10, 16..18 tag-tree threads, 19 0x02, 20 key type 'C'
//   tag header block:
//   0    4  root page          4   4  size in pages (informational)
//   8    1  key format 0x10    9   1  key type 'C'
//   12   2  key length K       14  2  max keys per node = (block-12)/L
//   16   2  0                  18  2  item length L = K+4 rounded up to 4
//   20   1  change counter     23  1  unique flag (0)
//   24 220  key expression     245 1  filter present (0)
//   B-tree node (one block):
//   0    4  N keys             4   4  (not used for navigation)
//   8 + i*L  4 pointer (record number in a leaf, child page in an interior
//            node) then K key bytes, 0x00 padding to L
//   8 + N*L  4 0 in a leaf, else the page of the rightmost child
//   Separators are the greatest key of their child's subtree.
//   Free block: zeros, bytes 4-7 = next free page.
#pragma once

#include <cstdint>
#include <cstring>

namespace ks::table {

inline constexpr int kPage = 512;

// .DBF
inline constexpr int kDbfHeader = 32;
inline constexpr int kFieldDesc = 32;
inline constexpr int kMaxFields = 1024;
inline constexpr int kMaxWidth = 254;
inline constexpr std::uint8_t kHeaderEnd = 0x0D;
inline constexpr std::uint8_t kEofByte = 0x1A;
inline constexpr std::uint8_t kVersionDb4 = 0x03;
inline constexpr std::uint8_t kLanguageCp437 = 0x01;  // the text is code page 437
inline constexpr int kOffCount = 4, kOffHeaderLen = 8, kOffRecordLen = 10,
                     kOffProduction = 28, kOffLanguage = 29;

// .MDX
inline constexpr int kMdxHeaderBytes = 2048;  // pages 0-3
inline constexpr int kMdxBlock = 1024;        // what we write
inline constexpr int kTagTableAt = 544;
inline constexpr int kTagEntry = 32;
inline constexpr int kMdxOffBlockPages = 20, kMdxOffBlockBytes = 22,
                     kMdxOffProduction = 24, kMdxOffTags = 28,
                     kMdxOffPages = 32, kMdxOffFree = 36;
inline constexpr int kTagOffRoot = 0, kTagOffFormat = 8, kTagOffType = 9,
                     kTagOffKeyLen = 12, kTagOffMaxKeys = 14,
                     kTagOffItemLen = 18, kTagOffCounter = 20,
                     kTagOffUnique = 23, kTagOffExpr = 24, kTagOffFilter = 245;
inline constexpr int kMaxDepth = 24;

inline std::uint16_t get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void put16(std::uint8_t* p, unsigned v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Item length and node capacity of a character key of length k.
inline int itemLength(int k) { return (k + 4 + 3) / 4 * 4; }
inline int maxKeys(int blockBytes, int itemLen) { return (blockBytes - 12) / itemLen; }

}  // namespace ks::table
