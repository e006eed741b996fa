// Byte layout of the dBASE IV data file (.DBF) and multiple-index file
// (.MDX) as this library reads and writes them. All integers little-endian.
// Every header and node offset the code uses is named beside its line.
//
// .DBF
//   offset      size  meaning                                      name
//   0           1     version: 0x03 (dBASE IV, no memo); kept as   kOffVersion
//                     read; bits 0-2 are the format level
//   1           3     last update YY MM DD, YY = year - 1900       kOffDate
//   4           4     record count N (deleted rows included);      kOffCount
//                     authoritative
//   8           2     header length H = 32 + 32*n + 1 (n fields)   kOffHeaderLen
//   10          2     record length R = 1 + sum of widths          kOffRecordLen
//   12..27            reserved, transaction, encryption, multi-user: 0
//   28          1     production .MDX flag: 1 only for an unnamed  kOffProduction
//                     index
//   29          1     language driver: 0x01 (code page 437) in new kOffLanguage
//                     files, kept as read in existing ones (pack
//                     and zap too)
//   30          2     reserved
//   32 + 32*i   32    field descriptor i:                          kDbfHeader, kFieldDesc
//                       0  11  name, 0x00 padded (<= 10 chars)     kFieldOffName
//                       11 1   type ('C')                          kFieldOffType
//                       16 1   width                               kFieldOffWidth
//                       17 1   decimals                            kFieldOffDecimals
//                       31 1   production-index field flag         kFieldOffProduction
//   32 + 32*n   1     0x0D header terminator                       kHeaderEnd
//   H + (r-1)*R R     record r: byte 0 = ' ' live / '*' deleted,
//                     then the fields, blank padded
//   H + N*R     1     0x1A end of file (optional on reading)       kEofByte
//
// .MDX (page = 512 bytes; block = pages-per-block * 512, 1024 written)
//   file header, pages 0-3 (kMdxHeaderPages):
//   0    1  version 2                                              kMdxOffVersion
//   1    3  date YY MM DD                                          kMdxOffDate
//   4   16  data file base name (0x00 padded)                      kMdxOffBaseName
//   20   2  block size in pages (1..63)                            kMdxOffBlockPages
//   22   2  block size in bytes                                    kMdxOffBlockBytes
//   24   1  production flag                                        kMdxOffProduction
//   25   1  tag-table entries (48)                                 kMdxOffTagSlots
//   26   1  tag-entry length (32)                                  kMdxOffTagEntryLen
//   28   2  tags in use                                            kMdxOffTags
//   30   1  next tag number (tags + 1)                             kMdxOffNextTag
//   31   1  language driver of the keys' text: the table's byte 29  kMdxOffLanguage
//            (0x01) in a new file, kept in a rebuilt one
//   32   4  pages in the file                                      kMdxOffPages
//   36   4  first free block (0 = none)                            kMdxOffFree
//   40   4  blocks available (0)
//   44   3  date of last update                                    kMdxOffUpdated
//   0..47   the fields above, rewritten as one by a flush          kMdxHeaderFields
//   529  1  0x01                                                   kMdxOffRootThread
//   544 32  tag entry 1:                                           kTagTableAt, kTagEntry
//             0  4  page of the tag header                         kTagEntOffHeader
//             4 11  name, 0x00 padded (<= 10 chars)                kTagEntOffName
//             15 1  key format 0x10                                kTagEntOffFormat
//             16 3  tag-tree threads (0)
//             19 1  0x02                                           kTagEntOffReserved
//             20 1  key type 'C'                                   kTagEntOffType
//   tag header block (at page 4, kTagHeaderPage):
//   0    4  root page                                              kTagOffRoot
//   4    4  the tag's size: pages of its tree's blocks (the        kTagOffPages
//            tag header not counted), one block's more for each
//            block taken, less for each freed
//   8    1  key format 0x10                                        kTagOffFormat
//   9    1  key type 'C'                                           kTagOffType
//   11   1  language driver, as header byte 31                     kTagOffLanguage
//   12   2  key length K                                           kTagOffKeyLen
//   14   2  max keys per node = (block-12)/L                       kTagOffMaxKeys
//   16   2  0
//   18   2  item length L = K+4 rounded up to 4                    kTagOffItemLen
//   20   1  change counter: 1 in a new file, one up (mod 256)      kTagOffCounter
//            at every write of a change and every rebuild, so a
//            reader holding blocks of the tag sees it changed
//   23   1  unique flag (0)                                        kTagOffUnique
//   24 220  key expression, 0x00 terminated                        kTagOffExpr
//   245  1  filter present (0)                                     kTagOffFilter
//   246  1  1 when the tag holds a key, else 0                     kTagOffHasKeys
//   248  4  page of the first leaf in key order                    kTagOffFirstLeaf
//   252  4  page of the last leaf in key order                     kTagOffLastLeaf
//   257  3  date YY MM DD the tag was made (kept by a rebuild)     kTagOffDate
//   0..259  the fields above, rewritten by a flush                 kTagHeaderFields
//   480  1  0x01: the key is a single field                        kTagOffOneField
//   The bytes 4, 11, 20, 246-259 and 480 and header byte 31 play no part
//   in reading the tree; another writer's language bytes, counter and date
//   are kept when its file is rebuilt here (docs/index-bytes.md says how
//   each was established).
//   B-tree node (one block):
//   0    4  N keys                                                 kNodeOffCount
//   4    4  (not used for navigation)                              kNodeOffLink
//   8 + i*L    item i:                                             kNodeOffItems
//     +0 4     pointer: record number in a leaf, child page in an  kItemOffPointer
//              interior node
//     +4 K     key bytes, 0x00 padding to L                        kItemOffKey
//   8 + N*L  4 the tail: 0 in a leaf, else the page of the
//              rightmost child
//   Separators are the greatest key of their child's subtree.
//   Free block: zeros, bytes 4-7 (kNodeOffLink) = next free page.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/dos/dos.h"

