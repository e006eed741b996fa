// The bytes of an index that a dBASE IV writer fills besides its tree (the
// language driver, the tag's size, change counter, "has keys", first and
// last leaf, date, single-field mark), set against the files Xbase64 wrote
// for the same rows: each is what the independent writer's files show it
// to mean, a new index here fills it so, and a rebuild keeps what another
// writer put where it cannot be worked out from the tree.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "helpers.h"
#include "platform/dos/dos.h"
#include "platform/table/format.h"

using tt::TableTest;

namespace {

using ks::table::get16;
using ks::table::get32;

std::vector<std::uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// What an index file holds in those bytes, and what its tree is.
struct Book {
  int language = -1, tagLanguage = -1, counter = -1, hasKeys = -1, oneField = -1, production = -1;
  std::uint32_t size = 0, firstLeaf = 0, lastLeaf = 0;
  std::vector<int> date;
  // The tree, walked: its blocks' pages, its leaves at both ends, its keys.
  std::uint32_t treePages = 0, leftmost = 0, rightmost = 0;
  long entries = 0;
};

Book Read(const std::string& path) {
  std::vector<std::uint8_t> b = Bytes(path);
  Book k;
  if (b.size() < 4096) return k;
  const std::uint8_t* h = b.data();
  std::uint32_t tagPage = get32(h + ks::table::kTagTableAt);
  int blockPages = get16(h + ks::table::kMdxOffBlockPages);
  if ((tagPage + 2u) * 512 > b.size()) return k;
  const std::uint8_t* t = h + tagPage * 512;
  k.language = h[ks::table::kMdxOffLanguage];
  k.production = h[ks::table::kMdxOffProduction];
  k.tagLanguage = t[ks::table::kTagOffLanguage];
  k.counter = t[ks::table::kTagOffCounter];
  k.hasKeys = t[ks::table::kTagOffHasKeys];
  k.oneField = t[ks::table::kTagOffOneField];
  k.size = get32(t + ks::table::kTagOffPages);
  k.firstLeaf = get32(t + ks::table::kTagOffFirstLeaf);
  k.lastLeaf = get32(t + ks::table::kTagOffLastLeaf);
  k.date = {t[ks::table::kTagOffDate], t[ks::table::kTagOffDate + 1], t[ks::table::kTagOffDate + 2]};
  int itemLen = get16(t + ks::table::kTagOffItemLen);
  std::vector<std::uint32_t> leaves;
  // Depth first, children in key order; a node with a tail is interior.
  std::vector<std::uint32_t> stack{get32(t + ks::table::kTagOffRoot)};
  while (!stack.empty() && k.treePages < b.size() / 512) {
    std::uint32_t page = stack.back();
    stack.pop_back();
    if ((page + static_cast<std::uint32_t>(blockPages)) * 512 > b.size()) return k;
    const std::uint8_t* n = h + page * 512;
    std::uint32_t count = get32(n);
    std::uint32_t tail = get32(n + 8 + count * static_cast<std::uint32_t>(itemLen));
    k.treePages += static_cast<std::uint32_t>(blockPages);
    if (tail == 0) {
      leaves.push_back(page);
      k.entries += count;
      continue;
    }
    stack.push_back(tail);
    for (std::uint32_t i = count; i-- > 0;) stack.push_back(get32(n + 8 + i * static_cast<std::uint32_t>(itemLen)));
  }
  if (!leaves.empty()) {
    k.leftmost = leaves.front();
    k.rightmost = leaves.back();
  }
  return k;
}

// The rules the independent writer's files follow, whoever wrote the file.
void ExpectTheWritersRules(const Book& k, int dbfLanguage, const std::vector<int>& date, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(k.language, dbfLanguage);     // header 31: the table's language driver
  EXPECT_EQ(k.tagLanguage, dbfLanguage);  // tag header 11: the same
  EXPECT_EQ(k.size, k.treePages);         // 4: the pages of the tree's blocks
  EXPECT_EQ(k.hasKeys, k.entries > 0 ? 1 : 0);
  EXPECT_EQ(k.firstLeaf, k.leftmost);
  EXPECT_EQ(k.lastLeaf, k.rightmost);
  EXPECT_EQ(k.date, date);
  EXPECT_EQ(k.oneField, 1);
  EXPECT_EQ(k.production, 0);
}

const std::vector<int> kXbaseDay = {126, 12, 20};  // the day Xbase64 wrote the fixtures

struct Pair {
  const char* base;
  const char* field;
  int counter;  // Xbase64's change counter: one per key it added or moved
};
const Pair kPairs[] = {{"EMPTY", "NAME", 1},       {"NAMES", "NAME", 16},   {"AREAS", "AREA_ID", 151},
                       {"CODES", "STATUS", 113},  {"GAMES9", "GAME_KEY", 233}, {"BIG", "NAME", 161}};

class IndexBytesTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    dos::Date d{2026, 12, 20};
    dos::setToday(&d);
  }
  void TearDown() override {
    dos::setToday(nullptr);
    TableTest::TearDown();
  }
};

