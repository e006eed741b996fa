// The recalculation's rows, names and games in memory (recalcstate.h).
#include "maint/recalcstate.h"

#include "maint/MAINTUTIL.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace ks::maint {

// A field number the table does not have gives width 0, which the functions below treat as empty
// text and nothing to write.
Field FieldOf(DATA4* t, int j) {
  FIELD4* f = d4field_j(t, j);
  return f ? Field{f4offset(f), f4len(f)} : Field{};
}

Field FieldOf(DATA4* t, catalogue::Id id, int j) {
  if (t) return FieldOf(t, j);
  const catalogue::Table& table = catalogue::Of(id);
  if (j < 1 || j > table.fieldCount) return Field{};
  // Offsets start at 1 because byte 0 of a row is the deletion flag. With widths 20 and 4 before
  // it, field 3 starts at 1 + 20 + 4 = 25.
  int offset = 1;
  for (int k = 1; k < j; ++k) offset += catalogue::Width(table.fields, k);
  return Field{offset, catalogue::Width(table.fields, j)};
}

int RecordWidthOf(DATA4* t, catalogue::Id id) {
  return t ? d4record_width(t) : catalogue::Of(id).recordLength;
}

namespace {

// The field's text length: up to its first NUL.
int TextLength(const char* p, int width) {
  const void* nul = std::memchr(p, 0, static_cast<std::size_t>(width));
  return nul ? static_cast<int>(static_cast<const char*>(nul) - p) : width;
}

}  // namespace

std::int16_t ValueOf(const char* row, Field f) {
  return fields::Int16Of(row + f.offset, static_cast<std::size_t>(f.width));
}

void TextOf(const char* row, Field f, char* out, int n) {
  // Bytes after a NUL are replaced by blanks, so two fields with the same text give the same key
  // whatever followed the NUL.
  int len = std::min(TextLength(row + f.offset, f.width), n);
  std::memcpy(out, row + f.offset, static_cast<std::size_t>(len));
  std::memset(out + len, ' ', static_cast<std::size_t>(n - len));
}

void Assign(char* row, Field f, const char* text) {
  std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(f.width));
  std::memcpy(row + f.offset, text, n);
  std::memset(row + f.offset + n, ' ', static_cast<std::size_t>(f.width) - n);
}

// A number too long for the field keeps its leading digits: 12345 in a field of width 4 is stored
// as "1234" and 1234 is returned. Callers should go on with the returned value, since that is what
// the table will hold.
std::int16_t AssignNumber(char* row, Field f, long value) {
  char text[24];
  auto r = std::to_chars(text, text + sizeof text, value);
  std::size_t n = static_cast<std::size_t>(r.ptr - text), w = static_cast<std::size_t>(f.width);
  if (n <= w) {
    std::memcpy(row + f.offset, text, n);
    std::memset(row + f.offset + n, ' ', w - n);
    return static_cast<std::int16_t>(value);  // the whole text: it reads as the value
  }
  std::memcpy(row + f.offset, text, w);
  return ValueOf(row, f);
}

// Always reads the field back, so a cut count is returned as stored: 123456 in width 5 gives
// 12345. Unlike AssignNumber(), the result is not narrowed to 16 bits.
long AssignCount(char* row, Field f, long value) {
  char text[24];
  auto r = std::to_chars(text, text + sizeof text, value);
  std::size_t n = std::min(static_cast<std::size_t>(r.ptr - text), static_cast<std::size_t>(f.width));
  std::memcpy(row + f.offset, text, n);
  std::memset(row + f.offset + n, ' ', static_cast<std::size_t>(f.width) - n);
  return fields::NumberOf(row + f.offset, static_cast<std::size_t>(f.width));
}

void AssignName(char* row, Field f, const char* name) {
  // The length comes from the widths, not strlen(), because a name from NameTable has no NUL after
  // it.
  std::size_t n = std::min(static_cast<std::size_t>(f.width), static_cast<std::size_t>(kNameWidth));
  std::memcpy(row + f.offset, name, n);
  std::memset(row + f.offset + n, ' ', static_cast<std::size_t>(f.width) - n);
}

// ---- names ------------------------------------------------------------------------------

std::uint64_t NameTable::hash(const char* name) {
  // The three pieces, 8 + 8 + 4 bytes, cover exactly the 20 bytes of a name, so this must change
  // if kNameWidth does.
  std::uint64_t a, b;
  std::uint32_t c;
  std::memcpy(&a, name, 8);
  std::memcpy(&b, name + 8, 8);
  std::memcpy(&c, name + 16, 4);
  auto mix = [](std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
  };
  return mix(mix(a ^ 0x9E3779B97F4A7C15ull) ^ b) ^ mix(c);
}

void NameTable::grow() {
  // The size stays a power of two, which makes "& (n - 1)" a valid wrap-around. Ids do not change
  // when the slots are rebuilt, and no names need comparing as they are already distinct.
  std::size_t n = slots_.empty() ? 1024 : slots_.size() * 2;
  std::vector<std::uint32_t> fresh(n, 0);
  for (std::uint32_t id = 0; id < count_; ++id) {
    std::size_t at = hash(name(id)) & (n - 1);
    while (fresh[at]) at = (at + 1) & (n - 1);
    fresh[at] = id + 1;
  }
  slots_.swap(fresh);
}

