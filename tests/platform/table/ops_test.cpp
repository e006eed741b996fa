// Creating, appending, rewriting, deleting, zap and pack, with the index
// checked against the rows after every phase (reopening also runs the
// library's own structure and content check, which must stay silent).
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "helpers.h"
#include "platform/dos/dos.h"

using tt::TableTest;

namespace {

const FIELD4INFO kPlayerFields[] = {
    {"name", 'C', 20, 0}, {"rating", 'C', 4, 0}, {"rate_class", 'C', 1, 0}, {nullptr, 0, 0, 0}};
const TAG4INFO kPlayerTag[] = {{"player", "name", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};

class OpsTest : public TableTest {
 protected:
  DATA4* createPlayer(const char* name = "player") {
    DATA4* d = d4create(&cb, name, kPlayerFields, nullptr);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(cb.error_code, 0);
    EXPECT_NE(i4create(d, name, kPlayerTag), nullptr);
    return d;
  }
  DATA4* openPlayer(const char* name = "player") {
    DATA4* d = d4open(&cb, name);
    EXPECT_NE(d, nullptr);
    if (d) {
      EXPECT_NE(i4open(d, name), nullptr);
    }
    return d;
  }
  void addRow(DATA4* d, const std::string& name, const std::string& rating = "1500") {
    ASSERT_EQ(d4append_blank(d), 0);
    f4assign(d4field_j(d, 1), name.c_str());
    f4assign(d4field_j(d, 2), rating.c_str());
    ASSERT_EQ(d4write(d, d4recno(d)), 0);
  }
  // The index equals what the rows say, now and after a reopen.
  void expectIndexCurrent(DATA4*& d, const char* name = "player") {
    auto want = tt::expectedFromRows(d, 1);
    EXPECT_TRUE(tt::sameEntries(tt::walkIndex(ks::table::tableOf(d)->mdx()), want));
    EXPECT_TRUE(ks::table::tableOf(d)->mdx().exact());
    d4close(d);
    tt::reports().clear();
    d = openPlayer(name);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(tt::reports().empty()) << tt::reports()[0].what;
    EXPECT_TRUE(tt::sameEntries(tt::walkIndex(ks::table::tableOf(d)->mdx()), want));
    EXPECT_TRUE(ks::table::tableOf(d)->invariant());
  }
};

TEST_F(OpsTest, CreateWritesUpperCaseNamesAndCleanHeader) {
  dos::Date fixed{2026, 12, 20};
  dos::setToday(&fixed);
  DATA4* d = createPlayer();
  d4close(d);
  dos::setToday(nullptr);
  EXPECT_TRUE(std::filesystem::exists("PLAYER.DBF"));
  EXPECT_TRUE(std::filesystem::exists("PLAYER.MDX"));
  std::ifstream in("PLAYER.DBF", std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(b.size(), 32u + 3 * 32 + 1 + 1);
  EXPECT_EQ(b[0], 0x03);
  EXPECT_EQ(b[1], 126);
  EXPECT_EQ(b[2], 12);
  EXPECT_EQ(b[3], 20);
  EXPECT_EQ(b[8] | b[9] << 8, 129);
  EXPECT_EQ(b[10] | b[11] << 8, 26);
  EXPECT_EQ(b[28], 0);  // named index: not production
  EXPECT_EQ(b[29], 0x01);  // code page 437
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[32])), "NAME");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[64])), "RATING");
  EXPECT_EQ(b[128], 0x0D);
  EXPECT_EQ(b[129], 0x1A);
  std::ifstream mi("PLAYER.MDX", std::ios::binary);
  std::vector<unsigned char> m((std::istreambuf_iterator<char>(mi)), {});
  ASSERT_EQ(m.size(), 4096u);
  EXPECT_EQ(m[24], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&m[544 + 4])), "PLAYER");
}

