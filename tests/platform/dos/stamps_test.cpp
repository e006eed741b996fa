// The stamp scanner: many directories listed and their chosen files stated on
// a pool of threads, handed back directory by directory; and the DOS stamp
// of a time, which keeps the zone's offsets per day.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/dos/stamps.h"

namespace dos {
bool operator==(const Stamp& a, const Stamp& b) { return a.key == b.key && a.date == b.date && a.time == b.time; }
}  // namespace dos

namespace {

// "N.ksg" (the exact name preferred), as the recalculation picks its move
// files.
bool Pick(const char* n, dos::Wanted* out) {
  char* end = nullptr;
  long k = std::strtol(n, &end, 10);
  if (k < 1 || n[0] == '0' || strcasecmp(end, ".ksg") != 0) return false;
  out->key = static_cast<std::uint32_t>(k);
  out->preferred = std::strcmp(end, ".ksg") == 0;
  return true;
}

class Stamps : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ks_stamps_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

  std::string path(const std::string& name) const { return root + "/" + name; }
  void touch(const std::string& name, std::time_t t) {
    int fd = ::open(path(name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0);
  }
  static dos::Stamp StampOf(std::uint32_t key, std::time_t t) {
    dos::Stamp s{key, 0, 0};
    dos::dosStamp(t, &s.date, &s.time);
    return s;
  }

  std::string root;
};

TEST_F(Stamps, EachDirectoryInTheOrderAskedItsChosenFilesByKey) {
  const std::time_t t0 = 1700000000;
  ASSERT_EQ(::mkdir(path("a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(path("B").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(path("big").c_str(), 0755), 0);
  touch("a/2.ksg", t0 + 20);
  touch("a/1.KSG", t0 + 10);
  touch("a/5.KSG", t0 + 50);  // another case first ...
  touch("a/5.ksg", t0 + 52);  // ... the exact name wins
  touch("a/6.Ksg", t0 + 60);  // only another case: taken
  touch("a/PSTATS.DBF", t0);
  touch("a/x.ksg", t0);
  ASSERT_EQ(::mkdir(path("a/3.ksg").c_str(), 0755), 0);  // not a file
  ASSERT_EQ(::symlink("2.ksg", path("a/4.ksg").c_str()), 0);  // followed
  ASSERT_EQ(::symlink("nowhere", path("a/7.ksg").c_str()), 0);  // leads nowhere
  touch("B/1.ksg", t0 + 100);
  // More files than one task states.
  std::vector<dos::Stamp> big;
  for (std::uint32_t k = 1; k <= 2600; ++k) {
    touch("big/" + std::to_string(k) + ".ksg", t0 + 2 * k);
    big.push_back(StampOf(k, t0 + 2 * k));
  }

  for (unsigned threads : {1u, 4u, 0u}) {
    SCOPED_TRACE(threads);
    dos::DirectoryStamps scan;
    // "b" finds B whatever its case; "" and a missing directory give nothing.
    scan.start({path("a"), "", path("b"), path("missing"), path("big")}, Pick, threads, true);
    EXPECT_GE(scan.threads(), 1u);
    const dos::DirectoryFiles& a = scan.wait(0);
    EXPECT_TRUE(a.listed);
    std::vector<dos::Stamp> want = {StampOf(1, t0 + 10), StampOf(2, t0 + 20), StampOf(4, t0 + 20),
                                    StampOf(5, t0 + 52), StampOf(6, t0 + 60)};
    EXPECT_EQ(a.stamps, want);
    std::vector<std::string> other = a.other;
    std::sort(other.begin(), other.end());
    EXPECT_EQ(other, (std::vector<std::string>{"PSTATS.DBF", "x.ksg"}));
    EXPECT_FALSE(scan.wait(1).listed);
    EXPECT_TRUE(scan.wait(1).stamps.empty());
    EXPECT_EQ(scan.wait(2).stamps, (std::vector<dos::Stamp>{StampOf(1, t0 + 100)}));
    EXPECT_FALSE(scan.wait(3).listed);
    EXPECT_EQ(scan.wait(4).stamps, big);
    scan.release(4);
    EXPECT_TRUE(scan.wait(4).stamps.empty());
  }
  {
    dos::DirectoryStamps scan;  // ended before anything is waited for
    scan.start({path("big"), path("a")}, Pick, 2);
  }
}

// The stamps of times every quarter of an hour over days that change the
// clocks (and a zone whose change is half an hour), against the C library's
// local time; a change of TZ takes effect at once.
TEST(DosStamp, LocalTimeAcrossChangesOfClocksAndZones) {
  const char* before = std::getenv("TZ");
  std::string saved = before ? before : "";
  auto expected = [](std::time_t t, std::uint16_t* date, std::uint16_t* time) {
    std::tm tm{};
    ASSERT_TRUE(::localtime_r(&t, &tm));
    *date = static_cast<std::uint16_t>((tm.tm_year + 1900 - 1980) * 512 + (tm.tm_mon + 1) * 32 + tm.tm_mday);
    *time = static_cast<std::uint16_t>(tm.tm_hour * 2048 + tm.tm_min * 32 + tm.tm_sec / 2);
  };
  for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "LHST-10:30LHDT-11,M10.1.0,M4.1.0", "EST5EDT,M3.2.0,M11.1.0"}) {
    SCOPED_TRACE(zone);
    ::setenv("TZ", zone, 1);
    ::tzset();
    // Around the changes of 2024 in each hemisphere.
    for (std::time_t from : {std::time_t{1711580400}, std::time_t{1727560800}, std::time_t{1730000000},
                             std::time_t{1712275200}}) {
      for (std::time_t t = from; t < from + 3 * 86400; t += 907) {
        std::uint16_t d = 0, s = 0, wd = 0, ws = 0;
        dos::dosStamp(t, &d, &s);
        expected(t, &wd, &ws);
        ASSERT_EQ(d, wd) << t;
        ASSERT_EQ(s, ws) << t;
      }
    }
  }
  if (before)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
