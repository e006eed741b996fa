// Hostile files: names that are not regular files, unreadable, short or
// foreign files, links planted at temporary names, tables that are links,
// rows past the header count. Each case is built by a few lines; the
// library refuses or repairs it with one report, changes nothing outside
// the test directory (but the file a table's own link points at) and
// leaves no temporary file behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "helpers.h"

namespace fs = std::filesystem;
using tt::TableTest;

namespace {

const FIELD4INFO kFields[] = {{"name", 'C', 20, 0}, {"rating", 'C', 4, 0}, {nullptr, 0, 0, 0}};
const TAG4INFO kTag[] = {{"player", "name", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
const FIELD4INFO kDoorFields[] = {{"door_id", 'C', 8, 0}, {"path", 'C', 20, 0}, {nullptr, 0, 0, 0}};
const TAG4INFO kDoorTag[] = {{"ksdoor", "door_id", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};

const char kVictim[] = "not a table: nothing may change me\n";

// The kind of what is at a name, without following a link.
char kindOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return '-';
  return S_ISLNK(st.st_mode) ? 'l' : S_ISDIR(st.st_mode) ? 'd' : S_ISFIFO(st.st_mode) ? 'p' : S_ISREG(st.st_mode) ? 'f' : '?';
}

bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

class HostileTest : public TableTest {
 public:
  // What the cases' builders use.
  CODE4& ctx() { return cb; }

 protected:
  void SetUp() override {
    TableTest::SetUp();
    // A directory beside the test's own, as a place outside the door, with
    // a file nothing may touch.
    outside_ = dir_ + "-outside";
    fs::create_directory(outside_);
    tt::putText(outside_ + "/victim", kVictim);
    ::alarm(60);  // a FIFO opened by mistake would block: end the test instead
  }
  void TearDown() override {
    ::alarm(0);
    EXPECT_EQ(tt::fileText(outside_ + "/victim"), kVictim);
    EXPECT_TRUE(tt::temporaries(dir_).empty());
    EXPECT_TRUE(tt::temporaries(outside_).empty());
    std::error_code ec;
    fs::remove_all(outside_, ec);
    TableTest::TearDown();
  }


 public:
  // PLAYER: rows players "Player 0".. with every seventh deleted, indexed.
  void makePlayers(const std::string& base = "PLAYER", int rows = 40) {
    DATA4* d = d4create(&cb, base.c_str(), kFields, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(i4create(d, base.c_str(), kTag), nullptr);
    for (int i = 0; i < rows; ++i) {
      ASSERT_EQ(d4append_blank(d), 0);
      f4assign(d4field_j(d, 1), ("Player " + std::to_string(i)).c_str());
      f4assign(d4field_j(d, 2), std::to_string(1200 + i).c_str());
      ASSERT_EQ(d4write(d, d4recno(d)), 0);
      if (i % 7 == 3) d4delete(d);
    }
    ASSERT_EQ(d4close(d), 0);
  }
  // Every row as "flag name rating".
  std::vector<std::string> rowsOf(const std::string& base) {
    std::vector<std::string> out;
    DATA4* d = d4open(&cb, base.c_str());
    EXPECT_NE(d, nullptr);
    for (long r = 1; r <= d4reccount(d); ++r) {
      d4go(d, r);
      out.push_back(std::to_string(d4deleted(d)) + f4str(d4field_j(d, 1)) + f4str(d4field_j(d, 2)));
    }
    d4close(d);
    return out;
  }
  void expectOneReport(int code, const std::string& file, const std::string& what) {
    std::string all;
    for (const auto& r : tt::reports()) all += std::to_string(r.code) + " " + r.file + ": " + r.what + "\n";
    ASSERT_EQ(tt::reports().size(), 1u) << all;
    EXPECT_EQ(tt::reports()[0].code, code);
    EXPECT_TRUE(tt::reports()[0].file.size() >= file.size() &&
                tt::reports()[0].file.compare(tt::reports()[0].file.size() - file.size(), file.size(), file) == 0)
        << tt::reports()[0].file;
    EXPECT_TRUE(startsWith(tt::reports()[0].what, what)) << tt::reports()[0].what;
  }
  void deny(const std::string& path) {
    ks::table::io::FaultPlan plan;
    plan.unreadable = path;
    ks::table::io::setFaults(plan);
    ::chmod(path.c_str(), 0);  // refused by the file system too, when not run as root
  }
  std::string outside_;
};

// A data file that exists but cannot be used: d4open fails with a code of
// its own and says what it is; the program's next step, a create, is
// refused too and changes nothing.
TEST_F(HostileTest, DataFilesThatCannotBeUsed) {
  struct Case {
    const char* what;
    std::function<void(HostileTest&)> build;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"a directory", [](HostileTest&) { fs::create_directory("PLAYER.DBF"); }, e4notfile, "table is a directory"},
      {"a FIFO", [](HostileTest&) { ASSERT_EQ(::mkfifo("PLAYER.DBF", 0600), 0); }, e4notfile, "table is a FIFO"},
      {"a link to nothing", [](HostileTest& t) { fs::create_symlink(t.outside_ + "/none", "PLAYER.DBF"); },
       e4notfile, "table is a link to nothing"},
      {"a link to /dev/zero", [](HostileTest&) { fs::create_symlink("/dev/zero", "PLAYER.DBF"); }, e4notfile,
       "table is a device"},
      {"a loop of links",
       [](HostileTest&) {
         fs::create_symlink("LOOP.DBF", "PLAYER.DBF");
         fs::create_symlink("PLAYER.DBF", "LOOP.DBF");
       },
       e4notfile, "table is a loop of links"},
      {"unreadable",
       [](HostileTest& t) {
         t.makePlayers();
         t.deny("PLAYER.DBF");
       },
       e4access, "no permission to read the table"},
      {"shorter than a header", [](HostileTest&) { tt::putText("PLAYER.DBF", "\x03short"); }, e4format,
       "not a dBASE data file: shorter than a header"},
      {"a damaged header",
       [](HostileTest& t) {
         t.makePlayers();
         std::string b = tt::fileText("PLAYER.DBF");
         b[8] = '\xff';
         b[9] = '\x7f';
         tt::putText("PLAYER.DBF", b);
       },
       e4data, "header length disagrees with the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ks::table::io::clearFaults();
    for (const char* n : {"PLAYER.DBF", "PLAYER.MDX", "LOOP.DBF"}) {
      ::chmod(n, 0600);
      std::error_code ec;
      fs::remove_all(n, ec);
    }
    c.build(*this);
    char kind = kindOf("PLAYER.DBF");
    std::string bytes = kind == 'f' ? tt::fileText("PLAYER.DBF") : "";
    tt::reports().clear();
    EXPECT_EQ(d4open(&cb, "PLAYER"), nullptr);
    EXPECT_EQ(cb.error_code, c.code);
    expectOneReport(c.code, "PLAYER.DBF", c.text);
    tt::reports().clear();
    EXPECT_EQ(d4create(&cb, "PLAYER", kFields, nullptr), nullptr);
    EXPECT_EQ(cb.error_code, e4create);
    EXPECT_EQ(kindOf("PLAYER.DBF"), kind);
    if (kind == 'f') {
      EXPECT_EQ(tt::fileText("PLAYER.DBF"), bytes);
    }
  }
  // A table under a name that is a file, not a directory.
  tt::reports().clear();
  tt::putText("AFILE", "x");
  EXPECT_EQ(d4open(&cb, "AFILE/PLAYER"), nullptr);
  expectOneReport(e4notfile, "PLAYER.DBF", "table path runs through a file");
}

// Builders of indexes that cannot be used, each at PLAYER.MDX of a sound
// PLAYER table, with the start of the message it gives and the kind of
// what is kept aside.
struct BadIndex {
  const char* what;
  std::function<void(HostileTest&)> build;
  const char* text;
  char kept;
};

std::vector<BadIndex> badIndexes() {
  auto poke = [](std::size_t at, char v) {
    std::string b = tt::fileText("PLAYER.MDX");
    b[at] = v;
    tt::putText("PLAYER.MDX", b);
  };
  return {
      {"wrong version byte", [=](HostileTest&) { poke(0, 3); }, "index version is not dBASE IV", 'f'},
      {"empty", [](HostileTest&) { tt::putText("PLAYER.MDX", ""); }, "index file is empty", 'f'},
      {"shorter than its header", [](HostileTest&) { tt::putText("PLAYER.MDX", std::string(1500, '\2')); },
       "index shorter than its header", 'f'},
      {"random bytes",
       [](HostileTest&) {
         std::mt19937 rng(5);
         std::string b(8192, 0);
         for (char& c : b) c = static_cast<char>(rng());
         tt::putText("PLAYER.MDX", b);
       },
       "index", 'f'},
      {"damaged tree", [=](HostileTest&) { poke(6 * 512, 50); }, "index damaged", 'f'},
      {"another table's index on another field",
       [](HostileTest& t) {
         DATA4* o = d4create(&t.ctx(), "OTHER", kDoorFields, nullptr);
         ASSERT_NE(i4create(o, "OTHER", kDoorTag), nullptr);
         d4close(o);
         fs::copy_file("OTHER.MDX", "PLAYER.MDX", fs::copy_options::overwrite_existing);
       },
       "index is on another field", 'f'},
      {"another table's index on the same field",
       [](HostileTest& t) {
         t.makePlayers("PSTATS", 12);
         fs::copy_file("PSTATS.MDX", "PLAYER.MDX", fs::copy_options::overwrite_existing);
       },
       "index did not match its table", 'f'},
      {"a directory",
       [](HostileTest&) {
         fs::remove("PLAYER.MDX");
         fs::create_directory("PLAYER.MDX");
         tt::putText("PLAYER.MDX/inside", "x");
       },
       "index is a directory", 'd'},
      {"a FIFO",
       [](HostileTest&) {
         fs::remove("PLAYER.MDX");
         ASSERT_EQ(::mkfifo("PLAYER.MDX", 0600), 0);
       },
       "index is a FIFO", 'p'},
      {"a link to /dev/zero",
       [](HostileTest&) {
         fs::remove("PLAYER.MDX");
         fs::create_symlink("/dev/zero", "PLAYER.MDX");
       },
       "index is a device", 'l'},
      {"a link to nothing",
       [](HostileTest& t) {
         fs::remove("PLAYER.MDX");
         fs::create_symlink(t.outside_ + "/none.mdx", "PLAYER.MDX");
       },
       "index is a link to nothing", 'l'},
      {"a link to a file outside that is no index",
       [](HostileTest& t) {
         fs::remove("PLAYER.MDX");
         fs::create_symlink(t.outside_ + "/victim", "PLAYER.MDX");
       },
       "index", 'l'},
      {"unreadable", [](HostileTest& t) { t.deny("PLAYER.MDX"); }, "no permission to read the index", 'f'},
  };
}

void clearPlayerIndexes() {
  for (const auto& e : fs::directory_iterator(".")) {
    std::string n = e.path().filename().string();
    if (startsWith(n, "PLAYER.MDX") || startsWith(n, "PSTATS") || startsWith(n, "OTHER")) {
      ::chmod(n.c_str(), 0600);
      fs::remove_all(n);
    }
  }
}

// The index the open routines ask for (i4open_build): whatever is at its
// name and cannot be used is reported once, kept aside as it is, and a new
// index built from the rows; nothing it pointed at is touched.
TEST_F(HostileTest, IndexesThatCannotBeUsedAreKeptAsideAndRebuilt) {
  makePlayers();
  auto rows = rowsOf("PLAYER");
  for (const BadIndex& c : badIndexes()) {
    SCOPED_TRACE(c.what);
    ks::table::io::clearFaults();
    clearPlayerIndexes();
    DATA4* d = d4open(&cb, "PLAYER");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(i4create(d, "PLAYER", kTag), nullptr);
    d4close(d);
    c.build(*this);
    tt::reports().clear();
    d = d4open(&cb, "PLAYER");
    ASSERT_NE(i4open_build(d, "PLAYER", kTag), nullptr) << cb.error_code;
    expectOneReport(e4index, "PLAYER.MDX", c.text);
    EXPECT_NE(tt::reports()[0].what.find(": rebuilt, old kept as .BAD"), std::string::npos) << tt::reports()[0].what;
    EXPECT_EQ(kindOf("PLAYER.MDX.BAD"), c.kept);
    EXPECT_EQ(kindOf("PLAYER.MDX"), 'f');
    auto want = tt::expectedFromRows(d, 1);
    EXPECT_TRUE(tt::sameEntries(tt::walkIndex(ks::table::tableOf(d)->mdx()), want));
    if (tt::havePeers()) {
      EXPECT_TRUE(tt::sameEntries(tt::peerKeys("PLAYER.MDX", "PLAYER"), want));
      EXPECT_EQ(tt::peerRows("PLAYER.DBF"), tt::ownRows(d));
    }
    EXPECT_EQ(d4seek(d, "Player 17"), r4success);
    EXPECT_EQ(d4recno(d), 18);
    d4close(d);
    ks::table::io::clearFaults();
    EXPECT_EQ(rowsOf("PLAYER"), rows);
    tt::reports().clear();
    d = d4open(&cb, "PLAYER");
    EXPECT_NE(i4open(d, "PLAYER"), nullptr);
    EXPECT_TRUE(tt::reports().empty());
    d4close(d);
  }
  // A kept file is never overwritten: the next bad index goes to .BAD2.
  ks::table::io::clearFaults();
  clearPlayerIndexes();
  tt::putText("PLAYER.MDX", "first");
  DATA4* d = d4open(&cb, "PLAYER");
  ASSERT_NE(i4open_build(d, "PLAYER", kTag), nullptr);
  d4close(d);
  tt::putText("PLAYER.MDX", "second");
  d = d4open(&cb, "PLAYER");
  ASSERT_NE(i4open_build(d, "PLAYER", kTag), nullptr);
  d4close(d);
  EXPECT_EQ(tt::fileText("PLAYER.MDX.BAD"), "first");
  EXPECT_EQ(tt::fileText("PLAYER.MDX.BAD2"), "second");
  // A missing index is simply made, silently.
  fs::remove("PLAYER.MDX");
  tt::reports().clear();
  d = d4open(&cb, "PLAYER");
  ASSERT_NE(i4open_build(d, "PLAYER", kTag), nullptr);
  EXPECT_TRUE(tt::reports().empty());
  EXPECT_EQ(d4seek(d, "Player 3"), r4success);
}

// The plain i4open rebuilds only what it knows the key of; the rest it
// refuses, reported, and leaves where it is.
TEST_F(HostileTest, PlainOpenRefusesWhatItCannotRebuild) {
  makePlayers();
  struct Case {
    const char* what;
    int code;
    char kind;
  };
  const Case cases[] = {{"wrong version byte", e4format, 'f'}, {"empty", e4index, 'f'}, {"a directory", e4notfile, 'd'},
                        {"a FIFO", e4notfile, 'p'}, {"unreadable", e4access, 'f'},
                        {"another table's index on another field", e4format, 'f'}};
  auto all = badIndexes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ks::table::io::clearFaults();
    clearPlayerIndexes();
    DATA4* d = d4open(&cb, "PLAYER");
    ASSERT_NE(i4create(d, "PLAYER", kTag), nullptr);
    d4close(d);
    for (const BadIndex& b : all)
      if (std::string(b.what) == c.what) b.build(*this);
    std::string bytes = c.kind == 'f' ? tt::fileText("PLAYER.MDX") : "";
    tt::reports().clear();
    d = d4open(&cb, "PLAYER");
    EXPECT_EQ(i4open(d, "PLAYER"), nullptr);
    EXPECT_EQ(cb.error_code, c.code);
    EXPECT_EQ(tt::reports().size(), 1u);
    EXPECT_EQ(kindOf("PLAYER.MDX"), c.kind);
    if (c.kind == 'f') {
      EXPECT_EQ(tt::fileText("PLAYER.MDX"), bytes);
    }
    EXPECT_EQ(kindOf("PLAYER.MDX.BAD"), '-');
    EXPECT_EQ(d4seek(d, "Player 3"), e4parm);  // no index: no seek
    d4close(d);
  }
}

// When the new index cannot be made, whatever the step that fails (the
// copy of the bad one kept aside, the writes of the new one in its file),
// the call fails with one report and no index: the table is never used
// without one. What is on disk afterwards is the bad file, or an index
// the next open finds unusable and builds again: the rows are never lost.
TEST_F(HostileTest, IndexThatCannotBeRebuiltFailsTheOpen) {
  makePlayers();
  auto damage = [] {
    std::string b = tt::fileText("PLAYER.MDX");
    b[0] = 3;
    tt::putText("PLAYER.MDX", b);
  };
  struct Plan {
    const char* what;
    bool full;
    int err;
    int code;
  };
  for (Plan p : {Plan{"EIO", false, EIO, e4write}, Plan{"a directory that cannot be moved", false, EBUSY, e4write},
                 Plan{"no permission", false, EACCES, e4access}, Plan{"disk full", true, ENOSPC, e4full}}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::string(p.what) + " at operation " + std::to_string(n));
      ASSERT_LT(n, 40);
      clearPlayerIndexes();
      DATA4* d = d4open(&cb, "PLAYER");
      ASSERT_NE(i4create(d, "PLAYER", kTag), nullptr);
      d4close(d);
      damage();
      tt::reports().clear();
      d = d4open(&cb, "PLAYER");
      ks::table::io::FaultPlan plan = p.full ? ks::table::io::FaultPlan{0, n, 0} : ks::table::io::FaultPlan{n, 0, 0};
      plan.failErrno = p.err;
      ks::table::io::setFaults(plan);
      INDEX4* i = i4open_build(d, "PLAYER", kTag);
      ks::table::io::clearFaults();
      EXPECT_EQ(tt::reports().size(), 1u);
      if (i) {  // every step was done before the planned failure
        EXPECT_GT(n, 3);
        d4close(d);
        break;
      }
      EXPECT_EQ(cb.error_code, p.code);
      EXPECT_NE(tt::reports()[0].what.find("not rebuilt"), std::string::npos) << tt::reports()[0].what;
      EXPECT_EQ(d4seek(d, "Player 3"), e4parm);
      d4close(d);
      // The bad file where it was (its copy, when one was made, as it), or
      // one half rebuilt that the next open builds again.
      EXPECT_EQ(kindOf("PLAYER.MDX"), 'f');
      if (kindOf("PLAYER.MDX.BAD") == 'f') {
        EXPECT_EQ(tt::fileText("PLAYER.MDX.BAD")[0], 3);
      }
      d = d4open(&cb, "PLAYER");
      ASSERT_NE(i4open_build(d, "PLAYER", kTag), nullptr);
      EXPECT_EQ(d4seek(d, "Player 3"), r4success);
      d4close(d);
      fs::remove("PLAYER.MDX.BAD");
      fs::remove("PLAYER.MDX.BAD2");
    }
  }
  // A directory whose names may not change: nothing moves.
  clearPlayerIndexes();
  DATA4* d = d4open(&cb, "PLAYER");
  ASSERT_NE(i4create(d, "PLAYER", kTag), nullptr);
  d4close(d);
  damage();
  ks::table::io::FaultPlan plan;
  plan.lockedDir = ".";
  ks::table::io::setFaults(plan);
  tt::reports().clear();
  d = d4open(&cb, "PLAYER");
  EXPECT_EQ(i4open_build(d, "PLAYER", kTag), nullptr);
  EXPECT_EQ(cb.error_code, e4access);
  expectOneReport(e4access, "PLAYER.MDX", "index version is not dBASE IV; not rebuilt: no permission");
  EXPECT_EQ(kindOf("PLAYER.MDX.BAD"), '-');
}

// Links and files planted at temporary names: a create, a pack, a zap and
// an index rebuild never write through them, and what they point at stays
// as it is. Names of the unique pattern that a crash left are removed the
// first time a file is made beside them; the fixed names older versions
// used when a file is made under its name. Packs, zaps and rebuilds work in
// place and make no file: they leave such names as they are.
TEST_F(HostileTest, PlantedTemporaryNamesAreNeverFollowed) {
  auto plantFixed = [&](const std::string& base) {
    fs::create_symlink(outside_ + "/victim", base + ".DB$");
    fs::create_symlink(outside_ + "/made-through-a-link", base + ".MD$");
  };
  auto plantUnique = [&](const std::string& base) {
    fs::create_symlink(outside_ + "/victim", base + ".DBF.$AB12CD");
    fs::create_symlink(outside_ + "/made-through-a-link", base + ".MDX.$ZZ9ZZ9");
    tt::putText(base + ".DBF.$000000", "left by a crash");
  };
  auto there = [](const std::string& base, std::vector<std::string> names) {
    int n = 0;
    for (const std::string& s : names) n += kindOf(base + s) != '-';
    return n;
  };
  const std::vector<std::string> fixed = {".DB$", ".MD$"}, unique = {".DBF.$AB12CD", ".MDX.$ZZ9ZZ9", ".DBF.$000000"};
  plantFixed("NEWT");
  plantUnique("NEWT");
  plantUnique("PLAYER");
  DATA4* d = d4create(&cb, "NEWT", kFields, nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(i4create(d, "NEWT", kTag), nullptr);
  d4close(d);
  EXPECT_EQ(there("NEWT", fixed), 0);
  EXPECT_EQ(there("NEWT", unique), 0);
  EXPECT_EQ(there("PLAYER", unique), 0);  // the whole directory's

  makePlayers();  // 40 rows, 6 of them deleted
  for (int op = 0; op < 3; ++op) {
    SCOPED_TRACE(op);
    for (const std::string& s : fixed) fs::remove("PLAYER" + s);
    plantFixed("PLAYER");
    plantUnique("PLAYER");  // too late to be left by a crash: stays, unused
    d = d4open(&cb, "PLAYER");
    if (op == 2) {  // a row changed behind the index: it is rebuilt
      d4go(d, 2);
      f4assign(d4field_j(d, 1), "Changed");
      d4write(d, 2);
      d4close(d);
      d = d4open(&cb, "PLAYER");
    }
    ASSERT_NE(i4open(d, "PLAYER"), nullptr);
    if (op == 0) {
      ASSERT_EQ(d4pack(d), 0);
    } else if (op == 1) {
      ASSERT_EQ(d4zap(d, 1, 1), 0);
    }
    d4close(d);
    EXPECT_EQ(there("PLAYER", fixed), 2);
    EXPECT_EQ(there("PLAYER", unique), 3);
    EXPECT_EQ(tt::fileText(outside_ + "/victim"), kVictim);
    EXPECT_FALSE(fs::exists(outside_ + "/made-through-a-link"));
    for (const std::string& s : unique) fs::remove("PLAYER" + s);
  }
  for (const std::string& x : fixed) fs::remove("PLAYER" + x);
  d = d4open(&cb, "PLAYER");
  ASSERT_NE(i4open(d, "PLAYER"), nullptr);
  EXPECT_EQ(d4reccount(d), 33);
  EXPECT_EQ(d4seek(d, "Changed"), r4success);
  EXPECT_EQ(d4recno(d), 2);
  // A directory at a fixed temporary name is left alone, and in no way.
  fs::create_directory("PLAYER.DB$");
  EXPECT_EQ(d4pack(d), 0);
  d4close(d);
  EXPECT_EQ(kindOf("PLAYER.DB$"), 'd');
  fs::remove("PLAYER.DB$");
}

TEST(TemporaryNames, PatternOfTemporaryAndKeptNames) {
  struct Case {
    const char* name;
    bool temporary, kept;
  };
  const Case cases[] = {
      {"PLAYER.DBF.$K3F9QZ", true, false}, {"pstats.mdx.$000000", true, false}, {"PLAYER.DB$", true, false},
      {"KSDOOR.MD$", true, false},         {"tempdata.db$", true, false},       {"PLAYER.DBF", false, false},
      {"PLAYER.DBF.$K3F9Q", false, false}, {"PLAYER.DBF.$K3F9QZZ", false, false}, {"PLAYER.DBF.$K3-9QZ", false, false},
      {"PLAYER.MDX.BAD", false, true},     {"PLAYER.MDX.BAD2", false, true},    {"PLAYER.MDX.BAD999", false, true},
      {"PLAYER.MDX.BAD1", false, false},   {"PLAYER.MDX.BAD02", false, false},  {"PLAYER.DBF.ROWS", false, true},
      {"PLAYER.DBF.ROWS17", false, true},  {"BAD", false, false},               {"PLAYER.MDX.BADX", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isTemporaryName(c.name), c.temporary) << c.name;
    EXPECT_EQ(isKeptName(c.name), c.kept) << c.name;
  }
}

// The file-system seam answers in the library's codes, whatever the system
// said: the one place errno values are translated.
TEST_F(HostileTest, SeamAnswersInTheLibrarysCodes) {
  namespace io = ks::table::io;
  struct Errno {
    int err, code, writeCode;
    const char* text;
  };
  const Errno errnos[] = {
      {ENOSPC, e4full, e4full, "disk full"},
      {EDQUOT, e4full, e4full, "disk full"},
      {EACCES, e4access, e4write, "no permission"},
      {EROFS, e4access, e4write, "read-only file system"},
      {EEXIST, e4create, e4write, "the name is taken"},
      {ENOENT, e4open, e4write, "missing"},
      {ENOTDIR, e4notfile, e4write, "a part of the path is a file"},
      {EIO, e4write, e4write, "input/output error"},
      {EBUSY, e4write, e4write, nullptr},
  };
  for (const Errno& c : errnos) {
    io::Error e = io::Error::of(c.err);
    EXPECT_TRUE(e) << c.err;
    EXPECT_EQ(e.code(), c.code) << c.err;
    EXPECT_EQ(e.writeCode(), c.writeCode) << c.err;
    EXPECT_EQ(e.sys(), c.err);
    if (c.text) {
      EXPECT_EQ(e.text(), c.text);
    }
  }
  EXPECT_FALSE(io::Error::of(0));

  // Opening: what is at the name decides, a failure to read is e4read.
  tt::putText("FILE", "x");
  fs::create_directory("DIR");
  fs::create_symlink("NOWHERE", "DANGLING");
  ASSERT_EQ(::mkfifo("FIFO", 0600), 0);
  struct Name {
    const char* path;
    int code;
  };
  const Name names[] = {{"FILE", 0},           {"MISSING", e4open}, {"DIR", e4notfile},
                        {"DANGLING", e4notfile}, {"FIFO", e4notfile}, {"FILE/UNDER", e4notfile}};
  for (const Name& c : names) {
    io::File f;
    EXPECT_EQ(f.open(c.path).code(), c.code) << c.path;
    EXPECT_EQ(f.isOpen(), c.code == 0) << c.path;
  }
  deny("FILE");
  io::File f;
  EXPECT_EQ(f.open("FILE").code(), e4access);
  io::clearFaults();
  EXPECT_EQ(f.create("FILE").code(), e4create);
  EXPECT_EQ(f.create("DANGLING").code(), e4create);
  for (const char* n : {"FILE", "DIR", "DANGLING", "FIFO"}) fs::remove(n);
}

// Whole rows past the header count, as a crash between writing rows and
// the count leaves them: reported when the table is opened, and copied to
// PLAYER.DBF.ROWS (a data file of their own) before an append, a pack or a
// zap would lose them.
TEST_F(HostileTest, RowsPastTheCountAreKept) {
  makePlayers("PLAYER", 12);
  const std::string whole = tt::fileText("PLAYER.DBF");
  const std::size_t H = 32 + 2 * 32 + 1, R = 25;
  auto hide = [&](int n) {  // the last n rows past the count
    std::string b = whole;
    b[4] = static_cast<char>(12 - n);
    tt::putText("PLAYER.DBF", b);
  };
  auto hidden = rowsOf("PLAYER");
  hidden.erase(hidden.begin(), hidden.begin() + 7);
  for (int op = 0; op < 3; ++op) {
    SCOPED_TRACE(op);
    hide(5);
    fs::remove("PLAYER.DBF.ROWS");
    tt::reports().clear();
    DATA4* d = d4open(&cb, "PLAYER");
    ASSERT_NE(d, nullptr);
    expectOneReport(e4rows, "PLAYER.DBF", "5 whole rows past its count, left as they are");
    long rows = 0, bytes = 0;
    EXPECT_EQ(d4past_count(d, &rows, &bytes), 0);
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(bytes, 1);  // the end-of-file byte
    ASSERT_NE(i4open(d, "PLAYER"), nullptr);  // the index was of 12 rows: rebuilt
    long left = 7;
    if (op == 0) {
      ASSERT_EQ(d4append_blank(d), 0);
      ++left;
    }
    if (op == 1) {
      ASSERT_EQ(d4pack(d), 0);
      left = 6;  // one of the seven was deleted
    }
    if (op == 2) {
      ASSERT_EQ(d4zap(d, 1, 2), 0);
      left = 5;
    }
    ASSERT_EQ(d4close(d), 0);
    EXPECT_EQ(rowsOf("PLAYER.DBF.ROWS"), hidden);
    EXPECT_EQ(rowsOf("PLAYER").size(), static_cast<std::size_t>(left));
    if (tt::havePeers()) {  // the kept rows are a table the peers read
      auto [rc, out] = tt::run("/usr/bin/python3 -c \"import dbfread; t = dbfread.DBF('PLAYER.DBF.ROWS', "
                               "encoding='cp437', load=True); print(len(t.records) + len(t.deleted))\"");
      EXPECT_EQ(out, "5\n");
      d = d4open(&cb, "PLAYER");
      EXPECT_EQ(tt::peerRows("PLAYER.DBF"), tt::ownRows(d));
      d4close(d);
    }
    d = d4open(&cb, "PLAYER");
    EXPECT_EQ(d4past_count(d, &rows, &bytes), 0);
    EXPECT_EQ(rows, 0);
    d4close(d);
  }
  // An earlier kept file stays: the next rows go to .ROWS2.
  hide(2);
  std::string first = tt::fileText("PLAYER.DBF.ROWS");
  tt::reports().clear();
  DATA4* d = d4open(&cb, "PLAYER");
  expectOneReport(e4rows, "PLAYER.DBF", "2 whole rows past its count, left as they are");
  tt::reports().clear();
  ASSERT_EQ(d4append_blank(d), 0);
  ASSERT_EQ(d4close(d), 0);
  expectOneReport(e4rows, "PLAYER.DBF", "2 whole rows past its count copied to .ROWS2 before changes");
  EXPECT_EQ(tt::fileText("PLAYER.DBF.ROWS"), first);
  EXPECT_EQ(rowsOf("PLAYER.DBF.ROWS2").size(), 2u);
  // When they cannot be kept, nothing is written over them.
  hide(3);
  d = d4open(&cb, "PLAYER");
  ASSERT_EQ(d4append_blank(d), 0);  // held until the close
  ks::table::io::setFaults({0, 1, 0});
  EXPECT_EQ(d4close(d), e4full);
  ks::table::io::clearFaults();
  EXPECT_EQ(tt::fileText("PLAYER.DBF").substr(H + 9 * R), whole.substr(H + 9 * R));
  EXPECT_FALSE(fs::exists("PLAYER.DBF.ROWS3"));
  // Bytes past the count that are no rows are not reported.
  tt::putText("PLAYER.DBF", whole + std::string(30, 'j'));  // after the end-of-file byte
  tt::reports().clear();
  d = d4open(&cb, "PLAYER");
  EXPECT_TRUE(tt::reports().empty());
  long rows = -1, bytes = -1;
  EXPECT_EQ(d4past_count(d, &rows, &bytes), 0);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(bytes, 31);
  d4close(d);
}

// A count above the rows is another program's append halfway when the row
// follows (here a program whose library locks: its count written, the row
// still to come, the file held under its write lock): the open waits and
// opens the table whole. One whose row never comes is damage.
TEST_F(HostileTest, ACountAboveTheRowsIsAnAppendHalfwayOrDamage) {
  makePlayers("PLAYER", 12);
  const std::string whole = tt::fileText("PLAYER.DBF");
  const std::size_t H = 32 + 2 * 32 + 1, R = 25;
  const std::string cut = whole.substr(0, H + 11 * R);  // the count says 12
  tt::putText("PLAYER.DBF", cut);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    int fd = ::open("PLAYER.DBF", O_RDWR);
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_SETLKW, &lk) != 0) _exit(2);
    if (::write(ready[1], "x", 1) != 1) _exit(3);
    ::usleep(50 * 1000);  // the open waits for the lock however long this takes
    const std::string rest = whole.substr(cut.size());
    _exit(::pwrite(fd, rest.data(), rest.size(), static_cast<off_t>(cut.size())) == static_cast<ssize_t>(rest.size()) ? 0 : 4);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  tt::reports().clear();
  DATA4* d = d4open(&cb, "PLAYER");
  int st = 0;
  ASSERT_EQ(::waitpid(writer, &st, 0), writer);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d4reccount(d), 12);
  EXPECT_TRUE(tt::reports().empty()) << tt::reports()[0].what;
  d4close(d);
  EXPECT_EQ(tt::fileText("PLAYER.DBF"), whole);

  tt::putText("PLAYER.DBF", cut);
  tt::reports().clear();
  EXPECT_EQ(d4open(&cb, "PLAYER"), nullptr);
  expectOneReport(e4data, "PLAYER.DBF", "record count above the rows in the file");
  EXPECT_EQ(tt::fileText("PLAYER.DBF"), cut);
}