// Every header this library writes is dated by the DOS layer's today: an
// append and a pack on later days date the data file again, and the index
// they change (its date of the last update), on the day the test fixes
// (never the system clock's).
TEST_F(OpsTest, HeadersTakeTheFixedToday) {
  auto header = [](const char* file, int at) {
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    return b.size() < static_cast<std::size_t>(at) + 3 ? std::vector<int>{}
                                                        : std::vector<int>{b[at], b[at + 1], b[at + 2]};
  };
  struct Day {
    dos::Date date;
    const char* step;
    bool indexDated;
  };
  const Day days[] = {
      {{1991, 2, 3}, "create", true}, {{1992, 4, 5}, "append", true}, {{1993, 6, 7}, "pack", true}};
  std::vector<int> indexDate;
  DATA4* d = nullptr;
  for (const Day& day : days) {
    SCOPED_TRACE(day.step);
    dos::setToday(&day.date);
    std::string step = day.step;
    if (step == "create") {
      d = createPlayer();
      addRow(d, "ALPHA");
    } else {
      d = openPlayer();
      ASSERT_NE(d, nullptr);
      if (step == "append") addRow(d, "BRAVO");
      if (step == "pack") {
        ASSERT_EQ(d4go(d, 1), 0);
        d4delete(d);
        ASSERT_EQ(d4pack(d), 0);
      }
    }
    d4close(d);
    dos::setToday(nullptr);
    std::vector<int> want{day.date.year - 1900, day.date.month, day.date.day};
    EXPECT_EQ(header("PLAYER.DBF", 1), want);
    if (day.indexDated) indexDate = want;
    EXPECT_EQ(header("PLAYER.MDX", 44), indexDate);
  }
}

TEST_F(OpsTest, CreateIsExclusive) {
  DATA4* d = createPlayer();
  addRow(d, "Keep Me");
  d4close(d);
  auto before = std::filesystem::file_size("PLAYER.DBF");
  EXPECT_EQ(d4create(&cb, "player", kPlayerFields, nullptr), nullptr);
  EXPECT_EQ(cb.error_code, e4create);
  EXPECT_EQ(std::filesystem::file_size("PLAYER.DBF"), before);
  d = d4open(&cb, "PLAYER");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(i4create(d, "player", kPlayerTag), nullptr);  // the index exists too
  EXPECT_EQ(cb.error_code, e4create);
  EXPECT_EQ(d4reccount(d), 1);
}

TEST_F(OpsTest, ProductionIndexIsFlaggedAndOpensWithTheTable) {
  DATA4* d = d4create(&cb, "prod", kPlayerFields, kPlayerTag);  // tags given: production index
  ASSERT_NE(d, nullptr);
  addRow(d, "Lasker");
  d4close(d);
  std::ifstream in("PROD.DBF", std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(b[28], 1);
  EXPECT_EQ(b[32 + 31], 1);  // the key field's flag
  cb.auto_open = 1;
  d = d4open(&cb, "prod");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d4seek(d, "Lasker"), r4success);
  d4close(d);
  cb.safety = 0;  // creating may now replace the table
  d = d4create(&cb, "prod", kPlayerFields, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d4reccount(d), 0);
}

TEST_F(OpsTest, OpenMissingGivesErrorAndNoReport) {
  EXPECT_EQ(d4open(&cb, "nothere"), nullptr);
  EXPECT_EQ(cb.error_code, e4open);
  DATA4* d = createPlayer();
  d4close(d);
  std::filesystem::remove("PLAYER.MDX");
  d = d4open(&cb, "player");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(i4open(d, "player"), nullptr);
  EXPECT_EQ(cb.error_code, e4open);
  EXPECT_TRUE(tt::reports().empty());
  cb.open_error = 1;
  EXPECT_EQ(d4open(&cb, "nothere"), nullptr);
  EXPECT_EQ(tt::reports().size(), 1u);
}

TEST_F(OpsTest, NullHandlesAreHarmless) {
  EXPECT_EQ(d4close(nullptr), 0);
  EXPECT_EQ(d4reccount(nullptr), 0);
  EXPECT_NE(d4go(nullptr, 1), 0);
  EXPECT_EQ(d4field_j(nullptr, 1), nullptr);
  EXPECT_STREQ(f4str(nullptr), "");
  f4assign(nullptr, "x");
  d4delete(nullptr);
  EXPECT_NE(d4seek(nullptr, "x"), 0);
  EXPECT_EQ(i4open(nullptr, "x"), nullptr);
  EXPECT_NE(i4reindex(nullptr), 0);
}

