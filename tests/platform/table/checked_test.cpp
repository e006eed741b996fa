// An index is checked against its rows once per state of its files: a table
// left as this library wrote or checked it opens without a check, and one
// changed by another program in any way opens only after the check found
// it out and rebuilt the index.
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

#include "helpers.h"

namespace {

using tt::reports;

const FIELD4INFO kFields[] = {{"name", 'C', 10, 0}, {"note", 'C', 6, 0}, {nullptr, 0, 0, 0}};
const TAG4INFO kTag[] = {{"name", "NAME", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};

class CheckedTest : public tt::TableTest {
 protected:
  // T.DBF with its index, rows A.. of the given count, written and closed
  // here (so its state is noted as in step).
  void make(int rows) {
    DATA4* d = d4create(&cb, "T", kFields, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(i4create(d, "T", kTag), nullptr);
    for (int i = 0; i < rows; ++i) {
      ASSERT_EQ(d4append_blank(d), 0);
      f4assign(d4field_j(d, 1), std::string(1, static_cast<char>('A' + i)).c_str());
      ASSERT_EQ(d4write(d, d4recno(d)), 0);
    }
    ASSERT_EQ(d4close(d), 0);
  }
  DATA4* open() {
    DATA4* d = d4open(&cb, "T");
    if (d && !i4open_build(d, "T", kTag)) {
      d4close(d);
      return nullptr;
    }
    return d;
  }
  // The number of the row the seek finds, or 0.
  static long find(DATA4* d, const char* key) { return d4seek(d, key) == r4success ? d4recno(d) : 0; }
  int rebuilt() const {
    int n = 0;
    for (const tt::Report& r : reports()) n += r.code == e4index;
    return n;
  }
};

// Bytes of T.DBF written by another program (no index kept): at offset off.
void Poke(long off, const std::string& bytes) {
  int fd = ::open("T.DBF", O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), off), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

long long MtimeNs(const char* path) {
  struct stat st;
  ::stat(path, &st);
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

TEST_F(CheckedTest, AnUnchangedTableIsTrustedAndSeeksRight) {
  make(3);
  for (int i = 0; i < 3; ++i) {
    DATA4* d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(find(d, "B"), 2);
    d4close(d);
  }
  EXPECT_EQ(rebuilt(), 0);
  // Nothing was written by the opens: the files keep their times.
  long long t = MtimeNs("T.DBF");
  DATA4* d = open();
  d4close(d);
  EXPECT_EQ(MtimeNs("T.DBF"), t);
}

// Each change is made right after this library closed the table (within
// the same step of the file system's clock, as a fast program would).
TEST_F(CheckedTest, AChangeBehindItsBackIsFoundAndTheIndexRebuilt) {
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* key;  // a key the rebuilt index must find
    long row;
  };
  const int H = 32 + 2 * 32 + 1;  // header: 2 fields and the terminator
  const int R = 1 + 10 + 6;
  const Case cases[] = {
      {"a row appended raw, count raised",
       [&] {
         Poke(H + 3 * R, std::string(" D         x     \x1a", R + 1));
         Poke(4, std::string("\x04\0\0\0", 4));
       },
       "D", 4},
      {"a key rewritten in place",
       [&] { Poke(H + 1 * R + 1, "Z"); },
       "Z", 2},
      {"a key rewritten, the last-write time set back",
       [&] {
         long long t = MtimeNs("T.DBF");
         Poke(H + 2 * R + 1, "Y");
         struct timespec ts[2] = {{t / 1000000000LL, t % 1000000000LL}, {t / 1000000000LL, t % 1000000000LL}};
         ASSERT_EQ(::utimensat(AT_FDCWD, "T.DBF", ts, 0), 0);
       },
       "Y", 3},
      {"the index put back from an older copy",
       [&] {
         std::filesystem::copy_file("T.MDX", "OLD.MDX");
         DATA4* d = open();
         d4go(d, 1);
         f4assign(d4field_j(d, 1), "Q");
         d4write(d, 1);
         d4close(d);
         std::filesystem::rename("OLD.MDX", "T.MDX");
       },
       "Q", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("T.DBF");
    std::filesystem::remove("T.MDX");
    make(3);
    c.change();
    reports().clear();
    DATA4* d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(rebuilt(), 1);
    EXPECT_EQ(find(d, c.key), c.row);
    d4close(d);
    for (const auto& e : std::filesystem::directory_iterator("."))
      if (e.path().filename().string().find(".BAD") != std::string::npos) std::filesystem::remove(e.path());
  }
}

// The table's own writes (a row changed, a pack) leave it trusted, and a
// change by another program after them is still found.
TEST_F(CheckedTest, OwnWritesStayTrustedForeignOnesDoNot) {
  make(4);
  DATA4* d = open();
  d4go(d, 2);
  f4assign(d4field_j(d, 1), "K");
  d4write(d, 2);
  d4go(d, 3);
  d4delete(d);
  ASSERT_EQ(d4pack(d), 0);
  d4close(d);
  d = open();
  EXPECT_EQ(find(d, "K"), 2);
  EXPECT_EQ(find(d, "D"), 3);
  d4close(d);
  EXPECT_EQ(rebuilt(), 0);
  Poke(32 + 2 * 32 + 1 + 1, "W");  // row 1's key
  d = open();
  EXPECT_EQ(rebuilt(), 1);
  EXPECT_EQ(find(d, "W"), 1);
  d4close(d);
}

}  // namespace
