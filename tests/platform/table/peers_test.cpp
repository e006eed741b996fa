// Files this library writes read back in independent software: python3-dbf
// and python3-dbfread for the rows, Perl XBase's index_dump for the tag
// (every key with its record number, in index order).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "helpers.h"

using tt::TableTest;

namespace {

const FIELD4INFO kFields[] = {
    {"name", 'C', 20, 0}, {"rating", 'C', 4, 0}, {"note", 'C', 60, 0}, {nullptr, 0, 0, 0}};
const TAG4INFO kTag[] = {{"player", "name", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};

class PeersTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    if (!tt::havePeers()) GTEST_SKIP() << "python3-dbf, python3-dbfread or libdbd-xbase-perl missing";
  }

  // Rows as python3-dbf reads them ("flag|field|field..." per row) and the
  // counts python3-dbfread gives.
  void checkRows(DATA4* d, const std::string& base) {
    std::vector<std::string> want;
    for (long r = 1; r <= d4reccount(d); ++r) {
      d4go(d, r);
      std::string line = std::to_string(d4deleted(d));
      for (int j = 1; j <= d4num_fields(d); ++j) line += std::string(j == 1 ? " " : "|") + f4str(d4field_j(d, j));
      want.push_back(line);
    }
    auto [rc, out] = tt::run(
        "/usr/bin/python3 -c \"\nimport dbf, dbfread, sys\n"
        "T = dbf.Table('" + base + ".DBF', codepage='cp437'); T.open(dbf.READ_ONLY)\n"
        "for r in T: sys.stdout.buffer.write((str(int(dbf.is_deleted(r))) + ' ' + "
        "'|'.join(str(v) for v in r) + chr(10)).encode('cp437'))\n"
        "sys.stdout.flush()\n"
        "T.close()\n"
        "t = dbfread.DBF('" + base + ".DBF', encoding='cp437')\n"
        "print('counts', len(t.records), len(t.deleted))\n\"");
    ASSERT_EQ(rc, 0) << out;
    std::istringstream in(out);
    std::string line;
    std::vector<std::string> got;
    long live = -1, deleted = -1;
    while (std::getline(in, line)) {
      if (line.rfind("counts ", 0) == 0) std::istringstream(line.substr(7)) >> live >> deleted;
      else got.push_back(line);
    }
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "row " << i + 1;
    EXPECT_EQ(live + deleted, d4reccount(d));
  }

  // The tag as index_dump lists it equals the rows' keys in (key, record) order.
  void checkIndex(DATA4* d, const std::string& base, const std::string& tag) {
    auto want = tt::expectedFromRows(d, 1);
    auto [rc, out] = tt::run("index_dump -tag " + tag + " " + base + ".MDX");
    ASSERT_EQ(rc, 0) << out;
    std::istringstream in(out);
    std::string line;
    std::vector<tt::KeyLine> got;
    while (std::getline(in, line)) {
      ASSERT_GT(line.size(), 21u) << line;
      got.push_back(tt::KeyLine{std::stol(line.substr(21)), line.substr(0, 20)});
    }
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].rec, want[i].rec) << i;
      ASSERT_EQ(got[i].key, want[i].key) << i;
    }
  }

  void checkAll(DATA4*& d) {
    d4close(d);  // everything on disk
    checkReopened(d);
  }
  // The table opened again from its files, the peers' reading of it, and
  // its index opened with no report.
  void checkReopened(DATA4*& d) {
    d = d4open(&cb, "PEERS");
    ASSERT_NE(d, nullptr);
    checkRows(d, "PEERS");
    checkIndex(d, "PEERS", "PLAYER");
    ASSERT_NE(i4open(d, "PEERS"), nullptr);
    EXPECT_TRUE(tt::reports().empty());
  }
};

// The fixtures with 512- and 2048-byte blocks read the same in the peers as
// here: their rows, and the tag as index_dump lists it.
TEST_F(PeersTest, OtherBlockSizesReadTheSame) {
  for (const char* base : {"BLK512", "BLK2K"}) {
    SCOPED_TRACE(base);
    copyFixture(base);
    DATA4* d = d4open(&cb, base);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(i4open(d, base), nullptr);
    checkRows(d, base);
    checkIndex(d, base, "NAME");
    EXPECT_TRUE(tt::reports().empty());
    d4close(d);
  }
}