TEST_F(OpsTest, GoOutsideRangeBlanksAndWritesNothing) {
  DATA4* d = createPlayer();
  EXPECT_EQ(d4go(d, 0), e4parm);  // empty table
  EXPECT_EQ(d4recno(d), 0);
  addRow(d, "Alpha");
  ASSERT_EQ(d4go(d, 1), 0);
  EXPECT_EQ(d4go(d, 2), e4parm);
  EXPECT_EQ(d4recno(d), 0);
  EXPECT_EQ(std::string(f4str(d4field_j(d, 1))), std::string(20, ' '));
  f4assign(d4field_j(d, 1), "Beta");
  EXPECT_EQ(d4write(d, 0), e4parm);
  EXPECT_EQ(d4write(d, 2), e4parm);
  EXPECT_EQ(d4reccount(d), 1);
  EXPECT_EQ(d4field_j(d, 0), nullptr);
  EXPECT_EQ(d4field_j(d, 4), nullptr);
  expectIndexCurrent(d);
}

TEST_F(OpsTest, FieldsArePaddedCutAndTerminated) {
  DATA4* d = createPlayer();
  addRow(d, "A name much longer than twenty", "12");
  ASSERT_EQ(d4go(d, 1), 0);
  EXPECT_EQ(std::string(f4str(d4field_j(d, 1))), "A name much longer t");
  EXPECT_EQ(std::string(f4str(d4field_j(d, 2))), "12  ");
  EXPECT_EQ(f4len(d4field_j(d, 2)), 4);
  EXPECT_EQ(d4seek(d, "A name much longer than twenty"), r4success);
}

TEST_F(OpsTest, AppendWriteDeleteKeepIndexCurrent) {
  DATA4* d = createPlayer();
  const char* names[] = {"Carlsen", "Anand", "Carlsen", "", "Zz", "Anand", "Botvinnik"};
  for (const char* n : names) addRow(d, n);
  EXPECT_EQ(d4reccount(d), 7);
  expectIndexCurrent(d);
  // Ties come back in record order.
  EXPECT_EQ(d4seek(d, "Carlsen"), r4success);
  EXPECT_EQ(d4recno(d), 1);
  EXPECT_EQ(d4seek(d, "Anand"), r4success);
  EXPECT_EQ(d4recno(d), 2);
  // Rewrite a key: the index follows; a write of the same key changes nothing.
  d4go(d, 2);
  f4assign(d4field_j(d, 1), "Tal");
  ASSERT_EQ(d4write(d, 2), 0);
  EXPECT_EQ(d4seek(d, "Anand"), r4success);
  EXPECT_EQ(d4recno(d), 6);
  d4go(d, 6);
  f4assign(d4field_j(d, 2), "2000");
  ASSERT_EQ(d4write(d, 6), 0);
  // Writing the buffer to another row (as the program may) moves that row's key.
  f4assign(d4field_j(d, 1), "Morphy");
  ASSERT_EQ(d4write(d, 3), 0);
  EXPECT_EQ(d4seek(d, "Carlsen"), r4success);
  EXPECT_EQ(d4recno(d), 1);
  // Delete keeps the key.
  d4go(d, 5);
  d4delete(d);
  EXPECT_EQ(d4deleted(d), 1);
  EXPECT_EQ(d4seek(d, "Zz"), r4success);
  EXPECT_EQ(d4recno(d), 5);
  EXPECT_EQ(d4deleted(d), 1);
  expectIndexCurrent(d);
}

