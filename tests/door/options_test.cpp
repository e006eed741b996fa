// The configuration file kestro.cfg.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "door/REPORT.h"
#include "door/OPTIONS.h"
#include "doorhome.h"

namespace {

// Checks how ks::ConfigFile keeps two globals, BBSNAME and SCREEN_CHOICE, in a text file: argument
// 1 saves them and argument 0 loads them back. The file begins with 32 numbers: the screen choice,
// a zero, then thirty character codes for the name, last position first. A typical test sets a
// name, saves, and changes the global before loading, so that a load that did nothing would show.
// The last test runs each case in a forked child and gets its results back through a pipe.
class Options : public kstest::Home {
 protected:
  std::string cfg() { return home + "/KESTRO.CFG"; }
  std::vector<long> Values() {
    std::ifstream in(cfg());
    std::vector<long> v;
    // Extraction stops at the first text that is not a number, so numbers left over after the 32
    // values are returned too; tests that save over longer text therefore ask for at least 32.
    for (long x; in >> x;) v.push_back(x);
    return v;
  }
  void WriteValues(const std::string& text) {
    std::ofstream out(cfg(), std::ios::trunc);
    out << text;
  }
  static void SetName(const char* name) {
    // Clearing the whole buffer first leaves a terminator in place, since at most 30 bytes are
    // copied and a full-length name brings none of its own.
    std::memset(ks::BBSNAME, 0, sizeof ks::BBSNAME);
    std::memcpy(ks::BBSNAME, name, strnlen(name, 30));
  }
};

// The scrambled code of character c, as the file stores it.
long Code(unsigned char c) { return static_cast<signed char>(c) * 211L - 4093; }

TEST_F(Options, FirstStartWritesTheDefaults) {
  // SetUp ran InitCodeBase in an empty directory.
  std::vector<long> v = Values();
  ASSERT_EQ(v.size(), 32u);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 0);
  // A blank is 32, so its code is 32 * 211 - 4093 = 2659, and a new file holds it thirty times.
  for (int i = 2; i < 32; ++i) EXPECT_EQ(v[i], Code(' '));
  EXPECT_EQ(std::string(ks::BBSNAME), std::string(30, ' '));
  EXPECT_EQ(ks::SCREEN_CHOICE, 0);
  std::ifstream in(cfg());
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "0 0\r");
}

TEST_F(Options, NamesOfThreeAndThirtyCharacters) {
  for (const char* name : {"Kes", "The Kestrova Chess BBS Line 12"}) {
    SetName(name);
    EXPECT_FALSE(ks::ConfigFile(1));
    std::vector<long> v = Values();
    // The file is written over, never shortened: bytes of the longer text
    // before may follow the 32 values.
    ASSERT_GE(v.size(), 32u);
    std::size_t len = std::strlen(name);
    // Line 2 holds position 30, line 31 position 1.
    for (std::size_t pos = 1; pos <= 30; ++pos) {
      // Positions past the end of the name hold the terminator, Code(0) = -4093, not the code of a
      // blank. For "Kes", v[31] is K (75 * 211 - 4093 = 11732) and v[28] is the first -4093.
      long want = pos <= len ? Code(static_cast<unsigned char>(name[pos - 1])) : Code(0);
      EXPECT_EQ(v[32 - pos], want) << name << " position " << pos;
    }
    SetName("something else");
    EXPECT_FALSE(ks::ConfigFile(0));
    EXPECT_STREQ(ks::BBSNAME, name);
    EXPECT_EQ(ks::BBSNAME[30], '\0');
  }
}

TEST_F(Options, ScreenChoiceKeptSecondValueZero) {
  std::ostringstream text;
  text << "-3 77\n";
  // Codes run from position 30 down to 1, so i = 27, 28 and 29 pick C, B and A for positions 3, 2
  // and 1.
  for (int i = 0; i < 30; ++i) text << Code(i < 27 ? 0 : "ABC"[29 - i]) << "\n";
  text << "99 junk after the values\n";
  WriteValues(text.str());
  EXPECT_FALSE(ks::ConfigFile(0));
  EXPECT_EQ(ks::SCREEN_CHOICE, -3);
  EXPECT_STREQ(ks::BBSNAME, "ABC");
  SetName("New Name");
  EXPECT_FALSE(ks::ConfigFile(1));
  std::vector<long> v = Values();
  ASSERT_GE(v.size(), 32u);
  EXPECT_EQ(v[0], -3);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(ks::SCREEN_CHOICE, -3);
}