// A new table declares code page 437, so readers that take the code page
// from the header read its letters at their default settings.
TEST_F(PeersTest, NewTablesDeclareCodePage437) {
  DATA4* d = d4create(&cb, "cp", kFields, nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d4append_blank(d), 0);
  f4assign(d4field_j(d, 1), "M\x9aLLER");  // "MÜLLER" in code page 437
  f4assign(d4field_j(d, 3), "\x84\x94\x81 \xe1");  // "äöü ß"
  ASSERT_EQ(d4write(d, 1), 0);
  ASSERT_EQ(d4close(d), 0);
  auto [rc, out] = tt::run(
      "/usr/bin/python3 -c \"\nimport dbf, dbfread, sys\n"
      "r = dbfread.DBF('CP.DBF', load=True).records[0]\n"
      "T = dbf.Table('CP.DBF'); T.open(dbf.READ_ONLY)\n"
      "sys.stdout.buffer.write(('|'.join([r['NAME'].strip(), r['NOTE'].strip(), "
      "T[0].name.strip(), T[0].note.strip()]) + chr(10)).encode('utf-8'))\n"
      "T.close()\n\"");
  ASSERT_EQ(rc, 0) << out;
  EXPECT_EQ(out, "M\xc3\x9cLLER|\xc3\xa4\xc3\xb6\xc3\xbc \xc3\x9f|M\xc3\x9cLLER|\xc3\xa4\xc3\xb6\xc3\xbc \xc3\x9f\n");
}

TEST_F(PeersTest, ManyChangesReadBackInPeers) {
  DATA4* d = d4create(&cb, "peers", kFields, nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(i4create(d, "peers", kTag), nullptr);
  std::mt19937 rng(7);
  auto name = [&] {
    static const char* first[] = {"Anand", "Carlsen", "Tal", "Euwe", "Lasker", "karpov", "Zz"};
    return std::string(first[rng() % 7]) + " " + std::to_string(rng() % 400);
  };
  // Enough rows for a tree of three levels (42 keys per node).
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(d4append_blank(d), 0);
    if (i % 50 == 0) continue;  // some blank rows
    f4assign(d4field_j(d, 1), name().c_str());
    f4assign(d4field_j(d, 2), std::to_string(1000 + i % 1800).c_str());
    f4assign(d4field_j(d, 3), i % 3 ? "a note \xe9\x81 with cp437 bytes" : "");
    ASSERT_EQ(d4write(d, d4recno(d)), 0);
  }
  for (int i = 0; i < 3000; ++i) {
    long r = 1 + static_cast<long>(rng() % 20000);
    d4go(d, r);
    f4assign(d4field_j(d, 1), name().c_str());
    ASSERT_EQ(d4write(d, r), 0);
  }
  for (long r = 5; r <= 20000; r += 41) {
    d4go(d, r);
    d4delete(d);
  }
  checkAll(d);
  i4open(d, "PEERS");
  ASSERT_EQ(d4zap(d, 1000, 1500), 0);
  checkAll(d);
  i4open(d, "PEERS");
  ASSERT_EQ(d4pack(d), 0);
  checkAll(d);
  // Small table, one leaf, after a zap of everything and fresh appends.
  i4open(d, "PEERS");
  ASSERT_EQ(d4zap(d, 1, d4reccount(d)), 0);
  for (int i = 0; i < 5; ++i) {
    d4append_blank(d);
    f4assign(d4field_j(d, 1), name().c_str());
    d4write(d, d4recno(d));
  }
  checkAll(d);
}