TEST_F(OpsTest, ZapRenumbersAndKeepsIndexCurrent) {
  DATA4* d = createPlayer();
  for (int i = 1; i <= 10; ++i) addRow(d, "P" + std::to_string(i), std::to_string(i));
  ASSERT_EQ(d4zap(d, 3, 5), 0);
  EXPECT_EQ(d4reccount(d), 7);
  d4go(d, 3);
  EXPECT_EQ(std::string(f4str(d4field_j(d, 2))), "6   ");
  EXPECT_EQ(d4seek(d, "P10"), r4success);
  EXPECT_EQ(d4recno(d), 7);
  EXPECT_EQ(d4seek(d, "P4"), r4after);
  expectIndexCurrent(d);
  ASSERT_EQ(d4zap(d, 7, 7), 0);  // the last row
  ASSERT_EQ(d4zap(d, 1, 1), 0);  // the first
  EXPECT_EQ(d4reccount(d), 5);
  EXPECT_NE(d4zap(d, 6, 9), 0);  // nothing there
  ASSERT_EQ(d4zap(d, 1, 5), 0);  // everything
  EXPECT_EQ(d4reccount(d), 0);
  EXPECT_EQ(d4seek(d, "P2"), r4eof);
  addRow(d, "Fresh");
  expectIndexCurrent(d);
  // The data file ends with the EOF byte right after the last record.
  d4close(d);
  EXPECT_EQ(std::filesystem::file_size("PLAYER.DBF"), 129u + 26u + 1u);
  d = nullptr;
}

