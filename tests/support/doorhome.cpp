/*
 * Drives the door's tables and the outside programs that check them, on behalf of tests. The Home
 * fixture moves the process into a new temporary directory and sets up the code base there, so
 * relative table paths land in it until TearDown goes back and deletes it. The row helpers work on
 * tables the caller has opened. Dump, Check and Door build shell commands and pass them through
 * Run, which collects the output and the wait status.
 */
#include "doorhome.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/OPTIONS.h"

namespace fs = std::filesystem;

namespace kstest {

void Home::SetUp() {
  old_ = fs::current_path().string();
  std::string tmpl = (fs::temp_directory_path() / "ksdb-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  ASSERT_NE(mkdtemp(buf.data()), nullptr);
  home = buf.data();
  fs::current_path(home);
  // Read back from the system, since the temporary path may contain symbolic links and home should
  // equal the path the process sees.
  home = fs::current_path().string();
  ks::InitCodeBase();
}

void Home::TearDown() {
  // Leaves the directory before it is removed; the error code keeps a failed removal from
  // throwing.
  fs::current_path(old_);
  std::error_code ec;
  fs::remove_all(home, ec);
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

bool Exists(const std::string& path) { return fs::exists(path); }

void AppendRow(DATA4* t, const std::vector<std::string>& fields) {
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(d4append_blank(t), 0);
  for (std::size_t j = 0; j < fields.size(); ++j)
    f4assign(d4field_j(t, static_cast<int>(j + 1)), fields[j].c_str());
  ASSERT_EQ(d4write(t, d4recno(t)), 0);
}

std::string FieldText(DATA4* t, long rec, int j) {
  if (d4go(t, rec) != 0) return "<no row>";
  return f4str(d4field_j(t, j));
}

void SetArea(const char* id, const char* path) {
  std::snprintf(ks::DOOR_ID, sizeof ks::DOOR_ID, "%s", id);
  std::snprintf(ks::DOORPATH, sizeof ks::DOORPATH, "%s", path);
}

namespace {

std::string Run(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  // A quote inside single quotes has to close them, add an escaped quote and reopen them: it's
  // becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

bool ReaderAvailable() {
  int st;
  Run("/usr/bin/python3 -c 'import dbfread' 2>/dev/null && command -v index_dump >/dev/null", &st);
  return st == 0;
}

std::vector<std::string> Dump(const std::string& dbf) {
  int st;
  std::string out = Run(std::string("/usr/bin/python3 ") + KS_DBFCHECK + " dump " + Quote(dbf), &st);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Check(const std::string& dir, bool* ok) {
  int st;
  std::string out = Run(std::string("/usr/bin/python3 ") + KS_DBFCHECK + " check " + Quote(dir) + " 2>&1", &st);
  *ok = st == 0;
  return out;
}

std::string Door(const std::string& args, bool* ok) {
  int st;
  std::string out = Run(std::string(KS_DOOR_STANDIN) + " " + args + " 2>&1", &st);
  if (ok) *ok = st == 0;
  EXPECT_EQ(st, 0) << "the door stand-in: " << args << ": " << out;
  return out;
}

int RecordLength(const std::string& dbf) {
  std::ifstream in(dbf, std::ios::binary);
  unsigned char h[12] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  // The length is stored low byte first: bytes 0x20 0x01 give 32 + 256 = 288. A file that cannot
  // be read leaves the zeroed buffer and gives 0.
  return h[10] | h[11] << 8;
}

}  // namespace kstest
