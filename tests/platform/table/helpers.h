// Shared helpers of the table tests: a fresh temporary directory per test,
// fixture copies, the .keys lists, and the tree walk of an open index.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/table/core.h"
#include "platform/table/error.h"
#include "platform/table/fileio.h"
#include "platform/table/table.h"

namespace tt {

struct Report {
  int code;
  std::string file, what;
};
inline std::vector<Report>& reports() {
  static std::vector<Report> r;
  return r;
}
// Every text the library reports fits in the message box's line.
inline void captureHook(int code, const char* file, const char* what) {
  reports().push_back(Report{code, file ? file : "", what ? what : ""});
  EXPECT_LE(reports().back().what.size(), ks::table::kLine) << reports().back().what;
}

// Every test runs in a directory of its own, with the error hook captured.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kstable-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    reports().clear();
    e4set_hook(captureHook);
    ks::table::io::clearFaults();
    cacheBytes_ = ks::table::dataCacheBytes();
    d4init(&cb);
    cb.auto_open = 0;
    cb.open_error = 0;
    cb.create_error = 0;
  }
  void TearDown() override {
    d4init_undo(&cb);
    ks::table::io::clearFaults();
    ks::table::setDataCacheBytes(cacheBytes_);  // a test may have changed it
    e4set_hook(nullptr);
    if (::chdir("/") == 0) std::filesystem::remove_all(dir_);
  }
  void copyFixture(const std::string& base) {
    for (const char* ext : {".DBF", ".MDX"})
      std::filesystem::copy_file(std::string(KS_TABLE_FIXTURES) + "/" + base + ext, base + ext);
    std::filesystem::permissions(base + ".DBF", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    std::filesystem::permissions(base + ".MDX", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
  std::string dir_;
  CODE4 cb;

 private:
  std::size_t cacheBytes_ = 0;
};

struct KeyLine {
  long rec;
  std::string key;
};
struct KeysFile {
  long rows = 0, deleted = 0;
  std::vector<KeyLine> entries;
};
inline KeysFile readKeys(const std::string& base) {
  KeysFile k;
  std::ifstream in(std::string(KS_TABLE_FIXTURES) + "/" + base + ".keys");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("# rows: ", 0) == 0) k.rows = std::stol(line.substr(8));
    else if (line.rfind("# deleted: ", 0) == 0) k.deleted = std::stol(line.substr(11));
    else if (!line.empty() && line[0] != '#') {
      auto sp = line.find(' ');
      auto lb = line.find('[');
      auto rb = line.rfind(']');
      k.entries.push_back(KeyLine{std::stol(line.substr(0, sp)), line.substr(lb + 1, rb - lb - 1)});
    }
  }
  return k;
}

// The whole tag in order, by the index's own cursor.
inline std::vector<KeyLine> walkIndex(ks::table::MdxFile& m) {
  std::vector<KeyLine> out;
  for (bool ok = m.first(); ok; ok = m.next())
    out.push_back(KeyLine{static_cast<long>(m.curRec()),
                          std::string(reinterpret_cast<const char*>(m.curKey()), static_cast<std::size_t>(m.keyLen()))});
  return out;
}

// What the index must hold: every row's key, in (key, record) order.
inline std::vector<KeyLine> expectedFromRows(DATA4* d, int keyField) {
  std::vector<KeyLine> v;
  FIELD4* f = d4field_j(d, keyField);
  for (long r = 1; r <= d4reccount(d); ++r) {
    d4go(d, r);
    v.push_back(KeyLine{r, f4str(f)});
  }
  std::stable_sort(v.begin(), v.end(), [](const KeyLine& a, const KeyLine& b) {
    return std::lexicographical_compare(a.key.begin(), a.key.end(), b.key.begin(), b.key.end(),
                                        [](char x, char y) {
                                          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                                        });
  });
  return v;
}

inline bool sameEntries(const std::vector<KeyLine>& a, const std::vector<KeyLine>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].rec != b[i].rec || a[i].key != b[i].key) return false;
  return true;
}

// The names in dir the library uses for temporary files (left only by a
// crash: a finished call leaves none).
inline std::vector<std::string> temporaries(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (isTemporaryName(e.path().filename().c_str())) out.push_back(e.path().filename().string());
  return out;
}

inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void putText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::pair<int, std::string> run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return {-1, ""};
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = ::pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// The independent readers, for the tests that compare with them: true when
// python3-dbf, python3-dbfread and Perl XBase's index_dump are installed.
inline bool havePeers() {
  static int have = -1;
  if (have < 0)
    have = run("/usr/bin/python3 -c 'import dbf, dbfread'").first == 0 && run("command -v index_dump").first == 0;
  return have == 1;
}

// Every row of a data file as python3-dbf reads it: the deletion flag (0/1)
// and the fields as stored, joined by '|'.
inline std::vector<std::string> peerRows(const std::string& dbf) {
  auto [rc, out] = run("/usr/bin/python3 -c \"\nimport dbf, sys\n"
                       "T = dbf.Table('" + dbf + "', codepage='cp437'); T.open(dbf.READ_ONLY)\n"
                       "for r in T: sys.stdout.buffer.write((str(int(dbf.is_deleted(r))) + "
                       "'|'.join(str(v) for v in r) + chr(10)).encode('cp437'))\n"
                       "T.close()\n\"");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (rc != 0) lines.push_back("reader failed: " + out);
  return lines;
}
// The same from our side, for the open table d.
inline std::vector<std::string> ownRows(DATA4* d) {
  std::vector<std::string> lines;
  for (long r = 1; r <= d4reccount(d); ++r) {
    d4go(d, r);
    std::string line = std::to_string(d4deleted(d));
    for (int j = 1; j <= d4num_fields(d); ++j) line += std::string(j == 1 ? "" : "|") + f4str(d4field_j(d, j));
    lines.push_back(line);
  }
  return lines;
}

// The tag of an index as Perl XBase's index_dump lists it (a 20-byte key).
inline std::vector<KeyLine> peerKeys(const std::string& mdx, const std::string& tag) {
  auto [rc, out] = run("index_dump -tag " + tag + " " + mdx);
  std::vector<KeyLine> keys;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.size() > 21) keys.push_back(KeyLine{std::stol(line.substr(21)), line.substr(0, 20)});
  if (rc != 0) keys.push_back(KeyLine{-1, out});
  return keys;
}

// A child that takes a traditional fcntl lock on bytes [start, start+len)
// (as a dBASE library locks a record, often far past the end of the file),
// tells the parent through a pipe, and holds it until the parent closes the
// other pipe (let(), or the holder going).
struct LockHolder {
  pid_t pid = -1;
  int release = -1;
  bool held = false;  // the child has its lock
  LockHolder(const std::string& path, short type, off_t start, off_t len) {
    int ready[2], hold[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(hold), 0);
    pid = ::fork();
    if (pid == 0) {
      ::close(hold[1]);
      ::close(ready[0]);
      int fd = ::open(path.c_str(), O_RDWR);
      struct flock fl {};
      fl.l_type = type;
      fl.l_whence = SEEK_SET;
      fl.l_start = start;
      fl.l_len = len;
      char ok = ::fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      char c;
      (void)!::read(hold[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char ok = 0;
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    held = ok == 'y';
    ::close(ready[0]);
    release = hold[1];
  }
  void let() {
    if (release >= 0) ::close(release);
    release = -1;
    int st;
    if (pid > 0) ::waitpid(pid, &st, 0);
    pid = -1;
  }
  ~LockHolder() { let(); }
};

}  // namespace tt