std::int64_t NameTable::find(const char* key) const {
  if (slots_.empty()) return -1;
  std::size_t mask = slots_.size() - 1;
  // The probe ends at an empty slot, and there is always one because intern() keeps the table at
  // most half full.
  for (std::size_t at = hash(key) & mask;; at = (at + 1) & mask) {
    std::uint32_t s = slots_[at];
    if (!s) return -1;
    if (std::memcmp(name(s - 1), key, kNameWidth) == 0) return s - 1;
  }
}

std::uint32_t NameTable::intern(const char* key) {
  // Growing comes before the probe because it moves every slot. With 1024 slots, 512 names fit and
  // adding the 513th doubles the table.
  if ((static_cast<std::size_t>(count_) + 1) * 2 > slots_.size()) grow();
  std::size_t mask = slots_.size() - 1;
  std::size_t at = hash(key) & mask;
  for (; slots_[at]; at = (at + 1) & mask)
    if (std::memcmp(name(slots_[at] - 1), key, kNameWidth) == 0) return slots_[at] - 1;
  // This can move the stored names, so a pointer from name() must not be kept across an intern()
  // that adds one.
  names_.insert(names_.end(), key, key + kNameWidth);
  slots_[at] = ++count_;
  return count_ - 1;
}

// ---- rows -------------------------------------------------------------------------------

long Rows::append() {
  // Blanks also fill the deletion flag, so the new row counts as not deleted. Growing may move all
  // rows, so pointers from row() must be fetched again after either append().
  bytes_.resize(bytes_.size() + static_cast<std::size_t>(width_), ' ');
  return n_++;
}

long Rows::append(const char* r) {
  bytes_.insert(bytes_.end(), r, r + width_);
  return n_++;
}

void Rows::note(NameTable& names, Field key, long i) {
  char name[kNameWidth];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, row(i) + key.offset, static_cast<std::size_t>(std::min(key.width, kNameWidth)));
  std::uint32_t id = names.intern(name);
  if (first_.size() <= id) first_.resize(static_cast<std::size_t>(id) + 1, -1);
  // Only the first row noted for a name is kept. index() goes in record order, so among duplicates
  // the lowest record wins, as in a seek.
  if (first_[id] < 0) first_[id] = static_cast<std::int32_t>(i);
}

void Rows::index(NameTable& names, Field key) {
  first_.clear();
  for (long i = 0; i < n_; ++i) note(names, key, i);
}

long Rows::seekAfter(const char* name, Field key, bool* exact) {
  // The least key not below name, the first row of it (the tag's order is
  // key bytes, then record number).
  auto keyOf = [&](long i, char* out) {
    std::memset(out, ' ', kNameWidth);
    std::memcpy(out, row(i) + key.offset, static_cast<std::size_t>(std::min(key.width, kNameWidth)));
  };
  long best = -1;
  char bestKey[kNameWidth], k[kNameWidth];
  for (long i = 0; i < n_; ++i) {
    keyOf(i, k);
    if (std::memcmp(k, name, kNameWidth) < 0) continue;
    // The strict comparison keeps the earlier row when keys are equal. Seeking BOB among CARL,
    // BOC, BOC gives row 1, the first BOC, with exact false.
    if (best < 0 || std::memcmp(k, bestKey, kNameWidth) < 0) {
      best = i;
      std::memcpy(bestKey, k, kNameWidth);
    }
  }
  *exact = best >= 0 && std::memcmp(bestKey, name, kNameWidth) == 0;
  return best;
}

// ---- games ------------------------------------------------------------------------------

std::uint32_t OrderNumber(const char* key) {
  std::uint32_t v = 0;
  for (int i = 0; i < 9; ++i) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    // Reads the key as a base-11 number with blank as 0 and digits as 1 to 10, so a blank sorts
    // before "0": a key ending in " 9" gives 10 and one ending in "10" gives 2 * 11 + 1 = 23. The
    // largest value is 11^9 - 1 = 2357947690, which fits in 32 bits.
    v = v * 11 + (c >= '0' && c <= '9' ? c - '0' + 1u : 0u);
  }
  return v;
}

void OrderText(std::uint32_t v, char* key) {
  for (int i = 8; i >= 0; --i) {
    // Undoes OrderNumber() from the last character: 23 leaves remainder 1, which is '0', then 2,
    // which is '1', and the rest are blanks.
    std::uint32_t d = v % 11;
    v /= 11;
    key[i] = d ? static_cast<char>('0' + d - 1) : ' ';
  }
  key[9] = '\0';
}

void GameList::add(const Game& g) {
  // A new chunk starts at game 0, 65536 and so on; games already stored are not moved as the list
  // grows.
  if (count_ % kChunk == 0) chunks_.emplace_back(new Game[kChunk]);
  chunks_.back()[count_ % kChunk] = g;
  ++count_;
}

void GameList::sort() {
  sorted_.clear();
  sorted_.reserve(count_);
  for (std::size_t c = 0; c < chunks_.size(); ++c) {
    // Only the last chunk can be partly filled: of 70000 games the first gives 65536 and the
    // second 4464.
    std::size_t n = std::min(kChunk, count_ - c * kChunk);
    sorted_.insert(sorted_.end(), chunks_[c].get(), chunks_[c].get() + n);
    // Each chunk is freed as soon as it is copied, so the games are not all held twice. From here
    // on at() can no longer be used.
    chunks_[c].reset();
  }
  chunks_.clear();
  // std::sort does not keep equal elements in order, but the collection number in the low half of
  // order makes every value distinct and so settles equal keys.
  std::sort(sorted_.begin(), sorted_.end(), [](const Game& a, const Game& b) { return a.order < b.order; });
}

}  // namespace ks::maint