// For the rows of each pair, an index made here fills the bytes as the
// rules the independent writer's own file follows; the one-leaf files are
// Xbase64's byte for byte, but for the counter of the changes it made.
TEST_F(IndexBytesTest, ANewIndexFillsThemAsTheIndependentWriterDoes) {
  for (const Pair& p : kPairs) {
    SCOPED_TRACE(p.base);
    std::string theirs = std::string(KS_TABLE_FIXTURES) + "/" + p.base + ".MDX";
    std::filesystem::copy_file(std::string(KS_TABLE_FIXTURES) + "/" + p.base + ".DBF", std::string(p.base) + ".DBF");
    std::filesystem::permissions(std::string(p.base) + ".DBF", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    int language = Bytes(std::string(p.base) + ".DBF").at(ks::table::kOffLanguage);
    ASSERT_EQ(language, 0x1B);
    Book x = Read(theirs);
    ExpectTheWritersRules(x, language, kXbaseDay, "Xbase64's");
    EXPECT_EQ(x.counter, p.counter);

    DATA4* d = d4open(&cb, p.base);
    ASSERT_NE(d, nullptr);
    const TAG4INFO tag[] = {{p.field, p.field, "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
    ASSERT_NE(i4create(d, p.base, tag), nullptr) << cb.error_code;
    ASSERT_EQ(d4close(d), 0);
    Book ours = Read(std::string(p.base) + ".MDX");
    ExpectTheWritersRules(ours, language, kXbaseDay, "ours");
    EXPECT_EQ(ours.counter, 1);
    EXPECT_EQ(ours.entries, x.entries);

    if (x.treePages == 2) {  // one leaf: the same tree, so the same file
      std::vector<std::uint8_t> a = Bytes(theirs), b = Bytes(std::string(p.base) + ".MDX");
      ASSERT_EQ(a.size(), b.size());
      a[4 * 512 + ks::table::kTagOffCounter] = b[4 * 512 + ks::table::kTagOffCounter] = 0;
      EXPECT_TRUE(a == b);
    }
  }
}

// A file another writer made, rebuilt here in each way the library rebuilds
// an index: its language bytes and its date stay, its counter goes one up,
// and the bytes the tree gives follow the new tree; the production flags
// stay clear.
TEST_F(IndexBytesTest, ARebuildKeepsTheOtherWritersBytes) {
  const char* const ways[] = {"reindex", "pack", "out of step", "replace rows"};
  for (const char* base : {"NAMES", "PACKED"}) {
    for (const char* way : ways) {
      SCOPED_TRACE(std::string(base) + ", " + way);
      copyFixture(base);
      Book before = Read(std::string(base) + ".MDX");
      dos::Date later{2031, 1, 2};
      dos::setToday(&later);
      DATA4* d = d4open(&cb, base);
      ASSERT_NE(d, nullptr);
      std::string w = way;
      if (w == "out of step") {
        // A key changed behind the index: the next open rebuilds it.
        ASSERT_EQ(d4go(d, 2), 0);
        f4assign(d4field_j(d, 1), "Zugzwang");
        ASSERT_EQ(d4write(d, 2), 0);
        ASSERT_EQ(d4close(d), 0);
        d = d4open(&cb, base);
      }
      INDEX4* ix = i4open(d, base);
      ASSERT_NE(ix, nullptr);
      if (w == "reindex") {
        ASSERT_EQ(i4reindex(ix), 0);
      }
      if (w == "pack") {
        ASSERT_EQ(d4go(d, 1), 0);
        d4delete(d);
        ASSERT_EQ(d4pack(d), 0);
      }
      if (w == "replace rows") {
        std::vector<char> rows(static_cast<std::size_t>(d4record_width(d)) * 3);
        ASSERT_EQ(d4scan(d, [&](long rec, const char* row) {
                    if (rec <= 3) std::copy(row, row + d4record_width(d), rows.begin() + (rec - 1) * d4record_width(d));
                    return 0;
                  }),
                  0);
        ASSERT_EQ(d4replace_rows(d, rows.data(), 3), 0);
      }
      ASSERT_EQ(d4close(d), 0);
      dos::setToday(nullptr);
      Book after = Read(std::string(base) + ".MDX");
      ExpectTheWritersRules(after, 0x1B, kXbaseDay, "rebuilt");
      EXPECT_EQ(after.counter, before.counter + 1);
      std::filesystem::remove(std::string(base) + ".DBF");
      std::filesystem::remove(std::string(base) + ".MDX");
      for (const auto& e : std::filesystem::directory_iterator("."))
        std::filesystem::remove_all(e.path());  // kept files (.BAD)
      tt::reports().clear();
    }
  }
}

// Changes keep the bytes current in another writer's file: the first key
// sets "has keys", splits move the leaves at the ends and the size, and
// every write of a change counts one; a write that leaves the keys alone
// does not.
TEST_F(IndexBytesTest, ChangesKeepThemCurrent) {
  copyFixture("EMPTY");
  DATA4* d = d4open(&cb, "EMPTY");
  ASSERT_NE(d, nullptr);
  ASSERT_NE(i4open(d, "EMPTY"), nullptr);
  auto add = [&](const std::string& name) {
    ASSERT_EQ(d4append_blank(d), 0);
    f4assign(d4field_j(d, 1), name.c_str());
    ASSERT_EQ(d4write(d, d4recno(d)), 0);
  };
  add("Tal Mikhail");
  ASSERT_EQ(d4flush(d), 0);
  Book one = Read("EMPTY.MDX");
  ExpectTheWritersRules(one, 0x1B, kXbaseDay, "one key");
  EXPECT_EQ(one.hasKeys, 1);
  EXPECT_EQ(one.counter, 2);

  for (int i = 0; i < 300; ++i) add("Player " + std::to_string((i * 7919) % 1000));
  ASSERT_EQ(d4flush(d), 0);
  Book many = Read("EMPTY.MDX");
  ExpectTheWritersRules(many, 0x1B, kXbaseDay, "split");
  EXPECT_GT(many.treePages, 6u);
  EXPECT_EQ(many.counter, 3);

  ASSERT_EQ(d4go(d, 5), 0);
  f4assign(d4field_j(d, 2), "2700");  // not the key
  ASSERT_EQ(d4write(d, 5), 0);
  ASSERT_EQ(d4flush(d), 0);
  EXPECT_EQ(Read("EMPTY.MDX").counter, 3);

  ASSERT_EQ(d4zap(d, 1, d4reccount(d)), 0);
  ASSERT_EQ(d4close(d), 0);
  Book none = Read("EMPTY.MDX");
  ExpectTheWritersRules(none, 0x1B, kXbaseDay, "zapped");
  EXPECT_EQ(none.hasKeys, 0);
  EXPECT_EQ(none.counter, 4);
}

}  // namespace