namespace ks::table {

inline constexpr int kPage = 512;

// .DBF
inline constexpr int kOffVersion = 0, kOffDate = 1, kOffCount = 4, kOffHeaderLen = 8, kOffRecordLen = 10,
                     kOffProduction = 28, kOffLanguage = 29;
inline constexpr int kDbfHeader = 32;
inline constexpr int kFieldDesc = 32;
inline constexpr int kFieldOffName = 0, kFieldOffType = 11, kFieldOffWidth = 16, kFieldOffDecimals = 17,
                     kFieldOffProduction = 31;
inline constexpr int kFieldNameBytes = 11;  // the name and at least one 0x00
inline constexpr int kMaxFieldName = 10;
inline constexpr int kMaxFields = 1024;
inline constexpr int kMaxWidth = 254;
inline constexpr std::uint8_t kHeaderEnd = 0x0D;
inline constexpr std::uint8_t kEofByte = 0x1A;
inline constexpr std::uint8_t kVersionDb4 = 0x03;
inline constexpr std::uint8_t kVersionLevel = 0x07;  // the bits of the version byte that give the level
inline constexpr std::uint8_t kLanguageCp437 = 0x01;  // the text is code page 437

// .MDX file header
inline constexpr int kMdxHeaderPages = 4;
inline constexpr int kMdxHeaderBytes = kMdxHeaderPages * kPage;  // 2048
inline constexpr int kMdxBlock = 1024;                           // what we write
inline constexpr int kMaxBlockPages = 63;
inline constexpr std::uint8_t kMdxVersion = 2;
inline constexpr int kMdxOffVersion = 0, kMdxOffDate = 1, kMdxOffBaseName = 4, kMdxOffBlockPages = 20,
                     kMdxOffBlockBytes = 22, kMdxOffProduction = 24, kMdxOffTagSlots = 25,
                     kMdxOffTagEntryLen = 26, kMdxOffTags = 28, kMdxOffNextTag = 30, kMdxOffLanguage = 31,
                     kMdxOffPages = 32,
                     kMdxOffFree = 36, kMdxOffUpdated = 44, kMdxHeaderFields = 48, kMdxOffRootThread = 529;
inline constexpr int kMdxBaseNameBytes = 16;
inline constexpr int kMdxTagSlots = 48;
// Tag table entries
inline constexpr int kTagTableAt = 544;
inline constexpr int kTagEntry = 32;
inline constexpr int kTagEntOffHeader = 0, kTagEntOffName = 4, kTagEntOffFormat = 15, kTagEntOffReserved = 19,
                     kTagEntOffType = 20;
inline constexpr int kTagNameBytes = 11;  // the name and at least one 0x00
inline constexpr int kMaxTagName = 10;
inline constexpr std::uint8_t kTagEntReserved = 0x02;
// Tag header block
inline constexpr int kTagHeaderPage = kMdxHeaderPages;  // where we write it
inline constexpr int kTagOffRoot = 0, kTagOffPages = 4, kTagOffFormat = 8, kTagOffType = 9,
                     kTagOffLanguage = 11, kTagOffKeyLen = 12, kTagOffMaxKeys = 14, kTagOffItemLen = 18,
                     kTagOffCounter = 20, kTagOffUnique = 23, kTagOffExpr = 24, kTagOffFilter = 245,
                     kTagOffHasKeys = 246, kTagOffFirstLeaf = 248, kTagOffLastLeaf = 252, kTagOffDate = 257,
                     kTagHeaderFields = 260, kTagOffOneField = 480;
inline constexpr int kTagExprBytes = 220;  // the expression and at least one 0x00
inline constexpr std::uint8_t kKeyFormatField = 0x10;
inline constexpr std::uint8_t kKeyTypeChar = 'C';
// B-tree node
inline constexpr int kNodeOffCount = 0, kNodeOffLink = 4, kNodeOffItems = 8;
inline constexpr int kItemOffPointer = 0, kItemOffKey = 4;
inline constexpr int kPointerBytes = 4;  // an item's pointer, and the tail after the items
inline constexpr int kMinNodeKeys = 3;   // a block holds at least this many items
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

// A date YY MM DD (YY = year - 1900) at p.
inline void putDate(std::uint8_t* p, int year, int month, int day) {
  p[0] = static_cast<std::uint8_t>(year - 1900);
  p[1] = static_cast<std::uint8_t>(month);
  p[2] = static_cast<std::uint8_t>(day);
}

// Today as YY MM DD at p: the last-update date of every data-file and index
// header this library writes. The one reading of the clock for a date is
// the DOS layer's today() (which tests fix with setToday).
inline void putToday(std::uint8_t* p) {
  dos::Date t = dos::today();
  putDate(p, t.year, t.month, t.day);
}

// Item length and node capacity of a character key of length k: the items
// and the tail pointer after them fill at most a block.
inline int itemLength(int k) { return (kItemOffKey + k + 3) / 4 * 4; }
inline int maxKeys(int blockBytes, int itemLen) {
  return (blockBytes - kNodeOffItems - kPointerBytes) / itemLen;
}

}  // namespace ks::table