TEST_F(Options, EveryCodeRoundTrips) {
  // The bases 1 to 241 cover each byte from 1 to 255, and the last run fills up with 255. Zero is
  // left out because it would end the name early.
  for (int base = 1; base < 256; base += 30) {
    char name[31] = {};
    for (int i = 0; i < 30; ++i) name[i] = static_cast<char>(base + i > 255 ? 255 : base + i);
    SetName(name);
    EXPECT_FALSE(ks::ConfigFile(1));
    SetName("");
    EXPECT_FALSE(ks::ConfigFile(0));
    EXPECT_EQ(std::memcmp(ks::BBSNAME, name, 30), 0) << base;
    for (long x : Values()) {
      // The extremes are byte 127, which gives 22704, and byte 128, which counts as -128 and gives
      // -31101, so each code fits a signed 16-bit number.
      EXPECT_GE(x, -32768);
      EXPECT_LE(x, 32767);
    }
  }
}

// Mended: a file that vanished before a save is written with the values
// given, not replaced by the defaults.
TEST_F(Options, VanishedFileOnSaveKeepsTheGivenValues) {
  WriteValues("4 0\n");
  EXPECT_FALSE(ks::ConfigFile(0));
  EXPECT_EQ(ks::SCREEN_CHOICE, 4);
  EXPECT_STREQ(ks::BBSNAME, "");  // missing positions hold the terminator
  // With the file gone, the save has only the globals to work from: the new name and the 4 loaded
  // above.
  std::filesystem::remove(cfg());
  SetName("Night Owl");
  EXPECT_FALSE(ks::ConfigFile(1));
  EXPECT_STREQ(ks::BBSNAME, "Night Owl");
  EXPECT_EQ(ks::SCREEN_CHOICE, 4);
  SetName("");
  EXPECT_FALSE(ks::ConfigFile(0));
  EXPECT_STREQ(ks::BBSNAME, "Night Owl");
  EXPECT_EQ(ks::SCREEN_CHOICE, 4);
}

TEST_F(Options, ExistingFileFoundWhateverItsCase) {
  SetName("Lower");
  EXPECT_FALSE(ks::ConfigFile(1));
  std::filesystem::rename(cfg(), home + "/kestro.cfg");
  SetName("");
  EXPECT_FALSE(ks::ConfigFile(0));
  EXPECT_STREQ(ks::BBSNAME, "Lower");
  EXPECT_EQ(kstest::Entries(home), std::vector<std::string>{"kestro.cfg"});
}

