// The data file's record cache on its own: what a flush is handed to write
// (runs of changed rows over small gaps, each changed row with the row as
// it was on disk before), the tail's numbers when another program's rows
// come before it, and reads of a file cut short.
#include <string>
#include <utility>
#include <vector>

#include "helpers.h"
#include "platform/table/dbf_cache.h"

using tt::TableTest;

namespace {

constexpr int kHead = 8;
constexpr int kRow = 4;

// A file of kHead header bytes and rows "r01 ", "r02 ", ...
class RecordCacheTest : public TableTest {
 protected:
  void makeFile(int rows) {
    ASSERT_FALSE(f.create("ROWS.DBF"));
    std::string bytes(kHead, 'H');
    for (int r = 1; r <= rows; ++r) bytes += row(r);
    ASSERT_FALSE(f.write(bytes.data(), bytes.size(), 0));
  }
  static std::string row(int r) {
    std::string s = "r" + std::to_string(100 + r).substr(1) + " ";
    return s;
  }
  std::vector<std::pair<long, long>> runs(ks::table::RecordCache& c, long gap) {
    std::vector<std::pair<long, long>> out;
    c.forEachChangedRun(gap, [&](long first, long count) {
      out.emplace_back(first, count);
      return 0;
    });
    return out;
  }
  ks::table::io::File f;
};

TEST_F(RecordCacheTest, ChangedRowsGoOutInRunsOverSmallGapsWithTheRowsTheyChanged) {
  makeFile(10);
  struct Case {
    const char* what;
    long gap;
    bool readFirst;  // the rows were read forward first: clean copies at hand
    std::vector<std::pair<long, long>> want;
  };
  const Case cases[] = {
      {"joined over a gap of one", 1, true, {{2, 3}, {9, 1}}},
      {"no gap allowed", 0, true, {{2, 1}, {4, 1}, {9, 1}}},
      {"a wide gap", 5, true, {{2, 8}}},
      {"a wide gap, nothing read before", 5, false, {{2, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ks::table::RecordCache cache;
    cache.attach(&f, kHead, kRow, 10);
    char buf[kRow];
    for (long r = 1; c.readFirst && r <= 10; ++r) ASSERT_EQ(cache.read(r, buf), ks::table::RecordCache::kRead);
    for (long r : {9L, 2L, 4L}) cache.put(r, ("X" + row(static_cast<int>(r)).substr(1)).c_str());
    cache.put(4, "Y04 ");  // changed twice: the row before the first change is its original
    EXPECT_EQ(runs(cache, c.gap), c.want);
    for (long r : {2L, 4L, 9L}) {
      ASSERT_NE(cache.original(r), nullptr);
      EXPECT_EQ(std::string(cache.original(r), kRow), row(static_cast<int>(r)));
    }
    EXPECT_EQ(std::string(cache.changedCopy(4), kRow), "Y04 ");
    EXPECT_EQ(cache.original(3), nullptr);
    ASSERT_EQ(cache.read(3, buf), ks::table::RecordCache::kRead);
    EXPECT_EQ(std::string(buf, kRow), "r03 ");  // the clean copy stayed clean
  }
}

TEST_F(RecordCacheTest, TheTailFollowsRowsAppendedOnDisk) {
  makeFile(3);
  ks::table::RecordCache cache;
  cache.attach(&f, kHead, kRow, 2);  // row 3 is another program's, not yet counted
  cache.append("T01 ");
  cache.append("T02 ");
  char buf[kRow];
  ASSERT_EQ(cache.read(3, buf), ks::table::RecordCache::kRead);
  EXPECT_EQ(std::string(buf, kRow), "T01 ");
  cache.followAppended(1);
  cache.dropReadCopies();
  EXPECT_EQ(cache.tailRows(), 2);
  ASSERT_EQ(cache.read(3, buf), ks::table::RecordCache::kRead);
  EXPECT_EQ(std::string(buf, kRow), "r03 ");
  ASSERT_EQ(cache.read(5, buf), ks::table::RecordCache::kRead);
  EXPECT_EQ(std::string(buf, kRow), "T02 ");
  std::string tail;
  cache.withTail('\x1A', [&](const char* b, std::size_t n) {
    tail.assign(b, n);
    return 0;
  });
  EXPECT_EQ(tail, "T01 T02 \x1A");
  EXPECT_EQ(cache.bytes(), 8u);
}

// A file shorter than the rows it is said to hold: forward reads, reads
// out of order (by pages) and the rows a cut page still holds.
TEST_F(RecordCacheTest, ReadsOfAFileCutShort) {
  makeFile(4);
  ks::table::RecordCache cache;
  cache.attach(&f, kHead, kRow, 6);
  char buf[kRow];
  EXPECT_EQ(cache.read(1, buf), ks::table::RecordCache::kRead);  // by its page: rows 1..4 of 6
  EXPECT_EQ(cache.read(2, buf), ks::table::RecordCache::kCut);   // forward: the window wants 2..6
  EXPECT_EQ(cache.read(5, buf), ks::table::RecordCache::kCut);   // past what the page holds
  ASSERT_EQ(cache.read(4, buf), ks::table::RecordCache::kRead);
  EXPECT_EQ(std::string(buf, kRow), "r04 ");
}

}  // namespace
