// Damaged and stale files, failed writes, a full disk, and crashes in the
// middle of a pack or of appends (a child process killed at a chosen
// file operation): the rows are never lost or half-written, a damaged data
// file is reported and left alone, a damaged or stale index is rebuilt.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "helpers.h"

using tt::TableTest;

namespace {

std::vector<unsigned char> readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), {});
}
void writeFile(const std::string& p, const std::vector<unsigned char>& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
void poke(const std::string& p, std::size_t at, std::vector<unsigned char> bytes) {
  auto b = readFile(p);
  for (std::size_t i = 0; i < bytes.size(); ++i) b[at + i] = bytes[i];
  writeFile(p, b);
}

const FIELD4INFO kFields[] = {{"name", 'C', 20, 0}, {"rating", 'C', 4, 0}, {nullptr, 0, 0, 0}};
const TAG4INFO kTag[] = {{"player", "name", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};

class DamageTest : public TableTest {
 protected:
  // The index matches the rows exactly.
  void expectIndexMatchesRows(DATA4* d) {
    auto want = tt::expectedFromRows(d, 1);
    EXPECT_TRUE(tt::sameEntries(tt::walkIndex(ks::table::tableOf(d)->mdx()), want));
  }
  void makeTable(const char* name, int rows) {
    DATA4* d = d4create(&cb, name, kFields, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(i4create(d, name, kTag), nullptr);
    for (int i = 0; i < rows; ++i) {
      ASSERT_EQ(d4append_blank(d), 0);
      f4assign(d4field_j(d, 1), ("Row " + std::to_string((i * 7) % (rows / 3 + 1))).c_str());
      f4assign(d4field_j(d, 2), std::to_string(i + 1).c_str());
      ASSERT_EQ(d4write(d, d4recno(d)), 0);
      if (i % 5 == 0) d4delete(d);
    }
    d4close(d);
  }
};

// Damaged data files: reported once through the hook, not opened, unchanged.
TEST_F(DamageTest, DamagedDataFileIsReportedAndLeftAlone) {
  struct Case {
    const char* what;
    void (*damage)(const std::string&);
    int code;
  };
  const Case cases[] = {
      {"count above the records", [](const std::string& p) { poke(p, 4, {13, 0, 0, 0}); }, e4data},
      {"huge count", [](const std::string& p) { poke(p, 4, {0xff, 0xff, 0xff, 0x7f}); }, e4data},
      {"truncated record",
       [](const std::string& p) {
         auto b = readFile(p);
         b.resize(129 + 26 * 11 + 7);
         writeFile(p, b);
       },
       e4data},
      {"record length off", [](const std::string& p) { poke(p, 10, {27, 0}); }, e4data},
      {"header length past the file", [](const std::string& p) { poke(p, 8, {0xff, 0xff}); }, e4data},
      {"no header terminator", [](const std::string& p) { poke(p, 128, {'X'}); }, e4data},
      {"zero width field", [](const std::string& p) { poke(p, 32 + 16, {0}); }, e4data},
      {"not a dBASE file", [](const std::string& p) { writeFile(p, {'h', 'e', 'l', 'l', 'o'}); }, e4format},
      {"unknown version", [](const std::string& p) { poke(p, 0, {0x30}); }, e4format},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("NAMES.DBF");
    std::filesystem::remove("NAMES.MDX");
    copyFixture("NAMES");
    c.damage("NAMES.DBF");
    auto before = readFile("NAMES.DBF");
    tt::reports().clear();
    EXPECT_EQ(d4open(&cb, "NAMES"), nullptr);
    EXPECT_EQ(cb.error_code, c.code);
    ASSERT_EQ(tt::reports().size(), 1u);
    EXPECT_EQ(tt::reports()[0].code, c.code);
    // The program's open routine then tries to create: that fails too and
    // the file stays as it was.
    EXPECT_EQ(d4create(&cb, "NAMES", kFields, nullptr), nullptr);
    EXPECT_EQ(readFile("NAMES.DBF"), before);
  }
}

// A file cut short while open: the read fails, the table refuses changes.
TEST_F(DamageTest, FileCutWhileOpenFailsTheTable) {
  copyFixture("NAMES");
  DATA4* d = d4open(&cb, "NAMES");
  ASSERT_NE(d, nullptr);
  std::filesystem::resize_file("NAMES.DBF", 129 + 26 * 5);
  EXPECT_EQ(d4go(d, 12), e4data);
  EXPECT_EQ(d4recno(d), 0);
  EXPECT_EQ(tt::reports().size(), 1u);
  auto size = std::filesystem::file_size("NAMES.DBF");
  EXPECT_EQ(d4append_blank(d), e4data);
  EXPECT_EQ(d4write(d, 1), e4data);
  EXPECT_EQ(std::filesystem::file_size("NAMES.DBF"), size);
  EXPECT_EQ(d4go(d, 2), 0);  // reading what is there still works
}

// Damaged or stale indexes are reported and rebuilt from the rows.
TEST_F(DamageTest, DamagedIndexIsRebuilt) {
  struct Case {
    const char* what;
    std::size_t at;
    std::vector<unsigned char> bytes;
  };
  // BIG.MDX: root page 98, first leaf page 6; tag header at page 4.
  const Case cases[] = {
      {"node count above capacity", 6 * 512, {200, 0, 0, 0}},
      {"child pointer outside the file", 98 * 512 + 8, {0xff, 0xff, 0, 0}},
      {"child pointing at the root (a loop)", 98 * 512 + 8, {98, 0, 0, 0}},
      {"keys out of order", 6 * 512 + 12, {'z', 'z'}},
      {"record number 0", 6 * 512 + 8, {0, 0, 0, 0}},
      {"record number above the count", 6 * 512 + 8, {0xa0, 0x0f, 0, 0}},
      {"key length differs from the field", 4 * 512 + 12, {21, 0}},
      {"page count larger than the file", 32, {0xff, 0xff, 0, 0}},
      {"root outside the file", 4 * 512, {0xff, 0xff, 0xff, 0}},
      {"free list into the tree", 36, {98, 0, 0, 0}},
      {"free list at the top of the page range", 36, {0xff, 0xff, 0xff, 0xff}},
      {"root at the top of the page range", 4 * 512, {0xfe, 0xff, 0xff, 0xff}},
      {"block size", 20, {3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("BIG.DBF");
    std::filesystem::remove("BIG.MDX");
    copyFixture("BIG");
    poke("BIG.MDX", c.at, c.bytes);
    tt::reports().clear();
    DATA4* d = d4open(&cb, "BIG");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(i4open(d, "BIG"), nullptr) << cb.error_code;
    EXPECT_EQ(tt::reports().size(), 1u);
    if (!tt::reports().empty()) {
      EXPECT_EQ(tt::reports()[0].code, e4index);
    }
    expectIndexMatchesRows(d);
    EXPECT_EQ(d4seek(d, "Kasparov"), r4after);
    d4close(d);
    // The rebuilt file is sound: it opens silently.
    tt::reports().clear();
    d = d4open(&cb, "BIG");
    ASSERT_NE(i4open(d, "BIG"), nullptr);
    EXPECT_TRUE(tt::reports().empty());
    d4close(d);
  }
}

TEST_F(DamageTest, StaleIndexIsRebuilt) {
  copyFixture("NAMES");
  // A row's key changed behind the index's back (as after a crash between
  // the row write and the index write); the counts still agree.
  poke("NAMES.DBF", 129 + 26 * 2 + 1, {'Q'});
  DATA4* d = d4open(&cb, "NAMES");
  ASSERT_NE(i4open(d, "NAMES"), nullptr);
  ASSERT_EQ(tt::reports().size(), 1u) << tt::reports()[1].what;
  EXPECT_EQ(tt::reports()[0].code, e4index);
  expectIndexMatchesRows(d);
  EXPECT_EQ(d4seek(d, "Qasparov Garry"), r4success);
  EXPECT_EQ(d4recno(d), 3);
  d4close(d);
  // An index with fewer entries than rows (rows appended after it was written).
  std::filesystem::copy_file("NAMES.MDX", "OLD.MDX");
  d = d4open(&cb, "NAMES");
  ASSERT_NE(i4open(d, "NAMES"), nullptr);
  d4append_blank(d);
  d4close(d);
  std::filesystem::copy_file("OLD.MDX", "NAMES.MDX", std::filesystem::copy_options::overwrite_existing);
  tt::reports().clear();
  d = d4open(&cb, "NAMES");
  ASSERT_NE(i4open(d, "NAMES"), nullptr);
  EXPECT_EQ(tt::reports().size(), 1u);
  expectIndexMatchesRows(d);
}

TEST_F(DamageTest, ForeignIndexFormsAreRefusedNotOverwritten) {
  copyFixture("NAMES");
  poke("NAMES.MDX", 28, {2, 0});  // two tags
  auto before = readFile("NAMES.MDX");
  DATA4* d = d4open(&cb, "NAMES");
  EXPECT_EQ(i4open(d, "NAMES"), nullptr);
  EXPECT_EQ(cb.error_code, e4format);
  EXPECT_EQ(readFile("NAMES.MDX"), before);
  EXPECT_EQ(d4seek(d, "Tal"), e4parm);  // no index: no seek, no crash
}

// The Nth write fails: the call reports it, the table takes no more changes
// until closed, and what is on disk opens whole afterwards. Without a
// write-back cache every change is written by the call that makes it.
TEST_F(DamageTest, FailedWriteFailsTableUntilClosed) {
  makeTable("FAIL", 50);
  ks::table::setDataCacheBytes(0);
  for (long n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    DATA4* d = d4open(&cb, "FAIL");
    ASSERT_NE(i4open(d, "FAIL"), nullptr);
    long before = d4reccount(d);
    tt::reports().clear();
    ks::table::io::setFaults({n, 0, 0});
    int rc = 0;
    for (int i = 0; i < 4 && rc == 0; ++i) {
      rc = d4append_blank(d);
      if (rc == 0) {
        f4assign(d4field_j(d, 1), "Added");
        rc = d4write(d, d4recno(d));
      }
    }
    EXPECT_EQ(rc, e4write);
    // The failure, once (rows an earlier failure left past the count are
    // only said to be copied aside, before the appends go over them).
    long failures = 0;
    for (const auto& r : tt::reports()) failures += r.code != e4rows;
    EXPECT_EQ(failures, 1);
    auto size = std::filesystem::file_size("FAIL.DBF");
    EXPECT_EQ(d4append_blank(d), e4write);
    EXPECT_EQ(d4zap(d, 1, 1), e4write);
    EXPECT_EQ(d4pack(d), e4write);
    EXPECT_EQ(std::filesystem::file_size("FAIL.DBF"), size);
    ks::table::io::clearFaults();
    EXPECT_EQ(d4close(d), e4write);
    EXPECT_EQ(std::filesystem::file_size("FAIL.DBF"), size);
    d = d4open(&cb, "FAIL");
    ASSERT_NE(d, nullptr);
    EXPECT_GE(d4reccount(d), before);
    ASSERT_NE(i4open(d, "FAIL"), nullptr);
    expectIndexMatchesRows(d);
    d4close(d);
  }
}

// Changes held by the write-back cache, and a write of the flush at the
// close fails (EIO, or a full disk from there on): d4close reports it, and
// what is on disk is whole: the old rows or the new ones, a count that
// matches whole rows, and an index that matches them or is found stale and
// rebuilt. When the first write fails nothing at all has changed.
TEST_F(DamageTest, FailedFlushAtCloseFailsTheTable) {
  makeTable("WB", 60);
  auto dbfBefore = readFile("WB.DBF");
  auto mdxBefore = readFile("WB.MDX");
  auto change = [&](DATA4* d) {
    for (long r = 3; r <= 60; r += 4) {  // rows on disk, in several runs
      d4go(d, r);
      f4assign(d4field_j(d, 1), "Changed");
      ASSERT_EQ(d4write(d, r), 0);
    }
    d4go(d, 7);
    d4delete(d);
    for (int i = 0; i < 30; ++i) {  // and new ones
      ASSERT_EQ(d4append_blank(d), 0);
      f4assign(d4field_j(d, 1), ("New " + std::to_string(i)).c_str());
      ASSERT_EQ(d4write(d, d4recno(d)), 0);
    }
  };
  // The operations of the close.
  DATA4* d = d4open(&cb, "WB");
  ASSERT_NE(i4open(d, "WB"), nullptr);
  change(d);
  EXPECT_EQ(readFile("WB.DBF"), dbfBefore);  // nothing written before the close
  ks::table::io::setFaults({0, 0, 0});
  ASSERT_EQ(d4close(d), 0);
  long closeOps = ks::table::io::mutatingOps();
  ASSERT_GE(closeOps, 3);
  for (int full = 0; full < 2; ++full)
    for (long n = 1; n <= closeOps; ++n) {
      SCOPED_TRACE(std::string(full ? "disk full" : "EIO") + " at operation " + std::to_string(n));
      writeFile("WB.DBF", dbfBefore);
      writeFile("WB.MDX", mdxBefore);
      d = d4open(&cb, "WB");
      ASSERT_NE(i4open(d, "WB"), nullptr);
      change(d);
      tt::reports().clear();
      ks::table::io::setFaults(full ? ks::table::io::FaultPlan{0, n, 0} : ks::table::io::FaultPlan{n, 0, 0});
      EXPECT_EQ(d4close(d), full ? e4full : e4write);
      ks::table::io::clearFaults();
      EXPECT_EQ(tt::reports().size(), 1u);
      if (n == 1) {
        EXPECT_EQ(readFile("WB.DBF"), dbfBefore);
        EXPECT_EQ(readFile("WB.MDX"), mdxBefore);
      }
      d = d4open(&cb, "WB");
      ASSERT_NE(d, nullptr);
      EXPECT_TRUE(d4reccount(d) == 60 || d4reccount(d) == 90) << d4reccount(d);
      for (long r = 1; r <= d4reccount(d); ++r) {
        d4go(d, r);
        std::string name = f4str(d4field_j(d, 1));
        EXPECT_TRUE(name.rfind("Row ", 0) == 0 || name.rfind("Changed ", 0) == 0 ||
                    name.rfind("New ", 0) == 0) << r << " " << name;
      }
      ASSERT_NE(i4open(d, "WB"), nullptr);
      expectIndexMatchesRows(d);
      d4close(d);
    }
}

// A second handle on a table sees what the first one still held.
TEST_F(DamageTest, SecondOpenSeesHeldChanges) {
  makeTable("TWO", 10);
  DATA4* a = d4open(&cb, "TWO");
  ASSERT_NE(i4open(a, "TWO"), nullptr);
  d4go(a, 2);
  f4assign(d4field_j(a, 1), "Changed");
  ASSERT_EQ(d4write(a, 2), 0);
  ASSERT_EQ(d4append_blank(a), 0);
  DATA4* b = d4open(&cb, "TWO");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(d4reccount(b), 11);
  d4go(b, 2);
  EXPECT_EQ(std::string(f4str(d4field_j(b, 1))).substr(0, 7), "Changed");
  ASSERT_NE(i4open(b, "TWO"), nullptr);
  EXPECT_TRUE(tt::reports().empty());  // the index was written too: not stale
  EXPECT_EQ(d4close(b), 0);
  EXPECT_EQ(d4close(a), 0);
}

// A full disk in the middle of a pack (in place, a write may still need
// room where the file system shares blocks with a copy): the pack fails
// with the cause, reported, nothing is made beside the table, and the
// table opens again with whole rows counted and an index that matches them.
// What it held before is what a copy made before the pack gives back (the
// layer above makes one).
TEST_F(DamageTest, DiskFullDuringPackFailsAndLeavesATableThatOpens) {
  makeTable("FULL", 3000);
  auto dbfBefore = readFile("FULL.DBF");
  auto mdxBefore = readFile("FULL.MDX");
  for (long n = 1; n <= 20; ++n) {
    SCOPED_TRACE(n);
    DATA4* d = d4open(&cb, "FULL");
    ASSERT_NE(i4open(d, "FULL"), nullptr);
    tt::reports().clear();
    ks::table::io::setFaults({0, n, 0});
    int rc = d4pack(d);
    ks::table::io::clearFaults();
    if (rc == 0) {  // the writes were all done before the disk filled
      EXPECT_EQ(d4reccount(d), 2400);
      EXPECT_GT(n, 3);
      d4close(d);
      break;
    }
    EXPECT_EQ(rc, e4full);
    EXPECT_FALSE(tt::reports().empty());
    EXPECT_EQ(d4append_blank(d), e4full);  // failed until closed
    d4close(d);
    EXPECT_TRUE(tt::temporaries(".").empty());
    d = d4open(&cb, "FULL");
    ASSERT_NE(d, nullptr);
    EXPECT_GE(d4reccount(d), 2400);
    ASSERT_NE(i4open_build(d, "FULL", kTag), nullptr);
    expectIndexMatchesRows(d);
    d4close(d);
    writeFile("FULL.DBF", dbfBefore);
    writeFile("FULL.MDX", mdxBefore);
  }
}

// A child process packs (or appends) and is killed at its Nth file
// operation, for every N until the work completes: each time the parent
// finds the old table or the new one, whole, and an index that matches it.
class CrashTest : public DamageTest {
 protected:
  struct Snapshot {
    std::vector<std::string> rows;
  };
  Snapshot snap() {
    Snapshot s;
    DATA4* d = d4open(&cb, "CRASH");
    for (long r = 1; r <= d4reccount(d); ++r) {
      d4go(d, r);
      s.rows.push_back(std::to_string(d4deleted(d)) + f4str(d4field_j(d, 1)) + f4str(d4field_j(d, 2)));
    }
    d4close(d);
    return s;
  }
  // Runs work in a child killed at operation n; true when it was killed.
  bool crashAt(long n, void (*work)(CODE4*)) {
    pid_t pid = fork();
    if (pid == 0) {
      ks::table::io::setFaults({0, 0, n});
      work(&cb);
      _exit(0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFSIGNALED(st);
  }
  // The number of file operations work makes, counted in a child.
  long opsOf(void (*work)(CODE4*)) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    pid_t pid = fork();
    if (pid == 0) {
      ks::table::io::clearFaults();
      work(&cb);
      long n = ks::table::io::mutatingOps();
      if (::write(fds[1], &n, sizeof n) != sizeof n) _exit(1);
      _exit(0);
    }
    ::close(fds[1]);
    long n = 0;
    if (::read(fds[0], &n, sizeof n) != sizeof n) n = 0;
    ::close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    return n;
  }
};

void packWork(CODE4* cb) {
  DATA4* d = d4open(cb, "CRASH");
  i4open(d, "CRASH");
  d4pack(d);
  d4close(d);
}

void zapWork(CODE4* cb) {
  DATA4* d = d4open(cb, "CRASH");
  i4open(d, "CRASH");
  d4zap(d, 10, 2000);
  d4close(d);
}

// A pack or zap killed at each of its operations in turn: it works in
// place, so what is left is a mixture of the table before and after (the
// snapshot the layer above takes before it is what puts it back), but
// always a table that opens, with its count at whole rows, rows that are
// rows of the table before or after (at most one torn by the kill in the
// middle of its write), and an index that the next open makes match them.
TEST_F(CrashTest, KilledPackOrZapLeavesATableThatOpens) {
  for (auto work : {packWork, zapWork}) {
    std::filesystem::remove("CRASH.DBF");
    std::filesystem::remove("CRASH.MDX");
    makeTable("CRASH", 6000);
    Snapshot before = snap();
    std::filesystem::copy_file("CRASH.DBF", "KEEP.DBF", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file("CRASH.MDX", "KEEP.MDX", std::filesystem::copy_options::overwrite_existing);
    work(&cb);
    Snapshot after = snap();
    ASSERT_NE(before.rows.size(), after.rows.size());
    std::set<std::string> known(before.rows.begin(), before.rows.end());
    known.insert(after.rows.begin(), after.rows.end());
    long n = 1;
    for (;; ++n) {
      ASSERT_LT(n, 200);
      std::filesystem::copy_file("KEEP.DBF", "CRASH.DBF", std::filesystem::copy_options::overwrite_existing);
      std::filesystem::copy_file("KEEP.MDX", "CRASH.MDX", std::filesystem::copy_options::overwrite_existing);
      bool killed = crashAt(n, work);
      Snapshot now = snap();
      long strange = 0;
      for (const std::string& r : now.rows) strange += known.count(r) == 0;
      EXPECT_LE(strange, 1) << "killed at operation " << n;
      EXPECT_TRUE(now.rows.size() == before.rows.size() || now.rows.size() == after.rows.size())
          << "killed at operation " << n;
      DATA4* d = d4open(&cb, "CRASH");
      ASSERT_NE(d, nullptr);
      ASSERT_NE(i4open_build(d, "CRASH", kTag), nullptr);
      expectIndexMatchesRows(d);
      d4close(d);
      if (!killed) {
        EXPECT_EQ(now.rows, after.rows);
        break;
      }
    }
    EXPECT_GT(n, 3);  // the kills did land inside the work
  }
}

void createWork(CODE4* cb) {
  DATA4* d = d4create(cb, "NEWT", kFields, nullptr);
  if (d) i4create(d, "NEWT", kTag);
  d4close(d);
}

// A crash while creating never leaves a half-written file under the real
// name: what exists opens cleanly, so the open routines' recovery (create
// what is missing) always works.
TEST_F(CrashTest, KilledCreateLeavesNothingHalfWritten) {
  long n = 1;
  for (;; ++n) {
    ASSERT_LT(n, 50);
    std::filesystem::remove("NEWT.DBF");
    std::filesystem::remove("NEWT.MDX");
    bool killed = crashAt(n, createWork);
    tt::reports().clear();
    DATA4* d = d4open(&cb, "NEWT");
    if (std::filesystem::exists("NEWT.DBF")) {
      ASSERT_NE(d, nullptr) << "killed at operation " << n;
      if (std::filesystem::exists("NEWT.MDX")) {
        EXPECT_NE(i4open(d, "NEWT"), nullptr) << "killed at operation " << n;
      } else {
        EXPECT_NE(i4create(d, "NEWT", kTag), nullptr);
      }
      EXPECT_TRUE(tt::reports().empty()) << "killed at operation " << n;
    } else {
      EXPECT_EQ(d, nullptr);
      EXPECT_FALSE(std::filesystem::exists("NEWT.MDX"));
    }
    d4close(d);
    if (!killed) break;
  }
  EXPECT_GT(n, 2);
}

void appendWork(CODE4* cb) {
  DATA4* d = d4open(cb, "CRASH");
  i4open(d, "CRASH");
  for (int i = 0; i < 300; ++i) {
    d4append_blank(d);
    f4assign(d4field_j(d, 1), ("New " + std::to_string(i % 17)).c_str());
    f4assign(d4field_j(d, 2), "9999");
    d4write(d, d4recno(d));
  }
  d4close(d);
}

// Killed at every operation of the appends, with every change written at
// once, with a small write-back cache (several flushes) and with the usual
// one (one flush, at the close).
TEST_F(CrashTest, KilledAppendsLeaveWholeRowsAndARebuiltIndex) {
  makeTable("CRASH", 200);
  std::filesystem::copy_file("CRASH.DBF", "KEEP.DBF");
  std::filesystem::copy_file("CRASH.MDX", "KEEP.MDX");
  for (std::size_t bytes : {std::size_t{0}, std::size_t{1000}, ks::table::dataCacheBytes()})
  for (long n = 1, ops = 0; n <= ops || ops == 0; ++n) {
    ks::table::setDataCacheBytes(bytes);
    SCOPED_TRACE("cache " + std::to_string(bytes) + ", killed at " + std::to_string(n));
    std::filesystem::copy_file("KEEP.DBF", "CRASH.DBF", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file("KEEP.MDX", "CRASH.MDX", std::filesystem::copy_options::overwrite_existing);
    if (ops == 0) {
      ops = opsOf(appendWork);
      ASSERT_GT(ops, 2);
      std::filesystem::copy_file("KEEP.DBF", "CRASH.DBF", std::filesystem::copy_options::overwrite_existing);
      std::filesystem::copy_file("KEEP.MDX", "CRASH.MDX", std::filesystem::copy_options::overwrite_existing);
    }
    ASSERT_TRUE(crashAt(n, appendWork));
    DATA4* d = d4open(&cb, "CRASH");
    ASSERT_NE(d, nullptr) << cb.error_code;
    EXPECT_GE(d4reccount(d), 200);
    for (long r = 201; r <= d4reccount(d); ++r) {
      d4go(d, r);
      std::string name = f4str(d4field_j(d, 1));
      // A row is blank (appended, not yet written) or fully written.
      EXPECT_TRUE(name == std::string(20, ' ') || name.rfind("New ", 0) == 0) << r;
    }
    ASSERT_NE(i4open(d, "CRASH"), nullptr);
    expectIndexMatchesRows(d);
    d4close(d);
  }
}

}  // namespace