// A table whose data file and index are links to files elsewhere: pack,
// zap and reindex write where the links point, and the links stay links.
TEST_F(HostileTest, TableThatIsALinkStaysALink) {
  fs::current_path(outside_);
  makePlayers("REAL", 30);
  fs::current_path(dir_);
  fs::create_symlink(outside_ + "/REAL.DBF", "PLAYER.DBF");
  fs::create_symlink(outside_ + "/REAL.MDX", "PLAYER.MDX");
  DATA4* d = d4open(&cb, "PLAYER");
  INDEX4* i = i4open(d, "PLAYER");
  ASSERT_NE(i, nullptr);
  ASSERT_EQ(d4pack(d), 0);
  ASSERT_EQ(d4zap(d, 1, 3), 0);
  ASSERT_EQ(i4reindex(i), 0);
  ASSERT_EQ(d4close(d), 0);
  EXPECT_EQ(kindOf("PLAYER.DBF"), 'l');
  EXPECT_EQ(kindOf("PLAYER.MDX"), 'l');
  EXPECT_EQ(rowsOf(outside_ + "/REAL").size(), 30u - 4u - 3u);  // 4 deleted, 3 zapped
  // An index that is only out of step is rebuilt where its link points.
  d = d4open(&cb, "PLAYER");
  d4go(d, 1);
  f4assign(d4field_j(d, 1), "Changed");
  d4write(d, 1);
  d4close(d);
  tt::reports().clear();
  d = d4open(&cb, "PLAYER");
  ASSERT_NE(i4open_build(d, "PLAYER", kTag), nullptr);
  EXPECT_EQ(tt::reports().size(), 1u);
  EXPECT_EQ(d4seek(d, "Changed"), r4success);
  d4close(d);
  EXPECT_EQ(kindOf("PLAYER.MDX"), 'l');
  EXPECT_EQ(kindOf(outside_ + "/REAL.MDX.BAD"), 'f');
  tt::reports().clear();
  std::string real = outside_ + "/REAL";
  d = d4open(&cb, real.c_str());
  EXPECT_NE(i4open(d, real.c_str()), nullptr);
  EXPECT_TRUE(tt::reports().empty());
  if (tt::havePeers()) {
    EXPECT_EQ(tt::peerRows("PLAYER.DBF"), tt::ownRows(d));
    EXPECT_TRUE(tt::sameEntries(tt::peerKeys("PLAYER.MDX", "PLAYER"), tt::expectedFromRows(d, 1)));
  }
  d4close(d);
}

