// The open routines' contract: an open table with a working index, or null
// handles after one report. Missing tables are created silently; tables
// that exist but cannot be used are reported and never created over; an
// index that cannot be used is kept aside and rebuilt, and when that fails
// the table is not given out.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <memory>

#include "door/REPORT.h"
#include "platform/table/fileio.h"
#include "doorhome.h"

namespace fs = std::filesystem;
using kstest::Entries;

namespace fld = ks::fld;

namespace {

// The errors and notes REPORT is told, in one list (steps and notices are
// ignored); notes: how many of them were notes.
class Capture : public ks::report::Listener {
 public:
  void step(const char*) override {}
  void stepDone() override {}
  void notice(const char*) override {}
  void error(int code, const char* file, const char* what) override {
    errors.push_back({code, file ? file : "", what ? what : ""});
  }
  void note(int code, const char* file, const char* what) override {
    ++notes;
    error(code, file, what);
  }
  long notes = 0;
  struct Error {
    int code;
    std::string file, what;
  };
  std::vector<Error> errors;
};

struct Routine {
  const char* name;
  std::function<std::int16_t()> open;
  DATA4** data;
  INDEX4** index;
  const char* file;  // the data file, from home
};

const Routine kRoutines[] = {
    {"OpenDoor", [] { ks::OpenDoor(); return std::int16_t{0}; }, &ks::data, &ks::index, "KSDOOR.DBF"},
    {"OpenPlayer", [] { return ks::OpenPlayer(); }, &ks::data, &ks::index, "PLAYER.DBF"},
    {"OpenRatingBase", [] { return ks::OpenRatingBase(); }, &ks::rdata, &ks::rindex, "RBASE.DBF"},
    {"OpenGame", [] { return ks::OpenGame(); }, &ks::data, &ks::index, "AREA1/CHESS1.DBF"},
    {"OpenPstats", [] { ks::OpenPstats(); return std::int16_t{0}; }, &ks::psdata, &ks::psindex, "AREA1/PSTATS.DBF"},
    {"OpenPlayerBase", [] { return ks::OpenPlayerBase(); }, &ks::pbdata, &ks::pbindex, "AREA1/PBASE.DBF"},
};

class OpenRoutines : public kstest::Home {
 protected:
  void SetUp() override {
    kstest::Home::SetUp();
    old_ = ks::report::setListener(&capture);
    kstest::SetArea("CHESS1", "area1");
    fs::create_directory(home + "/AREA1");
  }
  void TearDown() override {
    ks::table::io::clearFaults();
    ks::report::setListener(old_);
    kstest::Home::TearDown();
  }
  // Everything below home, with the kind of each entry.
  std::vector<std::string> Tree() {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator(); ++it) {
      struct stat st;
      ::lstat(it->path().c_str(), &st);
      out.push_back(fs::relative(it->path(), home).string() + (S_ISLNK(st.st_mode) ? "@" : S_ISDIR(st.st_mode) ? "/" : ""));
      if (S_ISLNK(st.st_mode)) it.disable_recursion_pending();
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 public:
  void Deny(const std::string& path) {
    ks::table::io::FaultPlan plan;
    plan.unreadable = path;
    ks::table::io::setFaults(plan);
    ::chmod(path.c_str(), 0);  // refused by the file system too, when not run as root
  }

 protected:
  Capture capture;

 private:
  ks::report::Listener* old_ = nullptr;
};

void PutText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A missing table is created silently, and comes with a working index.
TEST_F(OpenRoutines, MissingTablesAreCreatedSilently) {
  for (const Routine& r : kRoutines) {
    SCOPED_TRACE(r.name);
    r.open();
    ASSERT_NE(*r.data, nullptr);
    EXPECT_NE(*r.index, nullptr);
    EXPECT_EQ(d4seek(*r.data, "nobody"), r4eof);
    d4close(*r.data);
    EXPECT_TRUE(kstest::Exists(home + "/" + r.file));
  }
  EXPECT_TRUE(capture.errors.empty());
}

// A data file that exists but cannot be used: one report with its name and
// what it is, null handles, and nothing created in its place or beside it.
TEST_F(OpenRoutines, TablesThatCannotBeUsedAreReportedNotCreated) {
  struct Damage {
    const char* what;
    std::function<void(OpenRoutines&, const std::string&)> build;
    int code;
  };
  const Damage damages[] = {
      {"a directory", [](OpenRoutines&, const std::string& p) { fs::create_directory(p); }, e4notfile},
      {"a FIFO", [](OpenRoutines&, const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, e4notfile},
      {"a link to nothing", [](OpenRoutines&, const std::string& p) { fs::create_symlink("/nonexistent/x.dbf", p); },
       e4notfile},
      {"a link to /dev/zero", [](OpenRoutines&, const std::string& p) { fs::create_symlink("/dev/zero", p); },
       e4notfile},
      {"unreadable",
       [](OpenRoutines& t, const std::string& p) {
         PutText(p, std::string("\x03\x7e\x0c\x14\0\0\0\0", 8) + std::string(100, ' '));
         t.Deny(p);
       },
       e4access},
      {"shorter than a header", [](OpenRoutines&, const std::string& p) { PutText(p, "\x03 short"); }, e4format},
      {"a damaged header",
       [](OpenRoutines&, const std::string& p) {
         PutText(p, std::string("\x03\x7e\x0c\x14\x01\0\0\0\xff\x7f\x15\0", 12) + std::string(60, '\0'));
       },
       e4data},
  };
  for (const Routine& r : kRoutines) {
    for (const Damage& d : damages) {
      SCOPED_TRACE(std::string(r.name) + ", the table " + d.what);
      ks::table::io::clearFaults();
      std::string path = home + "/" + r.file;
      std::error_code ec;
      fs::remove_all(path, ec);
      d.build(*this, path);
      auto before = Tree();
      capture.errors.clear();
      capture.notes = 0;
      *r.data = reinterpret_cast<DATA4*>(1);  // the routine must set it
      std::int16_t rc = r.open();
      EXPECT_EQ(*r.data, nullptr);
      EXPECT_EQ(*r.index, nullptr);
      EXPECT_NE(ks::CodeBase.error_code, 0);
      if (std::string(r.name) == "OpenGame") {
        EXPECT_EQ(rc, -1);
      }
      ASSERT_EQ(capture.errors.size(), 1u);
      EXPECT_EQ(capture.errors[0].code, d.code);
      EXPECT_EQ(capture.notes, 0);  // a failure, not a note
      std::string base = fs::path(r.file).filename().string();
      EXPECT_TRUE(capture.errors[0].file.size() > base.size() &&
                  capture.errors[0].file.compare(capture.errors[0].file.size() - base.size(), base.size(), base) == 0)
          << capture.errors[0].file;
      ks::table::io::clearFaults();
      EXPECT_EQ(Tree(), before);
      ::chmod(path.c_str(), 0600);
      fs::remove_all(path, ec);
    }
  }
}

// An area path that names a file: its tables are reported, not made, and
// the program goes on (the fatal "1" is for a pstats that was missing and
// could not be created).
TEST_F(OpenRoutines, AreaPathThatIsAFileIsReported) {
  PutText(home + "/afile", "x");
  kstest::SetArea("X", "afile");
  ks::OpenPstats();
  EXPECT_EQ(ks::psdata, nullptr);
  EXPECT_EQ(ks::psindex, nullptr);
  ASSERT_EQ(capture.errors.size(), 1u);
  EXPECT_EQ(capture.errors[0].code, e4notfile);
  EXPECT_EQ(capture.errors[0].what, "table path runs through a file");
  EXPECT_EQ(ks::OpenGame(), -1);
  EXPECT_EQ(ks::data, nullptr);
  EXPECT_EQ(capture.errors.size(), 2u);
}

// The record routines on a table that cannot be opened read a blank record
// and write nothing; in particular the field of the table read before (now
// closed) is not read again.
TEST_F(OpenRoutines, RecordsOfTablesThatCannotBeOpenedReadBlank) {
  ks::OpenPlayer();
  kstest::AppendRow(ks::data, {"ALICE"});
  d4close(ks::data);
  ks::PlayerRecord p;
  ks::PLRECNO = 2;
  ks::ReadPlayerRecord(&p, 0);  // leaves field on the closed player table
  EXPECT_STREQ(p.name, "ALICE");
  fs::create_directory(home + "/AREA1/CHESS1.DBF");
  ks::GameRecord g;
  std::memset(&g, 'x', sizeof g);
  ks::GMRECNO = 1;
  ks::ReadGameRecord(&g, 0);
  EXPECT_STREQ(g.white_name, "");
  ks::WriteGameRecord(&g);
  ASSERT_TRUE(fs::is_directory(home + "/AREA1/CHESS1.DBF"));
  fs::remove(home + "/KSDOOR.DBF");
  ASSERT_EQ(::mkfifo((home + "/KSDOOR.DBF").c_str(), 0600), 0);
  ks::DoorRecord door;
  ks::KSRECNO = 1;
  ks::ReadDoorRecord(&door, 0);
  EXPECT_STREQ(door.door_id, "");
  EXPECT_EQ(capture.errors.size(), 3u);
}

// The index of a table is any of the things a hostile environment leaves
// at its name: the open routine keeps it aside, rebuilds it from the rows,
// says so once, and every seek finds its row again, so a routine that adds
// a name only when it is not found adds none (the recalculation's way).
TEST_F(OpenRoutines, UnusableIndexesAreRebuiltSoSeeksFindTheRows) {
  const std::string mdx = home + "/RBASE.MDX";
  struct Bad {
    const char* what;
    std::function<void(OpenRoutines&)> build;
  };
  const Bad bads[] = {
      {"wrong version byte",
       [&](OpenRoutines&) {
         std::fstream f(mdx, std::ios::in | std::ios::out | std::ios::binary);
         f.put('\x05');
       }},
      {"0 bytes", [&](OpenRoutines&) { PutText(mdx, ""); }},
      {"under 2048 bytes", [&](OpenRoutines&) { PutText(mdx, std::string(2000, '\x02')); }},
      {"random bytes",
       [&](OpenRoutines&) {
         std::string b(12288, 0);
         unsigned x = 7;
         for (char& c : b) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
         PutText(mdx, b);
       }},
      {"another table's index",
       [&](OpenRoutines&) { fs::copy_file(home + "/KSDOOR.MDX", mdx, fs::copy_options::overwrite_existing); }},
      {"a directory",
       [&](OpenRoutines&) {
         fs::remove(mdx);
         fs::create_directory(mdx);
       }},
      {"a link to /dev/zero",
       [&](OpenRoutines&) {
         fs::remove(mdx);
         fs::create_symlink("/dev/zero", mdx);
       }},
      {"unreadable", [&](OpenRoutines& t) { t.Deny(mdx); }},
  };
  ks::OpenDoor();  // a KSDOOR.MDX to copy
  d4close(ks::data);
  ks::OpenRatingBase();
  for (int i = 0; i < 40; ++i) kstest::AppendRow(ks::rdata, {"PLAYER " + std::to_string(i), "1500"});
  d4close(ks::rdata);
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.what);
    ks::table::io::clearFaults();
    for (const auto& e : fs::directory_iterator(home))
      if (e.path().filename().string().rfind("RBASE.MDX", 0) == 0) {
        ::chmod(e.path().c_str(), 0600);
        fs::remove_all(e.path());
      }
    ks::OpenRatingBase();  // a sound index again
    d4close(ks::rdata);
    b.build(*this);
    capture.errors.clear();
    capture.notes = 0;
    ks::report::TakeErrorCount();
    for (int i = 0; i < 40; ++i) ks::AddPlayerBaseRating(("PLAYER " + std::to_string(i)).c_str(), "1600");
    ks::table::io::clearFaults();
    ks::OpenRatingBase();
    ASSERT_NE(ks::rdata, nullptr);
    EXPECT_EQ(d4reccount(ks::rdata), 40);
    EXPECT_EQ(d4seek(ks::rdata, "PLAYER 39"), r4success);
    EXPECT_EQ(kstest::FieldText(ks::rdata, d4recno(ks::rdata), fld::rbase::kRating), "1600");
    d4close(ks::rdata);
    ASSERT_EQ(capture.errors.size(), 1u);
    EXPECT_EQ(capture.errors[0].code, e4index);
    EXPECT_NE(capture.errors[0].what.find("rebuilt"), std::string::npos) << capture.errors[0].what;
    // Put right: a note, which no run counts as a failure.
    EXPECT_EQ(capture.notes, 1);
    EXPECT_EQ(ks::report::TakeErrorCount(), 0);
    EXPECT_TRUE(kstest::Exists(mdx + ".BAD"));
  }
  if (kstest::ReaderAvailable()) {
    bool ok = false;
    std::string out = kstest::Check(home, &ok);
    EXPECT_TRUE(ok) << out;
  }
}

// When the index cannot be rebuilt (no permission to change the home
// directory, a full disk), the open routine gives no table at all: the
// caller that adds a name only when its seek fails adds nothing.
TEST_F(OpenRoutines, IndexThatCannotBeRebuiltGivesNoTable) {
  ks::OpenRatingBase();
  for (int i = 0; i < 40; ++i) kstest::AppendRow(ks::rdata, {"PLAYER " + std::to_string(i), "1500"});
  d4close(ks::rdata);
  for (int full = 0; full < 2; ++full) {
    SCOPED_TRACE(full ? "disk full" : "no permission");
    PutText(home + "/RBASE.MDX", "");
    ks::table::io::FaultPlan plan = full ? ks::table::io::FaultPlan{0, 1, 0} : ks::table::io::FaultPlan{};
    if (!full) plan.lockedDir = home;
    ks::table::io::setFaults(plan);
    capture.errors.clear();
    ks::OpenRatingBase();
    EXPECT_EQ(ks::rdata, nullptr);
    EXPECT_EQ(ks::rindex, nullptr);
    EXPECT_EQ(ks::CodeBase.error_code, full ? e4full : e4access);
    ASSERT_EQ(capture.errors.size(), 1u);
    EXPECT_NE(capture.errors[0].what.find("not rebuilt"), std::string::npos) << capture.errors[0].what;
    capture.errors.clear();
    ks::AddPlayerBaseRating("PLAYER 3", "1700");
    EXPECT_EQ(capture.errors.size(), 1u);
    ks::table::io::clearFaults();
    ks::OpenRatingBase();
    EXPECT_EQ(d4reccount(ks::rdata), 40);
    d4close(ks::rdata);
  }
}

}  // namespace
