// The configuration file kestro.cfg.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/OPTIONS.h"
#include "support.h"

namespace {

// Each test starts in a fresh home directory and drives ks::ConfigFile, which saves with 1 and
// loads with 0. The helpers work on both ends of that trip: the file is read or replaced as plain
// numbers, while the name is set directly in the global BBSNAME. A round trip therefore saves,
// overwrites the global, loads, and compares.
class Options : public kstest::Home {
 protected:
  std::string cfg() { return home + "/KESTRO.CFG"; }
  std::vector<long> Values() {
    std::ifstream in(cfg());
    std::vector<long> v;
    // Stops at the first token that is not a number, so trailing text ends the list without an
    // error.
    for (long x; in >> x;) v.push_back(x);
    return v;
  }
  void WriteValues(const std::string& text) {
    std::ofstream out(cfg(), std::ios::trunc);
    out << text;
  }
  static void SetName(const char* name) {
    // Clearing the whole buffer first keeps the tail of a longer earlier name out. At most 30
    // bytes are then copied, which leaves index 30 as the terminator.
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
  // A space is stored as 32 * 211 - 4093 = 2659.
  for (int i = 2; i < 32; ++i) EXPECT_EQ(v[i], Code(' '));
  EXPECT_EQ(std::string(ks::BBSNAME), std::string(30, ' '));
  EXPECT_EQ(ks::SCREEN_CHOICE, 0);
  std::ifstream in(cfg());
  std::string first;
  // getline drops only the line feed, so the carriage return left in the string shows that the
  // line ends in CR LF.
  std::getline(in, first);
  EXPECT_EQ(first, "0 0\r");
}

TEST_F(Options, NamesOfThreeAndThirtyCharacters) {
  for (const char* name : {"Kes", "The Kestrova Chess BBS Line 12"}) {
    SetName(name);
    ks::ConfigFile(1);
    std::vector<long> v = Values();
    // The file is written over, never shortened: bytes of the longer text
    // before may follow the 32 values.
    ASSERT_GE(v.size(), 32u);
    std::size_t len = std::strlen(name);
    // Line 2 holds position 30, line 31 position 1.
    for (std::size_t pos = 1; pos <= 30; ++pos) {
      // For "Kes", position 1 is v[31] with the code of 'K', and positions 4 to 30 hold Code(0),
      // which is -4093.
      long want = pos <= len ? Code(static_cast<unsigned char>(name[pos - 1])) : Code(0);
      EXPECT_EQ(v[32 - pos], want) << name << " position " << pos;
    }
    // Overwrites the name in memory, so the match below can only come from the file.
    SetName("something else");
    ks::ConfigFile(0);
    EXPECT_STREQ(ks::BBSNAME, name);
    EXPECT_EQ(ks::BBSNAME[30], '\0');
  }
}

TEST_F(Options, ScreenChoiceKeptSecondValueZero) {
  std::ostringstream text;
  text << "-3 77\n";
  // The name is stored backwards: 27 zero codes, then 'C', 'B' and 'A' for i = 27, 28 and 29.
  for (int i = 0; i < 30; ++i) text << Code(i < 27 ? 0 : "ABC"[29 - i]) << "\n";
  text << "99 junk after the values\n";
  WriteValues(text.str());
  ks::ConfigFile(0);
  EXPECT_EQ(ks::SCREEN_CHOICE, -3);
  EXPECT_STREQ(ks::BBSNAME, "ABC");
  SetName("New Name");
  ks::ConfigFile(1);
  std::vector<long> v = Values();
  ASSERT_GE(v.size(), 32u);
  EXPECT_EQ(v[0], -3);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(ks::SCREEN_CHOICE, -3);
}

TEST_F(Options, EveryCodeRoundTrips) {
  for (int base = 1; base < 256; base += 30) {
    char name[31] = {};
    // Starting at 1 keeps zero out, since SetName would stop there. The last pass, base 241,
    // reaches 255 at i = 14 and repeats it.
    for (int i = 0; i < 30; ++i) name[i] = static_cast<char>(base + i > 255 ? 255 : base + i);
    SetName(name);
    ks::ConfigFile(1);
    SetName("");
    ks::ConfigFile(0);
    EXPECT_EQ(std::memcmp(ks::BBSNAME, name, 30), 0) << base;
    for (long x : Values()) {
      // Codes run from -128 * 211 - 4093 = -31101 to 127 * 211 - 4093 = 22704, within a signed
      // 16-bit integer.
      EXPECT_GE(x, -32768);
      EXPECT_LE(x, 32767);
    }
  }
}

// Mended: a file that vanished before a save is written with the values
// given, not replaced by the defaults.
TEST_F(Options, VanishedFileOnSaveKeepsTheGivenValues) {
  WriteValues("4 0\n");
  ks::ConfigFile(0);
  EXPECT_EQ(ks::SCREEN_CHOICE, 4);
  EXPECT_STREQ(ks::BBSNAME, "");  // missing positions hold the terminator
  std::filesystem::remove(cfg());
  SetName("Night Owl");
  ks::ConfigFile(1);
  EXPECT_STREQ(ks::BBSNAME, "Night Owl");
  EXPECT_EQ(ks::SCREEN_CHOICE, 4);
  SetName("");
  ks::ConfigFile(0);
  EXPECT_STREQ(ks::BBSNAME, "Night Owl");
  EXPECT_EQ(ks::SCREEN_CHOICE, 4);
}

TEST_F(Options, ExistingFileFoundWhateverItsCase) {
  SetName("Lower");
  ks::ConfigFile(1);
  std::filesystem::rename(cfg(), home + "/kestro.cfg");
  SetName("");
  ks::ConfigFile(0);
  EXPECT_STREQ(ks::BBSNAME, "Lower");
  // A single entry shows that the load did not make a second file under the upper-case name.
  EXPECT_EQ(kstest::Entries(home), std::vector<std::string>{"kestro.cfg"});
}

}  // namespace
