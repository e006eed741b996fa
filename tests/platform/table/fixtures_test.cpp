// Every reference pair written by independent software reads here: rows,
// fields, deletion flags, the tag's full order and seeks.
#include <string>

#include "helpers.h"

using tt::TableTest;

namespace {

struct Pair {
  const char* base;
  const char* tag;
  int keyField;
  int fields;
};
const Pair kPairs[] = {
    {"NAMES", "NAME", 1, 3},   {"NAMESRAW", "NAME", 1, 3}, {"BIG", "NAME", 1, 3},
    {"CODES", "STATUS", 1, 3}, {"AREAS", "AREA_ID", 1, 3}, {"GAMES9", "GAME_KEY", 1, 3},
    {"PACKED", "PLAYER", 1, 2}, {"EMPTY", "NAME", 1, 2},
    {"BLK512", "NAME", 1, 2},   {"BLK2K", "NAME", 1, 2},
};

class FixtureTest : public TableTest, public ::testing::WithParamInterface<Pair> {};

TEST_P(FixtureTest, ReadsRowsAndWalksTagInKeysOrder) {
  const Pair& p = GetParam();
  copyFixture(p.base);
  tt::KeysFile keys = tt::readKeys(p.base);
  DATA4* d = d4open(&cb, p.base);
  ASSERT_NE(d, nullptr) << cb.error_code;
  EXPECT_EQ(d4reccount(d), keys.rows);
  EXPECT_EQ(d4num_fields(d), p.fields);
  INDEX4* i = i4open(d, p.base);
  ASSERT_NE(i, nullptr) << cb.error_code;
  EXPECT_TRUE(tt::reports().empty()) << tt::reports()[0].what;

  auto walked = tt::walkIndex(ks::table::tableOf(d)->mdx());
  ASSERT_EQ(walked.size(), keys.entries.size());
  for (std::size_t k = 0; k < walked.size(); ++k) {
    EXPECT_EQ(walked[k].rec, keys.entries[k].rec) << k;
    EXPECT_EQ(walked[k].key, keys.entries[k].key) << k;
  }
  // Each row's field holds its key; deleted flags as listed.
  long deleted = 0;
  FIELD4* f = d4field_j(d, p.keyField);
  for (const auto& e : keys.entries) {
    ASSERT_EQ(d4go(d, e.rec), 0);
    EXPECT_EQ(std::string(f4str(f)), e.key);
    deleted += d4deleted(d);
  }
  EXPECT_EQ(deleted, keys.deleted);

  // Seek every distinct key: the first entry carrying it.
  for (std::size_t k = 0; k < keys.entries.size(); ++k) {
    if (k && keys.entries[k - 1].key == keys.entries[k].key) continue;
    ASSERT_EQ(d4seek(d, keys.entries[k].key.c_str()), r4success) << keys.entries[k].key;
    EXPECT_EQ(d4recno(d), keys.entries[k].rec) << keys.entries[k].key;
  }
  // A key above every key: nothing after it.
  EXPECT_EQ(d4seek(d, "\x7f\x7f"), r4eof);
  EXPECT_EQ(d4recno(d), 0);
  d4close(d);
}

INSTANTIATE_TEST_SUITE_P(Pairs, FixtureTest, ::testing::ValuesIn(kPairs),
                         [](const auto& info) { return std::string(info.param.base); });

TEST_F(TableTest, NamesSeekTiesAndMisses) {
  copyFixture("NAMES");
  DATA4* d = d4open(&cb, "names");  // found whatever the case
  ASSERT_NE(d, nullptr);
  ASSERT_NE(i4open(d, "names"), nullptr);
  EXPECT_EQ(d4seek(d, "Anand Viswanathan"), r4success);
  EXPECT_EQ(d4recno(d), 2);
  EXPECT_EQ(d4seek(d, ""), r4success);  // the blank row
  EXPECT_EQ(d4recno(d), 4);
  EXPECT_EQ(d4seek(d, "Anand"), r4after);  // prefix only: no match, on the next key
  EXPECT_EQ(d4recno(d), 2);
  EXPECT_EQ(d4seek(d, "Carlsen Magnus      trailing"), r4success);  // cut to the key length
  EXPECT_EQ(d4seek(d, "Karpov Anatoly"), r4after);  // case matters
  EXPECT_EQ(d4recno(d), 3);                         // "Kasparov Garry" is next
  EXPECT_EQ(d4seek(d, "Zz"), r4after);              // lower case sorts after upper
  EXPECT_EQ(d4recno(d), 6);
  EXPECT_EQ(d4seek(d, "zz"), r4eof);
  EXPECT_EQ(d4recno(d), 0);
  EXPECT_EQ(std::string(f4str(d4field_j(d, 1))), std::string(20, ' '));
}

// Indexes whose blocks are not 1024 bytes: changed at their own block size,
// and when stale rebuilt (at 1024 bytes) and opened again through the same
// block cache, which must then hold blocks of the new size.
TEST_F(TableTest, OtherBlockSizesAreChangedAndRebuilt) {
  for (const char* base : {"BLK512", "BLK2K"}) {
    SCOPED_TRACE(base);
    copyFixture(base);
    DATA4* d = d4open(&cb, base);
    ASSERT_NE(i4open(d, base), nullptr);
    for (int i = 0; i < 400; ++i) {  // enough to split nodes of either size
      ASSERT_EQ(d4append_blank(d), 0);
      f4assign(d4field_j(d, 1), ("Added " + std::to_string(i % 50)).c_str());
      ASSERT_EQ(d4write(d, d4recno(d)), 0);
    }
    ASSERT_EQ(d4close(d), 0);
    d = d4open(&cb, base);
    ASSERT_NE(i4open(d, base), nullptr);
    EXPECT_TRUE(tt::reports().empty());
    EXPECT_TRUE(tt::sameEntries(tt::walkIndex(ks::table::tableOf(d)->mdx()), tt::expectedFromRows(d, 1)));
    // A row's key changed behind the index's back.
    d4go(d, 2);
    f4assign(d4field_j(d, 1), "Zugzwang");
    ks::table::tableOf(d)->closeIndex();
    ASSERT_EQ(d4write(d, 2), 0);
    ASSERT_EQ(d4close(d), 0);
    d = d4open(&cb, base);
    ASSERT_NE(i4open(d, base), nullptr);
    ASSERT_EQ(tt::reports().size(), 1u);
    EXPECT_EQ(tt::reports()[0].code, e4index);
    EXPECT_TRUE(tt::sameEntries(tt::walkIndex(ks::table::tableOf(d)->mdx()), tt::expectedFromRows(d, 1)));
    EXPECT_EQ(d4seek(d, "Zugzwang"), r4success);
    EXPECT_EQ(d4recno(d), 2);
    d4close(d);
    tt::reports().clear();
    d = d4open(&cb, base);
    ASSERT_NE(i4open(d, base), nullptr);
    EXPECT_TRUE(tt::reports().empty());
    d4close(d);
  }
}

TEST_F(TableTest, AutoOpenUsesProductionFlag) {
  copyFixture("NAMESRAW");
  copyFixture("NAMES");
  cb.auto_open = 1;
  DATA4* raw = d4open(&cb, "NAMESRAW");
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(d4seek(raw, "Fischer Bobby"), r4success);  // its index came with it
  EXPECT_EQ(d4recno(raw), 9);
  DATA4* plain = d4open(&cb, "NAMES");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(d4seek(plain, "Fischer Bobby"), e4parm);  // flag clear: no index opened
}

}  // namespace