// A zap leaves the rows before the gap alone (neither read nor written) and
// the index byte for byte the one a pack of the same rows marked deleted
// leaves, on a key with many equal values too, in trees of one leaf and of
// several levels, with the row removed first, in the middle, last and
// alone.
TEST_F(OpsTest, ZapLeavesTheIndexABuildWrites) {
  const TAG4INFO byRating[] = {{"rating", "rating", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  struct Case {
    const TAG4INFO* tag;
    long rows, first, last;
  };
  const Case cases[] = {{kPlayerTag, 1, 1, 1},       {kPlayerTag, 5, 1, 1},        {kPlayerTag, 5, 3, 3},
                        {kPlayerTag, 5, 5, 5},       {kPlayerTag, 3000, 1500, 1500}, {byRating, 3000, 1, 1},
                        {byRating, 3000, 1777, 1777}, {byRating, 3000, 3000, 3000}, {byRating, 3000, 10, 2500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag[0].name) + " " + std::to_string(c.rows) + " rows, zap " +
                 std::to_string(c.first) + ".." + std::to_string(c.last));
    for (const char* dir : {"zapped", "packed"}) {
      std::filesystem::remove_all(dir);
      std::filesystem::create_directory(dir);
      std::string name = std::string(dir) + "/player";
      DATA4* d = d4create(&cb, name.c_str(), kPlayerFields, nullptr);
      ASSERT_NE(d, nullptr);
      ASSERT_NE(i4create(d, name.c_str(), c.tag), nullptr);
      for (long i = 1; i <= c.rows; ++i)
        addRow(d, "P" + std::to_string(i * 7919 % (c.rows + 13)), std::to_string(1400 + i % 3));
      ASSERT_EQ(d4close(d), 0);
      d = d4open(&cb, name.c_str());
      ASSERT_NE(d, nullptr);
      ASSERT_NE(i4open(d, name.c_str()), nullptr);
      if (std::strcmp(dir, "zapped") == 0) {
        ASSERT_EQ(d4zap(d, c.first, c.last), 0);
      } else {
        for (long r = c.first; r <= c.last; ++r) {
          ASSERT_EQ(d4go(d, r), 0);
          d4delete(d);
        }
        ASSERT_EQ(d4pack(d), 0);
      }
      EXPECT_EQ(d4reccount(d), c.rows - (c.last - c.first + 1));
      EXPECT_TRUE(ks::table::tableOf(d)->mdx().exact());
      EXPECT_TRUE(tt::sameEntries(tt::walkIndex(ks::table::tableOf(d)->mdx()),
                                  tt::expectedFromRows(d, std::strcmp(c.tag[0].expression, "name") ? 2 : 1)));
      ASSERT_EQ(d4close(d), 0);
    }
    EXPECT_EQ(tt::fileText("zapped/PLAYER.DBF"), tt::fileText("packed/PLAYER.DBF"));
    EXPECT_EQ(tt::fileText("zapped/PLAYER.MDX"), tt::fileText("packed/PLAYER.MDX"));
    tt::reports().clear();
    DATA4* d = d4open(&cb, "zapped/player");
    ASSERT_NE(d, nullptr);
    EXPECT_NE(i4open(d, "zapped/player"), nullptr);
    EXPECT_TRUE(tt::reports().empty()) << tt::reports()[0].what;
    d4close(d);
  }
}

// Pack and zap keep the language byte a file has (the door's files keep
// whatever it wrote).
TEST_F(OpsTest, RewritesKeepTheLanguageByte) {
  for (unsigned char lang : {0x00, 0x1B, 0x57}) {
    SCOPED_TRACE(static_cast<int>(lang));
    std::filesystem::remove("NAMES.DBF");
    std::filesystem::remove("NAMES.MDX");
    copyFixture("NAMES");
    {
      std::fstream f("NAMES.DBF", std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(29);
      f.put(static_cast<char>(lang));
    }
    DATA4* d = d4open(&cb, "NAMES");
    ASSERT_NE(i4open(d, "NAMES"), nullptr);
    ASSERT_EQ(d4pack(d), 0);
    ASSERT_EQ(d4zap(d, 1, 1), 0);
    d4close(d);
    std::ifstream in("NAMES.DBF", std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(b.size(), 29u);
    EXPECT_EQ(b[29], lang);
  }
}

TEST_F(OpsTest, PackRemovesDeletedRows) {
  DATA4* d = createPlayer();
  for (int i = 1; i <= 30; ++i) addRow(d, "N" + std::to_string(i % 7), std::to_string(i));
  for (int r = 1; r <= 30; r += 3) {
    d4go(d, r);
    d4delete(d);
  }
  ASSERT_EQ(d4pack(d), 0);
  EXPECT_EQ(d4reccount(d), 20);
  for (long r = 1; r <= 20; ++r) {
    d4go(d, r);
    EXPECT_EQ(d4deleted(d), 0);
    int orig = std::atoi(f4str(d4field_j(d, 2)));
    EXPECT_NE(orig % 3, 1);
  }
  expectIndexCurrent(d);
  EXPECT_FALSE(std::filesystem::exists("PLAYER.DB$"));
  EXPECT_FALSE(std::filesystem::exists("PLAYER.MD$"));
}

// A long random run against a simple model: many appends, key rewrites
// (many duplicates), deletes, zaps and packs, growing a tree of several
// levels and shrinking it again.
TEST_F(OpsTest, RandomRunMatchesModel) {
  DATA4* d = createPlayer();
  std::mt19937 rng(12345);
  auto name = [&] { return "K" + std::to_string(rng() % 800); };
  for (int i = 0; i < 6000; ++i) addRow(d, name());
  for (int i = 0; i < 3000; ++i) {
    long r = 1 + static_cast<long>(rng() % static_cast<unsigned>(d4reccount(d)));
    d4go(d, r);
    f4assign(d4field_j(d, 1), (rng() % 10 == 0) ? "" : name().c_str());
    ASSERT_EQ(d4write(d, r), 0);
  }
  expectIndexCurrent(d);
  // A seek of a duplicated key gives the lowest record number.
  auto want = tt::expectedFromRows(d, 1);
  for (std::size_t k = 0; k < want.size(); k += 97) {
    std::size_t first = k;
    while (first > 0 && want[first - 1].key == want[k].key) --first;
    ASSERT_EQ(d4seek(d, want[k].key.c_str()), r4success);
    ASSERT_EQ(d4recno(d), want[first].rec);
  }
  // Remove most keys by rewriting them to a few values: leaves empty out.
  for (long r = 1; r <= d4reccount(d); ++r) {
    d4go(d, r);
    f4assign(d4field_j(d, 1), r % 2 ? "ZZZ" : "AAA");
    ASSERT_EQ(d4write(d, r), 0);
  }
  expectIndexCurrent(d);
  ASSERT_EQ(d4zap(d, 100, 5900), 0);
  for (long r = 1; r <= d4reccount(d); r += 2) {
    d4go(d, r);
    d4delete(d);
  }
  ASSERT_EQ(d4pack(d), 0);
  EXPECT_EQ(d4reccount(d), 99);
  expectIndexCurrent(d);
}

// The widest key: 3 keys per node, so a few thousand rows make a tree of
// many levels, and rewrites split, empty and collapse nodes at every level.
TEST_F(OpsTest, WideKeysMakeDeepTreesThatStayExact) {
  const FIELD4INFO wide[] = {{"key", 'C', 254, 0}, {"n", 'C', 6, 0}, {nullptr, 0, 0, 0}};
  const TAG4INFO tag[] = {{"wide", "key", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  DATA4* d = d4create(&cb, "wide", wide, nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(i4create(d, "wide", tag), nullptr);
  std::mt19937 rng(99);
  auto key = [&] { return std::string(rng() % 3 ? "k" : "K") + std::to_string(rng() % 300); };
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(d4append_blank(d), 0);
    f4assign(d4field_j(d, 1), key().c_str());
    ASSERT_EQ(d4write(d, d4recno(d)), 0);
  }
  for (int i = 0; i < 4000; ++i) {
    long r = 1 + static_cast<long>(rng() % 3000);
    d4go(d, r);
    f4assign(d4field_j(d, 1), i % 3 ? key().c_str() : "k1");
    ASSERT_EQ(d4write(d, r), 0);
  }
  auto check = [&] {
    auto want = tt::expectedFromRows(d, 1);
    ASSERT_TRUE(tt::sameEntries(tt::walkIndex(ks::table::tableOf(d)->mdx()), want));
    ASSERT_TRUE(ks::table::tableOf(d)->mdx().exact());
    for (std::size_t k = 0; k < want.size(); k += 13) {
      std::size_t first = k;
      while (first > 0 && want[first - 1].key == want[k].key) --first;
      ASSERT_EQ(d4seek(d, want[k].key.c_str()), r4success);
      ASSERT_EQ(d4recno(d), want[first].rec);
    }
    d4close(d);
    tt::reports().clear();
    d = d4open(&cb, "wide");
    ASSERT_NE(i4open(d, "wide"), nullptr);
    ASSERT_TRUE(tt::reports().empty()) << tt::reports()[0].what;
  };
  check();
  // Empty the tree by rewriting every key to one value, then spread again.
  for (long r = 1; r <= 3000; ++r) {
    d4go(d, r);
    f4assign(d4field_j(d, 1), "same");
    ASSERT_EQ(d4write(d, r), 0);
  }
  check();
  for (long r = 3000; r >= 1; --r) {
    d4go(d, r);
    f4assign(d4field_j(d, 1), key().c_str());
    ASSERT_EQ(d4write(d, r), 0);
  }
  check();
}

TEST_F(OpsTest, ReindexRebuildsAndMissingIndexIsRecreated) {
  DATA4* d = createPlayer();
  for (int i = 0; i < 500; ++i) addRow(d, "R" + std::to_string((i * 37) % 101));
  INDEX4* i = i4open(d, "player");
  ASSERT_NE(i, nullptr);
  ASSERT_EQ(i4reindex(i), 0);
  expectIndexCurrent(d);
  d4close(d);
  // The program's open routine: a missing index is created and rebuilt.
  std::filesystem::remove("PLAYER.MDX");
  d = d4open(&cb, "player");
  ASSERT_EQ(i4open(d, "player"), nullptr);
  INDEX4* ni = i4create(d, "player", kPlayerTag);
  ASSERT_NE(ni, nullptr);
  ASSERT_EQ(i4reindex(ni), 0);
  EXPECT_TRUE(tt::reports().empty());
  expectIndexCurrent(d);
}

TEST_F(OpsTest, CaseInsensitiveLookupAndPaths) {
  std::filesystem::create_directory("Area1");
  DATA4* d = createPlayer("area1\\pstats");  // a DOS path to an existing directory
  ASSERT_NE(d, nullptr);
  addRow(d, "X");
  d4close(d);
  EXPECT_TRUE(std::filesystem::exists("Area1/PSTATS.DBF"));
  EXPECT_TRUE(std::filesystem::exists("Area1/PSTATS.MDX"));
  std::filesystem::rename("Area1/PSTATS.DBF", "Area1/pstats.dbf");
  d = d4open(&cb, "AREA1/PSTATS");
  ASSERT_NE(d, nullptr);
  EXPECT_NE(i4open(d, "area1/pstats"), nullptr);
  EXPECT_EQ(d4seek(d, "X"), r4success);
}

}  // namespace
