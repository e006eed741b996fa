// The golden-screen helper: its file form keeps every cell, damaged files
// are refused with the line, a difference is shown where it is, and the
// rewrite switch writes the file that the next run accepts.
#include "golden_screen.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/pc/headless.h"

namespace {

// Every character and every attribute somewhere on the screen.
golden::Screen everything() {
  golden::Screen s;
  // Both bytes wrap at 256: cell 300 holds character 44 and attribute 700 mod 256, which is 188.
  for (int i = 0; i < pc::kScreenCells; ++i)
    s.cells[i] = pc::makeCell(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7 / 3));
  return s;
}

// Hops over n - 1 newlines, then cuts up to the next one. Line n must exist: with no newline left,
// find gives npos, and npos + 1 wraps to 0, the top of the text.
std::string lineOf(const std::string& text, int n) {  // 1-based
  std::size_t start = 0;
  for (int i = 1; i < n; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// Works on a copy and leaves the newline in place, so the caller's text stays whole and the number
// of lines does not change.
std::string withLine(std::string text, int n, const std::string& line) {
  std::size_t start = 0;
  for (int i = 1; i < n; ++i) start = text.find('\n', start) + 1;
  return text.replace(start, text.find('\n', start) - start, line);
}

TEST(GoldenScreen, FileFormKeepsEveryCellAndLinesUpTheThreePictures) {
  golden::Screen s = everything();
  std::string text = golden::format(s);
  golden::Screen back;
  std::string error;
  ASSERT_TRUE(golden::parse(text, &back, &error)) << error;
  EXPECT_TRUE(back == s);
  // row 0 holds the bytes 0..79: NUL, the PC's graphic characters, ASCII
  EXPECT_EQ(lineOf(text, 3).substr(0, 10), "|\u2400\u263A\u263B");
  // Counted from the end, since glyphs earlier in the row take several bytes in UTF-8. Cells 76 to
  // 79 are 4Ch to 4Fh, L to O.
  EXPECT_EQ(lineOf(text, 3).substr(lineOf(text, 3).size() - 5), "LMNO|");
  // cell (1, 0) has attribute 02h: background 0, foreground 2, in column 1
  EXPECT_EQ(lineOf(text, 29)[1], '0');
  EXPECT_EQ(lineOf(text, 55)[1], '2');
  for (int n = 1; n <= 79; ++n) {
    std::string line = lineOf(text, n);
    EXPECT_FALSE(!line.empty() && line.back() == ' ') << "trailing blank on line " << n;
  }
  // a screen of blanks keeps its blanks (the bars hold them)
  golden::Screen blank;
  blank.cells.fill(pc::makeCell(' ', 0x07));
  // back still holds the first screen, so parse has to overwrite its cells to match.
  ASSERT_TRUE(golden::parse(golden::format(blank), &back, &error)) << error;
  EXPECT_TRUE(back == blank);
}

TEST(GoldenScreen, DamagedFilesAreRefusedWithTheLine) {
  const std::string good = golden::format(everything());
  // After the empty file, each case spoils one thing in a good one; says is how the error must
  // begin. The 81 bytes cut off are the last row's 80 digits and its newline. Columns count glyphs
  // after the opening bar, not bytes: the three-byte euro sign is column 0, and the tab after 40
  // blanks is column 40. Those two rows keep 80 glyphs, so it is the glyph that is refused, not
  // the count.
  struct Case {
    std::string text;
    std::string says;
  } cases[] = {
      {"", "the file has 0 lines, not 79"},
      {good.substr(0, good.size() - 81), "the file has 78 lines, not 79"},
      {withLine(good, 1, "screen 80x24"), "line 1: the first line is not"},
      {withLine(good, 28, "colours"), "line 28: this line should say \"background\""},
      {withLine(good, 4, lineOf(good, 4).substr(1)), "line 4: a row of characters is 80 glyphs"},
      {withLine(good, 5, "|" + std::string(79, ' ') + "|"), "line 5: the row has 79 glyphs, not 80"},
      {withLine(good, 6, "|\u20AC" + std::string(79, ' ') + "|"), "line 6: column 0 is not a code page 437 glyph"},
      {withLine(good, 7, "|" + std::string(40, ' ') + "\t" + std::string(39, ' ') + "|"), "line 7: column 40 is not"},
      {withLine(good, 30, std::string(79, '0')), "line 30: the row has 79 digits, not 80"},
      {withLine(good, 60, std::string(10, '0') + "g" + std::string(69, '0')), "line 60: column 10 is not a hex digit"},
  };
  for (const Case& c : cases) {
    golden::Screen s;
    std::string error;
    EXPECT_FALSE(golden::parse(c.text, &s, &error)) << c.says;
    EXPECT_EQ(error.substr(0, c.says.size()), c.says);
  }
  golden::Screen s;
  std::string error;
  std::string crlf;
  for (char ch : good) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_TRUE(golden::parse(crlf, &s, &error)) << error;  // a checkout with CRLF line ends
}

TEST(GoldenScreen, DifferenceShowsBothPicturesAndMarksTheCells) {
  golden::Screen expected;
  expected.cells.fill(pc::makeCell(0xB0, 0x71));
  EXPECT_EQ(golden::difference(expected, expected), "");
  golden::Screen actual = expected;
  // The index is row * 80 + column: 250 is column 10 of row 3, and 1999 below is the last cell of
  // the screen.
  actual.cells[3 * 80 + 10] = pc::makeCell('X', 0x71);  // character only
  actual.cells[3 * 80 + 11] = pc::makeCell(0xB0, 0x70);  // attribute only
  actual.cells[24 * 80 + 79] = pc::makeCell('Y', 0x4F);  // both
  std::string d = golden::difference(expected, actual);
  EXPECT_EQ(d.substr(0, d.find('\n')), "3 cells differ:");
  EXPECT_NE(d.find("column 10, row 3: expected '\u2591' 71, actual 'X' 71"), std::string::npos) << d;
  EXPECT_NE(d.find("column 79, row 24: expected '\u2591' 71, actual 'Y' 4F"), std::string::npos) << d;
  std::size_t e = d.find("--- expected\n"), a = d.find("--- actual\n"), m = d.find("--- where they differ");
  ASSERT_TRUE(e < a && a < m && m != std::string::npos) << d;
  EXPECT_EQ(d.substr(e + 13, a - e - 13), golden::format(expected));
  EXPECT_EQ(d.substr(a + 11, m - a - 11), golden::format(actual));
  std::string map = d.substr(d.find('\n', m) + 1);
  EXPECT_EQ(lineOf(map, 1).substr(0, 13), "  0         1");
  EXPECT_EQ(lineOf(map, 2).substr(0, 14), "  012345678901");
  EXPECT_EQ(lineOf(map, 5), "02" + std::string(80, '.'));
  EXPECT_EQ(lineOf(map, 6), "03" + std::string(10, '.') + "ca" + std::string(68, '.'));
  EXPECT_EQ(lineOf(map, 27), "24" + std::string(79, '.') + "b");
}

TEST(GoldenScreen, RewriteSwitchWritesTheFileThatTheNextRunAccepts) {
  char tmpl[] = "/tmp/ks_golden_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  // The directory sub does not exist yet, so the rewrite has to create it too.
  const std::string path = std::string(tmpl) + "/sub/one.screen";
  pc::installHeadless();
  pc::clearScreen();
  pc::videoMemory()[5] = pc::makeCell('K', 0x1E);
  golden::Screen now = golden::capture();
  EXPECT_EQ(now.ch(5, 0), 'K');
  EXPECT_EQ(now.attr(5, 0), 0x1E);
  EXPECT_EQ(now.attr(6, 0), 0x07);

  // If the switch were already set in the environment, this call would write the file instead of
  // failing.
  unsetenv("KS_GOLDEN_UPDATE");
  ::testing::AssertionResult missing = golden::matchesGolden(path, now);
  EXPECT_FALSE(missing);
  EXPECT_NE(std::string(missing.message()).find("KS_GOLDEN_UPDATE=1"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path));

  setenv("KS_GOLDEN_UPDATE", "1", 1);
  EXPECT_TRUE(golden::matchesGolden(path, now));
  // Switched off again, or the last call on this screen would rewrite the file rather than compare
  // with it.
  unsetenv("KS_GOLDEN_UPDATE");
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, golden::format(now));
  EXPECT_TRUE(golden::matchesGolden(path, now));

  golden::Screen other = now;
  // Still a blank, with only the attribute changed from 07h to 70h.
  other.cells[6] = pc::makeCell(' ', 0x70);
  ::testing::AssertionResult differs = golden::matchesGolden(path, other);
  EXPECT_FALSE(differs);
  EXPECT_NE(std::string(differs.message()).find("1 cell differs"), std::string::npos);

  // The temporary stream closes at the end of this statement, so the text is in the file before it
  // is read.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "screen 80x25\n";
  ::testing::AssertionResult damaged = golden::matchesGolden(path, now);
  EXPECT_FALSE(damaged);
  EXPECT_NE(std::string(damaged.message()).find("is damaged: the file has 1 lines"), std::string::npos)
      << damaged.message();
  std::filesystem::remove_all(tmpl);
}

}  // namespace
