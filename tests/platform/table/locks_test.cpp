// The seam's whole-file locks against the locks another program's dBASE
// library takes: traditional fcntl byte-range locks of another process, and
// another open of the same file in this process.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files.h"
#include "helpers.h"

namespace io = ks::table::io;

namespace {

class LockTest : public tt::TableTest {
 protected:
  std::string file() {
    std::string p = dir_ + "/T.DBF";
    if (::access(p.c_str(), F_OK) != 0) kstest::WriteAll(p, std::string(600, 'x'));
    return p;
  }
};


}  // namespace

TEST_F(LockTest, AnotherProcessRecordLockKeepsOurWholeFileLockOutUntilItGoes) {
  struct Case {
    short type;
    off_t start, len;
    bool write;  // the lock we ask for
    bool conflicts;
  };
  // A record lock inside the file, one past its end (where dBASE libraries
  // put their lock bytes), and a read lock that only a write conflicts with.
  const Case cases[] = {
      {F_WRLCK, 100, 10, false, true},
      {F_WRLCK, 1000000000, 1, true, true},
      {F_RDLCK, 0, 0, false, false},
      {F_RDLCK, 0, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    tt::LockHolder h(file(), c.type, c.start, c.len);
    io::File f;
    ASSERT_FALSE(f.open(file()));
    io::Error e = f.lock(c.write, 0.05);
    if (c.conflicts) {
      EXPECT_EQ(e.code(), e4locked);
      EXPECT_FALSE(f.locked());
      EXPECT_EQ(e.text(), "locked by another program");
      h.let();
      EXPECT_FALSE(f.lock(c.write, 5));
    } else {
      EXPECT_FALSE(e);
    }
    EXPECT_TRUE(f.locked());
    EXPECT_EQ(f.writeLocked(), c.write);
  }
}

TEST_F(LockTest, TwoOpensInOneProcessConflictAndCloseLetsGo) {
  io::File a, b;
  ASSERT_FALSE(a.open(file()));
  ASSERT_FALSE(b.open(file()));
  ASSERT_FALSE(a.lock(true, 0));
  EXPECT_EQ(b.lock(false, 0).code(), e4locked);
  ASSERT_FALSE(a.lock(false, 0));  // converted to a read lock: readers share it
  EXPECT_FALSE(b.lock(false, 0));
  EXPECT_EQ(b.lock(true, 0).code(), e4locked);
  b.unlock();
  a.close();
  EXPECT_FALSE(b.lock(true, 0));
}
