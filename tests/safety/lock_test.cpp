// The home directory's lock across processes: a second taker is told who
// holds it, a holder that is killed leaves a lock that never blocks, and a
// home directory where the lock file cannot be made says why.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "safety/LOCK.h"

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
  // A child process that takes the lock, tells through the pipe, and then
  // sleeps until it is killed.
  pid_t holdInChild() {
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(p[0]);
      HomeLock lock;
      char ok = lock.take(home_, "kssys recalc") == HomeLock::Result::Taken ? 'y' : 'n';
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

// A lock file that is not a plain file of this home: refused, named, and
// nothing outside the home changed or made; a file that is not ours is
// never cut.
TEST_F(LockTest, ALockFileThatIsNotOursIsRefusedOrLeftWhole) {
  namespace fs = std::filesystem;
  const std::string victim = home_ + "-victim";
  auto write = [](const std::string& p, const std::string& text) {
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  };
  auto read = [](const std::string& p) {
    std::string out;
    if (FILE* f = std::fopen(p.c_str(), "rb")) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
      std::fclose(f);
    }
    return out;
  };
  const std::string content(3893, 'v');
  struct Case {
    const char* name;
    std::function<void(const std::string& lock)> plant;
    bool taken;
    const char* message;  // part of error() when refused
  };
  const std::vector<Case> cases = {
      {"link to a file", [&](const std::string& l) { fs::create_symlink(victim, l); }, false, "is a symbolic link"},
      {"dangling link", [&](const std::string& l) { fs::remove(victim); fs::create_symlink(victim, l); }, false,
       "is a symbolic link"},
      {"directory", [&](const std::string& l) { fs::create_directory(l); }, false, "is a directory"},
      {"FIFO", [&](const std::string& l) { ASSERT_EQ(::mkfifo(l.c_str(), 0600), 0); }, false, "not a regular file"},
      {"hard link", [&](const std::string& l) { fs::create_hard_link(victim, l); }, false, "more than one name"},
      {"someone's file", [&](const std::string& l) { write(l, "notes of the sysop\nkeep these\n"); }, true, ""},
      {"empty file", [&](const std::string& l) { write(l, ""); }, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(home_, ec);
    fs::create_directory(home_);
    write(victim, content);
    const std::string lockFile = home_ + "/KSSYS.LCK";
    c.plant(lockFile);
    const std::string before = fs::is_regular_file(fs::symlink_status(lockFile)) ? read(lockFile) : "";
    HomeLock lock;
    HomeLock::Result r = lock.take(home_, "kssys recalc");
    if (!c.taken) {
      EXPECT_EQ(r, HomeLock::Result::Unavailable);
      EXPECT_NE(lock.error().find(c.message), std::string::npos) << lock.error();
      EXPECT_NE(lock.error().find("KSSYS.LCK"), std::string::npos) << lock.error();
    } else {
      EXPECT_EQ(r, HomeLock::Result::Taken);
      if (!before.empty()) EXPECT_EQ(read(lockFile), before);  // not ours: not cut
      else EXPECT_EQ(ks::lock::ReadHolder(lockFile).pid, ::getpid());  // empty: ours to write
    }
    lock.release();
    if (std::string(c.name) == "dangling link") {
      EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));  // never made through the link
    } else {
      EXPECT_EQ(read(victim), content);
    }
  }
  fs::remove(victim);
}

// Another process's fcntl lock of the whole file (as a dBASE library or a
// second kssys takes it) keeps the lock from us; a BSD flock(2), which any
// user who may read the file can take, does not.
TEST_F(LockTest, OnlyAWriteLockOfTheFileBlocks) {
  HomeLock first;
  ASSERT_EQ(first.take(home_, "kssys recalc"), HomeLock::Result::Taken);
  first.release();
  const std::string lockFile = home_ + "/KSSYS.LCK";
  struct stat st;
  ASSERT_EQ(::stat(lockFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 007, 0u);  // others may not open it
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(lockFile.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';
    (void)!::write(p[1], &ok, 1);
    for (;;) ::pause();
  }
  char ok = 0;
  ASSERT_EQ(::read(p[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  HomeLock lock;
  EXPECT_EQ(lock.take(home_, "kssys list"), HomeLock::Result::Busy);
  EXPECT_EQ(lock.holder().command, "kssys recalc");  // read once the lock was tried
  kill(pid);
  ::close(p[0]);
  ::close(p[1]);
  int fd = ::open(lockFile.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(lock.take(home_, "kssys list"), HomeLock::Result::Taken);
  ::close(fd);
}

// A lock file an older version made readable by everyone gets the mode a
// new one gets (0660 less the umask) once this program takes it, so that
// no reader can hold a read lock that keeps every run out.
TEST_F(LockTest, AnOlderLockFileLosesTheBitsForOthers) {
  const std::string lockFile = home_ + "/KSSYS.LCK";
  for (mode_t mask : {mode_t(022), mode_t(002)}) {
    SCOPED_TRACE(mask);
    std::FILE* f = std::fopen(lockFile.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(::chmod(lockFile.c_str(), 0644), 0);
    mode_t old = ::umask(mask);
    HomeLock lock;
    EXPECT_EQ(lock.take(home_, "kssys recalc"), HomeLock::Result::Taken);
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::stat(lockFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u & ~mask);
    lock.release();
    std::filesystem::remove(lockFile);
  }
}

TEST_F(LockTest, NoLockFileCanBeMade) {
  HomeLock lock;
  EXPECT_EQ(lock.take(home_ + "/missing", "kssys recalc"), HomeLock::Result::Unavailable);
  EXPECT_NE(lock.error().find("No such file or directory"), std::string::npos) << lock.error();
  // A home this user may not write: the first cause is told, not what a
  // read-only try then met (no file).
  ks::table::io::FaultPlan plan;
  plan.lockedDir = home_;
  ks::table::io::setFaults(plan);
  EXPECT_EQ(lock.take(home_, "kssys recalc"), HomeLock::Result::Unavailable);
  ks::table::io::clearFaults();
  EXPECT_NE(lock.error().find("Permission denied"), std::string::npos) << lock.error();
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
