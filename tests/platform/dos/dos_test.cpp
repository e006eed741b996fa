// Directory search, file times and what a path names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos/dos.h"

namespace {

// Gives each test a fresh temporary directory of its own, so tests can create, relink and delete
// names without seeing what another one left behind.
class Dir : public ::testing::Test {
 protected:
  void SetUp() override {
    // This has to be a writable array: mkdtemp replaces the X characters in place, and root then
    // takes the finished name.
    char tmpl[] = "/tmp/ks_dos_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

  std::string path(const std::string& name) const { return root + "/" + name; }
  // Creates an empty file, or leaves the content of an existing one alone. A failed assertion here
  // ends only this helper, not the test that called it.
  void touch(const std::string& name) {
    int fd = ::open(path(name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }

  std::string root;
};

// A directory returns its names in no fixed order, so they are sorted before any comparison; the
// order is by byte value, with capitals before small letters.
std::vector<std::string> Listed(const dos::Directory& d) {
  std::vector<std::string> names;
  d.list([&](const char* n) { names.push_back(n); });
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(Dir, DirectoryListsItsNamesEachTimeAndReadsFileTimesByName) {
  ASSERT_EQ(::mkdir(path("Area").c_str(), 0755), 0);
  touch("Area/1.KSG");
  touch("Area/2.ksg");
  ASSERT_EQ(::mkdir(path("Area/3.ksg").c_str(), 0755), 0);
  // 14 March 2024, 13:45:58 local time.
  std::tm tm{};
  // The year counts from 1900 and the month from 0, so 124 and 2 mean March 2024. The -1 below
  // lets mktime decide whether summer time applies.
  tm.tm_year = 124, tm.tm_mon = 2, tm.tm_mday = 14, tm.tm_hour = 13, tm.tm_min = 45, tm.tm_sec = 58;
  tm.tm_isdst = -1;
  timespec times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("Area/1.KSG").c_str(), times, 0), 0);

  dos::Directory d;
  EXPECT_TRUE(Listed(d).empty());  // not open: nothing
  std::uint16_t date = 0, time = 0;
  EXPECT_FALSE(d.fileTime("1.KSG", &date, &time));

  ASSERT_TRUE(d.open(path("AREA")));  // found whatever its case
  std::vector<std::string> all = {".", "..", "1.KSG", "2.ksg", "3.ksg"};
  EXPECT_EQ(Listed(d), all);
  EXPECT_EQ(Listed(d), all);  // a second search starts from the beginning again

  ASSERT_TRUE(d.fileTime("1.KSG", &date, &time));
  // The date packs the years since 1980, the month and the day: 44 * 512 + 3 * 32 + 14 = 22638.
  // The time keeps seconds in steps of two, so 58 is stored as 29.
  EXPECT_EQ(date, (2024 - 1980) * 512 + 3 * 32 + 14);
  EXPECT_EQ(time, 13 * 2048 + 45 * 32 + 58 / 2);
  EXPECT_FALSE(d.fileTime("1.ksg", &date, &time));  // the name as it is
  EXPECT_FALSE(d.fileTime("3.ksg", &date, &time));  // a directory
  EXPECT_FALSE(d.fileTime("4.ksg", &date, &time));

  touch("plain");
  EXPECT_FALSE(d.open(path("plain")));
  // The object was open on Area before this; a failed open leaves it closed and does not keep the
  // earlier directory.
  EXPECT_FALSE(d.isOpen());
  EXPECT_FALSE(d.open(path("none")));
}

// A DOS directory entry holds 1980-01-01 00:00:00 to 2107-12-31 23:59:58
// (local time, two seconds a step); a time outside is stored as the nearer
// end, the date and the time together.
TEST(DosStamp, TimesOutsideTheDosRangeTakeItsEnds) {
  // The ends as packed values: 33 for the first date, 65439 for the last one and 49021 for the
  // last time. The year has seven bits, so 127 is its limit.
  constexpr unsigned kFirst = 1 * 32 + 1, kLast = 127 * 512 + 12 * 32 + 31, kLastTime = 23 * 2048 + 59 * 32 + 29;
  struct Case {
    int y, mo, d, h, mi, s;
    unsigned date, time;
  } cases[] = {
      {1970, 1, 2, 0, 0, 0, kFirst, 0},
      {1975, 6, 15, 12, 30, 10, kFirst, 0},  // not 1980-06-15 12:30:10
      {1979, 12, 31, 23, 59, 59, kFirst, 0},
      {1980, 1, 1, 0, 0, 0, kFirst, 0},
      {1980, 1, 1, 0, 0, 3, kFirst, 1},
      {1999, 8, 16, 13, 45, 58, 19 * 512 + 8 * 32 + 16, 13 * 2048 + 45 * 32 + 29},
      {2107, 12, 31, 23, 59, 58, kLast, kLastTime},
      {2107, 12, 31, 23, 59, 59, kLast, kLastTime},
      {2108, 1, 1, 0, 0, 0, kLast, kLastTime},  // not a date of 1980 (16 bits over)
      {2200, 7, 1, 8, 0, 0, kLast, kLastTime},
  };
  for (const Case& c : cases) {
    std::tm tm{};
    tm.tm_year = c.y - 1900, tm.tm_mon = c.mo - 1, tm.tm_mday = c.d;
    tm.tm_hour = c.h, tm.tm_min = c.mi, tm.tm_sec = c.s, tm.tm_isdst = -1;
    std::uint16_t date = 0, time = 0;
    // mktime reads the fields as local time and the stamp is local too, so the expected figures
    // hold in whatever time zone the test runs. An odd second is rounded down: 3 seconds give step
    // 1.
    dos::dosStamp(std::mktime(&tm), &date, &time);
    EXPECT_EQ(date, c.date) << c.y << "-" << c.mo << "-" << c.d;
    EXPECT_EQ(time, c.time) << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
  }
}

// One spelling for every way of writing a path to one place, whether it is
// there yet or not.
TEST_F(Dir, IdentityPathSpellsEveryPathToOnePlaceTheSameWay) {
  ASSERT_EQ(::mkdir(path("d").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(path("e").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("d", path("link").c_str()), 0);
  // The temporary directory may itself be reached through a link, so the expected paths start from
  // its resolved name. realpath allocates the result when given null, hence the free.
  char* r = ::realpath(root.c_str(), nullptr);
  ASSERT_NE(r, nullptr);
  std::string real = r;
  std::free(r);
  // Parts that exist take their spelling on disk, with links followed; parts that do not exist are
  // put in capitals. In "./D/./pstats.dbf" the D matches the directory d and the file is absent,
  // which gives "/d/PSTATS.DBF". Dots, repeated or trailing slashes and backslashes leave no
  // trace.
  struct Case {
    const char* path;
    const char* is;
  } cases[] = {
      {"d", "/d"},          {"./d", "/d"},        {"d/.", "/d"},       {"D/", "/d"},
      {"d//", "/d"},        {"e/../d", "/d"},     {"link", "/d"},      {"LINK/.", "/d"},
      {"d\\", "/d"},        {"d/PSTATS.DBF", "/d/PSTATS.DBF"},      {"./D/./pstats.dbf", "/d/PSTATS.DBF"},
      {"new", "/NEW"},      {"./New/.", "/NEW"},  {"NEW/", "/NEW"},    {"new/sub/../x", "/NEW/X"},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::identityPath(root + "/" + c.path), real + c.is) << c.path;

  // Relative paths from the current directory.
  char cwd[4096];
  // The working directory belongs to the whole process, so it is saved and put back before the
  // fixture deletes root. The checks in between do not abort the test, so the way back is reached
  // even when one fails.
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(root.c_str()), 0);
  EXPECT_EQ(dos::identityPath("./d/."), real + "/d");
  EXPECT_EQ(dos::identityPath("D"), real + "/d");
  EXPECT_EQ(dos::identityPath("."), real);
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(dos::identityPath("Q:\\AREA1"), "");  // a drive with no directory here
}

// realPath gives what realpath() gives, below the known directory too (its
// own names looked up once: there a link to the real home), and a link
// below it is followed where it leads at the time of each call.
TEST_F(Dir, RealPathIsRealpathBelowTheKnownDirectoryToo) {
  ASSERT_EQ(::mkdir(path("real").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("real", path("home").c_str()), 0);
  ASSERT_EQ(::mkdir(path("real/AREA1").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(path("elsewhere").c_str(), 0755), 0);
  touch("real/AREA1/PSTATS.DBF");
  touch("elsewhere/PSTATS.DBF");
  touch("real/KSDOOR.DBF");
  // A relative link target counts from the directory holding the link, so this leads from
  // real/AREA2 to elsewhere beside real.
  ASSERT_EQ(::symlink("../elsewhere", path("real/AREA2").c_str()), 0);
  ASSERT_EQ(::symlink("AREA1/PSTATS.DBF", path("real/LINKED.DBF").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", path("real/DANGLING.DBF").c_str()), 0);
  // The system's own answer serves as the expected value; a path that cannot be resolved becomes
  // an empty string.
  auto libc = [](const std::string& p) {
    char* r = ::realpath(p.c_str(), nullptr);
    std::string out = r ? r : "";
    std::free(r);
    return out;
  };
  const std::string home = path("home");
  // Each text is appended to home. "/AREA2/../real" shows why ".." cannot be cancelled as text:
  // AREA2 leads to elsewhere, whose parent is root, so the result is root/real and not a name
  // below home.
  const char* cases[] = {"", "/", "/.", "/KSDOOR.DBF", "/AREA1", "/AREA1/", "/AREA1//PSTATS.DBF",
                         "/AREA1/./PSTATS.DBF", "/AREA1/../KSDOOR.DBF", "/AREA1/PSTATS.DBF/", "/AREA1/MISSING.DBF",
                         "/MISSING/PSTATS.DBF", "/KSDOOR.DBF/x", "/AREA2", "/AREA2/PSTATS.DBF", "/AREA2/../real",
                         "/LINKED.DBF", "/DANGLING.DBF", "/../real/KSDOOR.DBF", "/../../.."};
  // The same paths run with a known directory and with none; setting one may not change a single
  // answer.
  for (const std::string& known : {home, std::string()}) {
    dos::setKnownDirectory(known);
    for (const char* c : cases) {
      SCOPED_TRACE(known + " | " + c);
      EXPECT_EQ(dos::realPath(home + c), libc(home + c));
    }
  }
  dos::setKnownDirectory(home);
  EXPECT_EQ(dos::realPath(home + "/AREA2/PSTATS.DBF"), path("elsewhere/PSTATS.DBF"));
  // The link is replaced while the known directory stays set, so a remembered target for AREA2
  // would still give the file in elsewhere and fail below.
  ASSERT_EQ(::unlink(path("real/AREA2").c_str()), 0);
  ASSERT_EQ(::symlink("AREA1", path("real/AREA2").c_str()), 0);
  EXPECT_EQ(dos::realPath(home + "/AREA2/PSTATS.DBF"), path("real/AREA1/PSTATS.DBF"));
  // The known directory outlives the test, so it is cleared before the fixture removes the
  // directory it names.
  dos::setKnownDirectory("");
}

TEST_F(Dir, ListNamesLeavesOutTheDotsAndTellsWhyItCannotList) {
  touch("B");
  touch("a");
  // The old entry must disappear: the listing replaces what the vector held. A failed listing
  // empties it too and returns the errno value.
  std::vector<std::string> names = {"stale"};
  ASSERT_EQ(dos::listNames(root, &names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a"}));

  EXPECT_EQ(dos::listNames(path("none"), &names), ENOENT);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(dos::listNames(path("a"), &names), ENOTDIR);
}

// entryStatus describes the name itself and targetStatus what is reached after following links, so
// the two differ only for links. A dangling link therefore exists as an entry while its target
// does not.
TEST_F(Dir, EntryAndTargetStatusTellLinksFromWhatTheyLeadTo) {
  touch("file");
  // Extends the empty file to seven bytes, a size that can be recognised when it is read through
  // the link.
  ASSERT_EQ(::truncate(path("file").c_str(), 7), 0);
  ASSERT_EQ(::symlink("file", path("link").c_str()), 0);
  ASSERT_EQ(::symlink("nothing", path("dangling").c_str()), 0);
  ASSERT_EQ(::link(path("file").c_str(), path("hard").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);

  struct Case {
    const char* name;
    dos::Kind entry, target;
  } cases[] = {
      {"file", dos::Kind::File, dos::Kind::File},
      {"link", dos::Kind::Link, dos::Kind::File},
      {"dangling", dos::Kind::Link, dos::Kind::None},
      {"pipe", dos::Kind::Pipe, dos::Kind::Pipe},
      {".", dos::Kind::Directory, dos::Kind::Directory},
      {"none", dos::Kind::None, dos::Kind::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dos::entryStatus(path(c.name)).kind, c.entry);
    EXPECT_EQ(dos::targetStatus(path(c.name)).kind, c.target);
  }

  dos::Status f = dos::targetStatus(path("link"));
  EXPECT_EQ(f.size, 7);
  // A hard link is a second name for the same file and shares its identity; a symbolic link is a
  // file of its own and has another.
  EXPECT_EQ(f.identity(), dos::entryStatus(path("hard")).identity());
  EXPECT_NE(f.identity(), dos::entryStatus(path("link")).identity());
  dos::Status none = dos::targetStatus(path("dangling"));
  EXPECT_FALSE(none);
  EXPECT_EQ(none.err, ENOENT);
  // Missing files have an empty identity, so two of them would compare as equal; check that a
  // status is valid before comparing identities.
  EXPECT_EQ(none.identity(), "");
}

}  // namespace
