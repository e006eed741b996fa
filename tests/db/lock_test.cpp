// The home directory's lock across processes: a second taker is told who
// holds it, a holder that is killed leaves a lock that never blocks, and a
// home directory where the lock file cannot be made says why.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "db/LOCK.h"

namespace {

using ks::lock::HomeLock;

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kslockXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    home_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
  // A child process that takes the lock (or holds it shared), tells
  // through the pipe, and then sleeps until it is killed.
  pid_t holdInChild(bool shared = false) {
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(p[0]);
      HomeLock lock;
      HomeLock::Result r = shared ? lock.share(home_, "kssys standings") : lock.take(home_, "kssys recalc");
      char ok = r == HomeLock::Result::Taken ? 'y' : 'n';
      (void)!::write(p[1], &ok, 1);
      for (;;) ::pause();
    }
    ::close(p[1]);
    char ok = 0;
    EXPECT_EQ(::read(p[0], &ok, 1), 1);
    ::close(p[0]);
    EXPECT_EQ(ok, 'y');
    return pid;
  }
  static void kill(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  std::string home_;
};

TEST_F(LockTest, ASecondTakerIsToldWhoHoldsIt) {
  pid_t child = holdInChild();
  HomeLock lock;
  EXPECT_EQ(lock.take(home_, "kssys list players"), HomeLock::Result::Busy);
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(lock.holder().pid, child);
  EXPECT_EQ(lock.holder().command, "kssys recalc");
  EXPECT_EQ(lock.holder().since.size(), 19u);  // YYYY-MM-DD HH:MM:SS
  EXPECT_EQ(lock.holder().describe().rfind("kssys recalc (process " + std::to_string(child) +
                                           ", since ", 0),
            0u);
  kill(child);
}

TEST_F(LockTest, AKilledHolderNeverBlocksAndTheNewHolderIsNamed) {
  kill(holdInChild());
  HomeLock lock;
  ASSERT_EQ(lock.take(home_, "kssys pairings AREA1"), HomeLock::Result::Taken);
  ks::lock::Holder h = ks::lock::ReadHolder(lock.path());
  EXPECT_EQ(h.pid, ::getpid());
  EXPECT_EQ(h.command, "kssys pairings AREA1");
  lock.release();
  // Given back: taken again at once, in this process as in another.
  EXPECT_EQ(lock.take(home_, "again"), HomeLock::Result::Taken);
}

TEST_F(LockTest, NoLockFileCanBeMade) {
  HomeLock lock;
  EXPECT_EQ(lock.take(home_ + "/missing", "kssys recalc"), HomeLock::Result::Unavailable);
  EXPECT_NE(lock.error().find("No such file or directory"), std::string::npos) << lock.error();
}

// Readers share the lock with each other, never with a run that changes
// the tables; and where no lock file is, no run is at work: nothing is
// held and nothing is made.
TEST_F(LockTest, ReadersShareItWithEachOtherOnly) {
  HomeLock reader;
  EXPECT_EQ(reader.share(home_, "kssys standings"), HomeLock::Result::Taken);
  EXPECT_FALSE(reader.held());
  EXPECT_FALSE(std::filesystem::exists(home_ + "/KSSYS.LCK"));

  pid_t writer = holdInChild();
  EXPECT_EQ(reader.share(home_, "kssys standings"), HomeLock::Result::Busy);
  EXPECT_EQ(reader.holder().command, "kssys recalc");
  kill(writer);

  pid_t other = holdInChild(true);
  EXPECT_EQ(reader.share(home_, "kssys history"), HomeLock::Result::Taken);
  EXPECT_TRUE(reader.held());
  reader.release();
  HomeLock run;
  EXPECT_EQ(run.take(home_, "kssys recalc"), HomeLock::Result::Busy);
  EXPECT_EQ(run.holder().command, "kssys history");  // the file names the reader that came last
  kill(other);
  EXPECT_EQ(run.take(home_, "kssys recalc"), HomeLock::Result::Taken);
}

TEST(HolderTest, WhatAFileOfAnyContentTells) {
  EXPECT_EQ(ks::lock::Holder{}.describe(), "another run of kssys");
  ks::lock::Holder h;
  h.command = "kssys recalc";
  EXPECT_EQ(h.describe(), "kssys recalc");
  h.pid = 7;
  EXPECT_EQ(h.describe(), "kssys recalc (process 7)");
}

}  // namespace
