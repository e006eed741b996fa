/*
 * Drives the sorter through its C calls: s4init fixes the key and info lengths, s4put adds
 * records, s4get_init ends the input, and s4get hands them back until it returns non-zero. Both
 * tests check that keys come out in byte order and that equal keys keep the order they were put
 * in.
 */
#include <cstring>
#include <string>
#include <vector>

#include "helpers.h"

namespace {

TEST(Sort, AscendingKeysEqualKeysInPutOrder) {
  CODE4 cb;
  d4init(&cb);
  SORT4 s;
  ASSERT_EQ(s4init(&s, &cb, 9, 2), 0);
  const char* keys[] = {"202601011", "202512312", "202601011", "000000000", "\xff\x01zzzzzzz", "202601011"};
  for (long r = 0; r < 6; ++r) ASSERT_EQ(s4put(&s, 10 + r, keys[r], "ab"), 0);
  ASSERT_EQ(s4get_init(&s), 0);
  std::vector<long> got;
  long rec;
  void* key;
  void* info;
  while (s4get(&s, &rec, &key, &info) == 0) {
    got.push_back(rec);
    EXPECT_EQ(std::memcmp(info, "ab", 2), 0);
  }
  EXPECT_EQ(got, (std::vector<long>{13, 11, 10, 12, 15, 14}));  // 0xff sorts last (unsigned)
  EXPECT_NE(s4get(&s, &rec, &key, &info), 0);
  EXPECT_EQ(s.impl, nullptr);  // done: nothing left to free (no s4free needed)
  s4free(&s);
}

TEST(Sort, EmptyAndLongKeysStable) {
  CODE4 cb;
  d4init(&cb);
  SORT4 s;
  ASSERT_EQ(s4init(&s, &cb, 20, 0), 0);
  ASSERT_EQ(s4get_init(&s), 0);
  long rec;
  EXPECT_NE(s4get(&s, &rec, nullptr, nullptr), 0);
  s4free(&s);
  // Keys equal in their first 8 bytes and differing later; many ties.
  ASSERT_EQ(s4init(&s, &cb, 20, 0), 0);
  std::vector<std::string> ks;
  for (int i = 0; i < 2000; ++i) {
    // 7919 leaves 19 when divided by 50, and 19 shares no factor with 50, so the suffixes run 0,
    // 19, 38, 7 and on through 50 distinct keys of 40 records each.
    std::string k = "SAMEPREF" + std::to_string((i * 7919) % 50);
    k.resize(20, ' ');
    ks.push_back(k);
    s4put(&s, i + 1, k.data(), nullptr);
  }
  s4get_init(&s);
  std::string prevKey;
  long prevRec = 0;
  void* key;
  while (s4get(&s, &rec, &key, nullptr) == 0) {
    std::string k(static_cast<char*>(key), 20);
    ASSERT_EQ(k, ks[static_cast<std::size_t>(rec - 1)]);
    ASSERT_TRUE(prevKey < k || (prevKey == k && prevRec < rec));
    prevKey = k;
    prevRec = rec;
  }
  s4free(&s);
}

}  // namespace
