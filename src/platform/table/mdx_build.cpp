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

// ---------------------------------------------------------------- bulk build

io::Error MdxFile::writeImage(io::File& out, const TagSpec& tag, const KeySorter& sorted) {
  const int K = tag.keyLen, L = itemLength(K), bb = kMdxBlock, maxK = maxKeys(bb, L);
  const std::uint32_t ppb = bb / kPage;
  std::vector<std::uint8_t> buf;
  buf.reserve(256 * 1024);
  std::uint32_t nextPage = 4 + ppb;  // nodes after the tag header
  std::uint64_t flushedTo = static_cast<std::uint64_t>(nextPage) * kPage;
  io::Error err;
  auto emit = [&](const std::uint8_t* blk) {
    buf.insert(buf.end(), blk, blk + bb);
    if (buf.size() >= 256 * 1024 && !err) {
      err = out.write(buf.data(), buf.size(), flushedTo);
      flushedTo += buf.size();
      buf.clear();
    }
    std::uint32_t p = nextPage;
    nextPage += ppb;
    return p;
  };
  std::vector<std::uint8_t> blk(static_cast<std::size_t>(bb));
  std::vector<std::uint32_t> pages;
  std::vector<std::uint8_t> maxes;  // greatest key of each node of the level
  const std::size_t n = sorted.size();
  const std::size_t Ks = static_cast<std::size_t>(K);
  // Leaves, evenly filled.
  std::size_t leaves = n == 0 ? 1 : (n + static_cast<std::size_t>(maxK) - 1) / static_cast<std::size_t>(maxK);
  std::size_t at = 0;
  for (std::size_t j = 0; j < leaves; ++j) {
    std::size_t m = n / leaves + (j < n % leaves ? 1 : 0);
    std::fill(blk.begin(), blk.end(), 0);
    put32(blk.data(), static_cast<std::uint32_t>(m));
    for (std::size_t i = 0; i < m; ++i, ++at) {
      std::uint8_t* it = blk.data() + 8 + i * static_cast<std::size_t>(L);
      put32(it, sorted.rec(at));
      std::memcpy(it + 4, sorted.key(at), Ks);
    }
    pages.push_back(emit(blk.data()));
    if (m) maxes.insert(maxes.end(), sorted.key(at - 1), sorted.key(at - 1) + Ks);
    else maxes.insert(maxes.end(), Ks, 0);
  }
  // Interior levels.
  while (pages.size() > 1) {
    std::vector<std::uint32_t> up;
    std::vector<std::uint8_t> upMax;
    std::size_t c = pages.size(), cap = static_cast<std::size_t>(maxK) + 1;
    std::size_t nodes = (c + cap - 1) / cap;
    std::size_t k = 0;
    for (std::size_t j = 0; j < nodes; ++j) {
      std::size_t m = c / nodes + (j < c % nodes ? 1 : 0);  // children, >= 2
      std::fill(blk.begin(), blk.end(), 0);
      put32(blk.data(), static_cast<std::uint32_t>(m - 1));
      for (std::size_t i = 0; i + 1 < m; ++i) {
        std::uint8_t* it = blk.data() + 8 + i * static_cast<std::size_t>(L);
        put32(it, pages[k + i]);
        std::memcpy(it + 4, &maxes[(k + i) * Ks], Ks);
      }
      put32(blk.data() + 8 + (m - 1) * static_cast<std::size_t>(L), pages[k + m - 1]);
      up.push_back(emit(blk.data()));
      upMax.insert(upMax.end(), &maxes[(k + m - 1) * Ks], &maxes[(k + m - 1) * Ks] + Ks);
      k += m;
    }
    pages.swap(up);
    maxes.swap(upMax);
  }
  if (!buf.empty() && !err) err = out.write(buf.data(), buf.size(), flushedTo);
  if (err) return err;

  // Tag header, then the file header.
  std::fill(blk.begin(), blk.end(), 0);
  std::uint8_t* t = blk.data();
  put32(t + kTagOffRoot, pages[0]);
  put32(t + 4, nextPage - 4);
  t[kTagOffFormat] = 0x10;
  t[kTagOffType] = 'C';
  put16(t + kTagOffKeyLen, static_cast<unsigned>(K));
  put16(t + kTagOffMaxKeys, static_cast<unsigned>(maxK));
  put16(t + kTagOffItemLen, static_cast<unsigned>(L));
  t[kTagOffCounter] = 1;
  std::memcpy(t + kTagOffExpr, tag.expression.data(), std::min<std::size_t>(tag.expression.size(), 219));
  if ((err = out.write(t, static_cast<std::size_t>(bb), 4 * kPage))) return err;

  std::vector<std::uint8_t> h(kMdxHeaderBytes, 0);
  h[0] = 2;
  stamp(&h[1]);
  std::memcpy(&h[4], tag.baseName.data(), std::min<std::size_t>(tag.baseName.size(), 15));
  put16(&h[kMdxOffBlockPages], ppb);
  put16(&h[kMdxOffBlockBytes], static_cast<unsigned>(bb));
  h[kMdxOffProduction] = tag.production ? 1 : 0;
  h[25] = 48;
  h[26] = 32;
  put16(&h[kMdxOffTags], 1);
  h[30] = 2;
  put32(&h[kMdxOffPages], nextPage);
  stamp(&h[44]);
  h[529] = 1;
  std::uint8_t* e = &h[kTagTableAt];
  put32(e, 4);
  std::memcpy(e + 4, tag.name.data(), std::min<std::size_t>(tag.name.size(), 10));
  e[15] = 0x10;
  e[19] = 0x02;
  e[20] = 'C';
  if ((err = out.write(h.data(), h.size(), 0))) return err;
  return out.truncate(static_cast<std::uint64_t>(nextPage) * kPage);
}

int MdxFile::rebuild(const KeySorter& sorted) {
  if (!file_.isOpen()) return e4parm;
  cache_.discard();
  TagSpec t = tag_;
  t.keyLen = sorted.keyLen();
  if (io::Error e = writeImage(file_, t, sorted)) return failWrite(e);
  int rc = parse();
  if (rc == 0) {
    tag_.production = t.production;
    tag_.baseName = t.baseName;
  }
  return rc;
}

}  // namespace ks::table
