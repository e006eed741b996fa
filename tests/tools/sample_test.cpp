// kestrova-sample: the home directory it makes reads back through the table
// routines and through the independent readers, every .DBF/.MDX pair with
// its tag in the right order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "door/DBASERTN.h"
#include "platform/dos/dos.h"
#include "door/OPTIONS.h"

namespace fs = std::filesystem;

namespace fld = ks::fld;

namespace {

// Gives each test its own temporary directory. The generator runs as a child process, so its
// change of directory does not touch the test; only a test that calls current_path itself needs
// old_ restored.
class Sample : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    std::string tmpl = (fs::temp_directory_path() / "kssample-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    tmp_ = tmpl;
  }
  void TearDown() override {
    fs::current_path(old_);
    std::error_code ec;
    fs::remove_all(tmp_, ec);
  }
  // Joins the child's stderr to its stdout, so that messages can be searched in out. The result is
  // the exit status, or -1 when the child did not exit normally.
  int Run(const std::string& args, std::string* out = nullptr) {
    std::string cmd = std::string(KS_SAMPLE) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string text;
    char buf[1024];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int st = pclose(p);
    if (out) *out = text;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  fs::path old_, tmp_;
};

TEST_F(Sample, HomeDirectoryReadsBackEverywhere) {
  std::string home = (tmp_ / "demo").string();
  std::string out;
  ASSERT_EQ(Run(home + " --areas 6 --players 30 --games 80 --completed 60 --seed 7", &out), 0) << out;

  // Through the program's own routines.
  fs::current_path(home);
  ks::InitDatabase();
  EXPECT_FALSE(ks::ConfigFile(0));
  EXPECT_STREQ(ks::BBSNAME, "Kestrova Sample BBS");
  ks::OpenDoor();
  ASSERT_EQ(d4reccount(ks::data), 6);
  d4close(ks::data);
  ks::OpenPlayer();
  EXPECT_EQ(d4reccount(ks::data), 30);
  d4close(ks::data);

  std::set<char> dispositions;
  long moveFiles = 0, completed = 0;
  bool pairList = false;
  // KSRECNO is a global that selects the door row; the calls in this loop take no area argument,
  // so it has to be set before them.
  for (ks::KSRECNO = 1; ks::KSRECNO <= 6; ++ks::KSRECNO) {
    ks::DoorRecord door;
    ks::ReadDoorRecord(&door, 0);
    char dir[256];
    ASSERT_TRUE(ks::AreaDirectory(dir, sizeof dir, false));
    std::string areaDir = dos::resolve(dir);
    ASSERT_TRUE(fs::is_directory(areaDir)) << areaDir;
    // The generator writes PAIR.TXT and names ending in .KSG, while the checks here ask in lower
    // case, so they rely on dos::exists finding a name in either case.
    pairList = pairList || dos::exists((areaDir + "/pair.txt").c_str());
    ASSERT_EQ(ks::OpenGame(), 0);
    ASSERT_EQ(d4reccount(ks::data), 80);
    for (long r = 1; r <= 80; ++r) {
      d4go(ks::data, r);
      char status = f4str(d4field_j(ks::data, fld::game::kStatus))[0];
      dispositions.insert(status);
      if (status == 'C') ++completed;
      if (dos::exists((areaDir + "/" + std::to_string(r) + ".ksg").c_str())) {
        EXPECT_EQ(status, 'C');
        ++moveFiles;
      }
    }
    d4close(ks::data);
    ks::OpenPstats();
    EXPECT_GT(d4reccount(ks::psdata), 0);
    d4close(ks::psdata);
    ks::OpenPlayerBase();
    EXPECT_GT(d4reccount(ks::pbdata), 0);
    d4close(ks::pbdata);
  }
  // Collected over all 6 areas of 80 games, 480 rows in all, so that each letter has ample chance
  // to turn up.
  EXPECT_EQ(dispositions, (std::set<char>{'A', 'C', 'D', 'J', 'S'}));
  EXPECT_GT(moveFiles, 0);
  // Move files are left at the default of 50 percent here, so some completed games must be without
  // one.
  EXPECT_LT(moveFiles, completed);
  EXPECT_TRUE(pairList);

  // Through the independent readers: rows and the tag order of every pair.
  if (std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null && command -v index_dump >/dev/null") != 0)
    GTEST_SKIP() << "independent reader not installed";
  std::string cmd = std::string("/usr/bin/python3 ") + KS_DBFCHECK + " check " + home + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string text;
  char buf[1024];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << text;
  // ksdoor, player, rbase, and per area its game table, pstats and pbase.
  EXPECT_NE(text.find("pairs 21"), std::string::npos) << text;
}

TEST_F(Sample, SameSeedSameFiles) {
  // With --move-files 0 no .KSG file is made; the times of those files count back from the clock
  // and would differ between runs.
  std::string a = (tmp_ / "a").string(), b = (tmp_ / "b").string();
  ASSERT_EQ(Run(a + " --areas 2 --players 10 --games 20 --seed 3 --move-files 0"), 0);
  ASSERT_EQ(Run(b + " --areas 2 --players 10 --games 20 --seed 3 --move-files 0"), 0);
  // cmp -s is silent and exits with 0 only for identical bytes, and && carries a difference in the
  // first pair through to the status.
  std::string cmd = "cmp -s " + a + "/PLAYER.DBF " + b + "/PLAYER.DBF && cmp -s " + a +
                    "/AREA1/AREA1.DBF " + b + "/AREA1/AREA1.DBF";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(Sample, BadArgumentsAndExistingHome) {
  std::string home = (tmp_ / "h").string();
  std::string out;
  // In order: no directory, a value below the range, a missing value, players below 2, a
  // percentage above 100, an unknown option, a second directory and a negative count.
  for (const char* bad : {"", "--areas 0 x", "x --areas", "x --players 1", "x --completed 101",
                          "x --bogus 1", "x y", "x --games -3"}) {
    EXPECT_EQ(Run(bad, &out), 2) << bad;
    EXPECT_NE(out.find("usage:"), std::string::npos) << bad;
  }
  ASSERT_EQ(Run(home + " --areas 1 --players 2 --games 1"), 0);
  // The first run left ksdoor.dbf there, so the second one stops with 1, which sets it apart from
  // the 2 of a bad command line.
  EXPECT_EQ(Run(home, &out), 1);
  EXPECT_NE(out.find("already holds"), std::string::npos) << out;
}

// A kestro.cfg that cannot be written (here a directory in its place) is
// said, and the generator fails instead of reporting a finished home.
TEST_F(Sample, ConfigurationFileThatCannotBeWrittenFails) {
  std::string home = (tmp_ / "cfg").string();
  // Makes the home directory too. It holds no ksdoor.dbf, so the generator accepts it and gets as
  // far as the configuration file, its last step before the summary.
  fs::create_directories(home + "/kestro.cfg");
  std::string out;
  EXPECT_EQ(Run(home + " --areas 1 --players 4 --games 2 --completed 1 --seed 3", &out), 1) << out;
  EXPECT_NE(out.find("kestro.cfg cannot be written"), std::string::npos) << out;
  // "players," occurs only in the closing summary line, so its absence shows that success was not
  // reported.
  EXPECT_EQ(out.find("players,"), std::string::npos) << out;
}

}  // namespace