std::string fileBytes(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The write-back cache is invisible: the same interleaved appends, writes,
// deletions, seeks and reads, run with every change written at once, with
// a small cache (many flushes) and with the usual one, see the same rows
// at every step (checked against a model), and leave files identical byte
// for byte, which the independent readers then read back.
TEST_F(PeersTest, WriteBackIsInvisible) {
  const std::size_t sizes[] = {0, 1000, ks::table::dataCacheBytes()};
  std::string dbf0, mdx0;
  for (std::size_t bytes : sizes) {
    SCOPED_TRACE("cache " + std::to_string(bytes));
    ks::table::setDataCacheBytes(bytes);
    std::filesystem::remove("PEERS.DBF");
    std::filesystem::remove("PEERS.MDX");
    DATA4* d = d4create(&cb, "peers", kFields, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(i4create(d, "peers", kTag), nullptr);
    std::vector<std::string> model;  // name|rating|deleted per row
    auto row = [&](long r) {
      EXPECT_EQ(d4go(d, r), 0);
      std::string name = f4str(d4field_j(d, 1));  // f4str's buffer is shared
      std::string rating = f4str(d4field_j(d, 2));
      return name + "|" + rating + "|" + std::to_string(d4deleted(d));
    };
    auto pad = [](std::string t, std::size_t w) { return t.append(w - t.size(), ' '); };
    std::mt19937 rng(11);
    for (int step = 0; step < 6000; ++step) {
      unsigned op = rng() % 10;
      long n = static_cast<long>(model.size());
      if (op < 4 || n == 0) {  // append, often written at once
        ASSERT_EQ(d4append_blank(d), 0);
        model.push_back(pad("", 20) + "|" + pad("", 4) + "|0");
        if (op < 3) {
          std::string name = "P" + std::to_string(rng() % 900);
          f4assign(d4field_j(d, 1), name.c_str());
          f4assign(d4field_j(d, 2), "1500");
          ASSERT_EQ(d4write(d, d4recno(d)), 0);
          model.back() = pad(name, 20) + "|1500|0";
        }
      } else if (op < 7) {  // rewrite a row anywhere
        long r = 1 + static_cast<long>(rng() % static_cast<unsigned>(n));
        d4go(d, r);
        std::string rating = std::to_string(1000 + rng() % 1500);
        std::string name = "P" + std::to_string(rng() % 900);
        f4assign(d4field_j(d, 1), name.c_str());
        f4assign(d4field_j(d, 2), rating.c_str());
        ASSERT_EQ(d4write(d, r), 0);
        std::string& m = model[static_cast<std::size_t>(r - 1)];
        m = pad(name, 20) + "|" + pad(rating, 4) + "|" + m.substr(m.size() - 1);
      } else if (op < 8) {  // delete
        long r = 1 + static_cast<long>(rng() % static_cast<unsigned>(n));
        d4go(d, r);
        d4delete(d);
        model[static_cast<std::size_t>(r - 1)].back() = '1';
      } else if (op < 9) {  // seek: lands on a row whose key is the one sought
        std::string name = "P" + std::to_string(rng() % 900);
        int rc = d4seek(d, name.c_str());
        if (rc == r4success) {
          ASSERT_GE(d4recno(d), 1);
          EXPECT_EQ(model[static_cast<std::size_t>(d4recno(d) - 1)].substr(0, 20), pad(name, 20));
        }
      } else {  // read a row back
        long r = 1 + static_cast<long>(rng() % static_cast<unsigned>(n));
        ASSERT_EQ(row(r), model[static_cast<std::size_t>(r - 1)]) << "row " << r << " at step " << step;
      }
      if (step == 4000) {  // a reopen in the middle
        ASSERT_EQ(d4close(d), 0);
        d = d4open(&cb, "PEERS");
        ASSERT_NE(d, nullptr);
        ASSERT_NE(i4open(d, "PEERS"), nullptr);
        EXPECT_TRUE(tt::reports().empty());
      }
    }
    ASSERT_EQ(d4reccount(d), static_cast<long>(model.size()));
    for (long r = 1; r <= d4reccount(d); ++r) ASSERT_EQ(row(r), model[static_cast<std::size_t>(r - 1)]);
    EXPECT_TRUE(tt::sameEntries(tt::walkIndex(ks::table::tableOf(d)->mdx()), tt::expectedFromRows(d, 1)));
    ASSERT_EQ(d4close(d), 0);
    if (bytes == 0) {
      dbf0 = fileBytes("PEERS.DBF");
      mdx0 = fileBytes("PEERS.MDX");
    } else {
      EXPECT_TRUE(fileBytes("PEERS.DBF") == dbf0);
      EXPECT_TRUE(fileBytes("PEERS.MDX") == mdx0);
    }
    checkReopened(d);
    d4close(d);
  }
}

}  // namespace