// A create never follows a link at the real name, dangling or not.
TEST_F(HostileTest, CreateNeverFollowsALink) {
  fs::create_symlink(outside_ + "/made.dbf", "NEWT.DBF");
  EXPECT_EQ(d4create(&cb, "NEWT", kFields, nullptr), nullptr);
  EXPECT_EQ(cb.error_code, e4create);
  EXPECT_FALSE(fs::exists(outside_ + "/made.dbf"));
  fs::remove("NEWT.DBF");
  fs::create_symlink(outside_ + "/made.mdx", "NEWT.MDX");
  DATA4* d = d4create(&cb, "NEWT", kFields, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(i4create(d, "NEWT", kTag), nullptr);
  EXPECT_EQ(cb.error_code, e4create);
  EXPECT_FALSE(fs::exists(outside_ + "/made.mdx"));
  // The open routines' call: the link is kept aside as a link, a new index
  // made in its place.
  tt::reports().clear();
  ASSERT_NE(i4open_build(d, "NEWT", kTag), nullptr);
  expectOneReport(e4index, "NEWT.MDX", "index is a link to nothing: rebuilt, old kept as .BAD");
  EXPECT_EQ(kindOf("NEWT.MDX"), 'f');
  EXPECT_EQ(kindOf("NEWT.MDX.BAD"), 'l');
  EXPECT_FALSE(fs::exists(outside_ + "/made.mdx"));
  d4close(d);
}

}  // namespace