// Saving writes over the start of the file and never shortens it: a tail
// after the 32 values (kept by the door or an older version) stays.
TEST_F(Options, SaveKeepsTheTail) {
  std::ostringstream text;
  text << "2 0\r\n";
  // Code(0) is five characters plus CR LF, so the values fill 5 + 30 * 7 = 215 bytes and the tail
  // starts there. No code in the new name is longer than five characters, so values saved in the
  // same layout end before the tail.
  for (int i = 0; i < 30; ++i) text << Code(0) << "\r\n";
  std::string tail = "TAIL KEPT BY THE DOOR: 1 2 3\r\n";
  std::string all = text.str() + tail;
  all += std::string(375 - all.size() - 2, '#') + "\r\n";
  ASSERT_EQ(all.size(), 375u);
  WriteValues(all);
  EXPECT_FALSE(ks::ConfigFile(0));
  SetName("Kestrova Night Owl BBS");
  EXPECT_FALSE(ks::ConfigFile(1));
  std::string now;
  {
    std::ifstream in(cfg(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    now = s.str();
  }
  EXPECT_GE(now.size(), 375u);
  EXPECT_NE(now.find(tail), std::string::npos);
  SetName("");
  EXPECT_FALSE(ks::ConfigFile(0));
  EXPECT_STREQ(ks::BBSNAME, "Kestrova Night Owl BBS");
  EXPECT_EQ(ks::SCREEN_CHOICE, 2);
}

// kestro.cfg there but unusable: reported with the file and the reason, at
// start-up and on a save; the defaults in memory, the file never replaced.
// Each case runs in a child, as an ordinary user when the tests run as root.
TEST_F(Options, UnusableFileReportedNeverReplaced) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"directory", [](const std::string& p) { std::filesystem::create_directory(p); }, "it is a directory"},
      {"unreadable",
       [](const std::string& p) {
         std::ofstream(p) << "5 0\n";
         ::chmod(p.c_str(), 0);
       },
       "Permission denied"},
      {"dangling link", [](const std::string& p) { std::filesystem::create_symlink("/nonexistent/kestro.cfg", p); },
       "link to a file that does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(cfg());
    c.make(cfg());
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      // Root can read a file whatever its mode, so the child hands over the home directory and
      // becomes an ordinary user. The group changes first, because after setuid the process may no
      // longer change it.
      if (::geteuid() == 0 && (::chown(home.c_str(), 65534, 65534) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        _exit(9);
      struct Out : ks::report::Listener {
        void step(const char*) override {}
        void stepDone() override {}
        void notice(const char*) override {}
        void error(int, const char* file, const char* what) override { text += std::string(file) + "|" + what + "\n"; }
        std::string text;
      } out;
      ks::report::setListener(&out);
      SetName("Before");
      // Each result: its code, and whether its message is the one reported.
      auto result = [&](const ks::Status& s) {
        std::size_t bar = out.text.rfind('|');
        bool same = bar != std::string::npos && out.text.compare(bar + 1, std::string::npos, s.message() + "\n") == 0;
        return std::to_string(s.code()) + (same ? " as reported" : " not as reported: " + s.message());
      };
      std::string rc0 = result(ks::ConfigFile(0));
      std::string name0 = ks::BBSNAME;
      SetName("Night Owl");
      std::string rc1 = result(ks::ConfigFile(1));
      std::string line = rc0 + "\n" + name0 + "\n" + rc1 + "\n" + ks::BBSNAME + "\n" + out.text;
      if (::write(fds[1], line.data(), line.size()) < 0) _exit(8);
      // _exit leaves without running the exit handlers or flushing the stdio buffers that fork
      // copied from the parent.
      _exit(0);
    }
    ::close(fds[1]);
    // The read loop ends only when no write end is left open, which is why the parent closes its
    // own first. Reading to the end before waitpid keeps the child from blocking on a full pipe.
    std::string got;
    char buf[1024];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << got;
    std::istringstream in(got);
    std::string rc0, name0, rc1, name1, report0, report1;
    std::getline(in, rc0);
    std::getline(in, name0);
    std::getline(in, rc1);
    std::getline(in, name1);
    std::getline(in, report0);
    std::getline(in, report1);
    EXPECT_LT(std::atoi(rc0.c_str()), 0) << rc0;  // a table library code
    EXPECT_NE(rc0.find(" as reported"), std::string::npos) << rc0;
    EXPECT_EQ(name0, std::string(30, ' ')) << "the defaults";
    EXPECT_LT(std::atoi(rc1.c_str()), 0) << rc1;
    EXPECT_NE(rc1.find(" as reported"), std::string::npos) << rc1;
    EXPECT_EQ(name1, "Night Owl") << "a failed save changes nothing";
    EXPECT_NE(report0.find("kestro.cfg"), std::string::npos) << report0;
    EXPECT_NE(report0.find(c.reason), std::string::npos) << report0;
    EXPECT_NE(report1.find("the BBS name was not saved"), std::string::npos) << report1;
    std::string end;
    EXPECT_FALSE(std::getline(in, end)) << "one report each: " << end;
    struct stat s;
    // lstat looks at the path itself, so a dangling link counts as present where stat would fail.
    ASSERT_EQ(::lstat(cfg().c_str(), &s), 0);
    ::chmod(cfg().c_str(), 0644);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(cfg()));
}

}  // namespace
