/*
 * Drives ks::Browse with scripted keys on a headless screen and checks both what it draws and what
 * it leaves behind. Each browser test builds a table, sets the start position and queues its keys
 * before calling Browse, because the call returns after the queued Enter or Esc. Actions queued
 * between keys look at the screen while the browser is still open; checks after the call read the
 * record, page and line kept in the ks globals. Those globals carry over from one Browse to the
 * next, so tests set the ones they depend on. The last test checks the progress box, which needs
 * no keys.
 */
#include "screen/BROWSE.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "browse_fixture.h"
#include "platform/dos/cp437.h"
#include "platform/pc/keys.h"

namespace {

using browsetest::BrowseFixture;
using browsetest::recName;
namespace key = pc::key;

// For a table with rows the expected numbers are tied together: trecno is firstShown + highlight -
// 1, as in 10 + 21 - 1 = 30 for thirty_down_on_last_line.
struct PageCase {
  const char* name;
  int rows;
  std::int32_t startRec;   // CURRECNO before the browse (0: top)
  std::int16_t startLine;  // curbrow before the browse
  std::vector<std::uint16_t> keys;  // then the screen is read, then Enter
  std::int32_t firstShown;  // record on line 1, 0 for an empty page
  int lastShown;            // record on the last line of the page
  int highlight;            // highlighted line, 0 for none
  std::int32_t trecno;      // TRECNO after Enter
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PageCase; failures then show the case name instead of raw bytes.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class BrowsePages : public BrowseFixture,
                    public ::testing::WithParamInterface<PageCase> {};

TEST_P(BrowsePages, PageHighlightAndResult) {
  const PageCase& c = GetParam();
  makeTable(c.rows);
  // The empty cases expect TRECNO to be 1 after Enter as well.
  ks::TRECNO = 1;
  ks::CURRECNO = c.startRec;
  ks::curbrow = c.startLine;
  for (auto k : c.keys) headless_->pushKey(k);
  // The action runs inside Browse, once the case's keys are used up and before Enter closes the
  // window. Capturing by reference works because c outlives the call.
  headless_->pushAction([&] {
    if (c.firstShown) {
      EXPECT_EQ(lineName(0), recName(c.firstShown));
      // Records 1 to 5 give 5 lines on screen rows 2 to 6, so row 7 must be blank. Records 10 to
      // 30 fill all 21 lines and leave no blank row to test.
      const int lines = c.lastShown - c.firstShown + 1;
      EXPECT_EQ(lineName(lines - 1), recName(c.lastShown));
      if (lines < ks::kBrowseLines) {
        EXPECT_EQ(pc::screenText(3, lines + 2, 75), std::string(75, ' '));
      }
    } else {
      // The width of 76 takes in the 75 text cells and the blank column before the frame.
      for (int k = 0; k < ks::kBrowseLines; ++k)
        EXPECT_EQ(pc::screenText(3, k + 2, 76), std::string(76, ' ')) << k;
    }
    EXPECT_EQ(highlightedLine(), c.highlight);
  });
  headless_->pushKey(key::Enter);
  ks::Browse(table_);
  EXPECT_EQ(ks::TRECNO, c.trecno);
  EXPECT_EQ(ks::CURRECNO, c.firstShown ? c.firstShown : 1);
  EXPECT_EQ(ks::curbrow, c.highlight);
  // Window numbers start at 0, so -1 means that the browser has closed its window.
  EXPECT_EQ(ks::WinNum, -1);
}

using K = std::vector<std::uint16_t>;
const K down20(20, key::Down);
// The first list is taken by value, so down20 stays unchanged and can be used in several cases.
K concat(K a, const K& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrowsePages,
    ::testing::Values(
        PageCase{"empty", 0, 0, 0, {}, 0, 0, 0, 1},
        PageCase{"empty_keys", 0, 0, 0, {key::Down, key::End, key::PgDn, key::Up, key::Right}, 0, 0, 0, 1},
        PageCase{"five", 5, 0, 0, {}, 1, 5, 1, 1},
        PageCase{"five_down_past_end", 5, 0, 0, {key::Down, key::Down, key::Down, key::Down, key::Down, key::Down}, 1, 5, 5, 5},
        PageCase{"five_end", 5, 0, 0, {key::End}, 1, 5, 1, 1},
        PageCase{"five_pgdn", 5, 0, 0, {key::Down, key::PgDn}, 1, 5, 2, 2},
        PageCase{"five_up_at_top", 5, 0, 0, {key::Up, key::Up}, 1, 5, 1, 1},
        PageCase{"thirty_end", 30, 0, 0, {key::End}, 10, 30, 1, 10},
        PageCase{"thirty_pgdn_clamped", 30, 0, 0, {key::PgDn}, 10, 30, 1, 10},
        PageCase{"thirty_down_on_last_line", 30, 0, 0, concat({key::PgDn}, concat(down20, {key::Down, key::Down})), 10, 30, 21, 30},
        PageCase{"thirty_scroll_one", 30, 0, 0, concat(down20, {key::Down}), 2, 22, 21, 22},
        PageCase{"thirty_up_scrolls", 30, 0, 0, {key::PgDn, key::Up}, 9, 29, 1, 9},
        PageCase{"thirty_pgdn_pgup", 30, 0, 0, {key::PgDn, key::PgUp}, 1, 21, 1, 1},
        PageCase{"thirty_home_keeps_line", 30, 0, 0, {key::PgDn, key::Down, key::Down, key::Down, key::Down, key::Down, key::Down, key::Home}, 1, 21, 7, 7},
        PageCase{"seventy_start_40_line_3", 70, 40, 1, {key::Down, key::Down}, 40, 60, 3, 42},
        PageCase{"start_beyond_end_clamped", 30, 25, 4, {}, 10, 30, 4, 13},
        PageCase{"start_line_beyond_short_table", 5, 1, 9, {}, 1, 5, 5, 5},
        PageCase{"other_keys_ignored", 5, 0, 0, {key::F1, key::Tab, key::alt('x'), key::Ins, key::ofChar('q')}, 1, 5, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BrowseFixture, EscLeavesZeroAndTheScreenIsRestored) {
  makeTable(30);
  pc::Cell* v = pc::videoMemory();
  // Varied characters with an attribute the browser does not use make both a missed restore and a
  // stray write visible.
  for (int i = 0; i < pc::kScreenCells; ++i) v[i] = pc::makeCell(static_cast<std::uint8_t>(i), 0x1E);
  // A copy is needed because v points at the live screen, which Browse draws over.
  std::vector<pc::Cell> before(v, v + pc::kScreenCells);
  ks::TRECNO = 1;
  ks::CURRECNO = 0;
  headless_->pushKey(key::PgDn);
  headless_->pushKey(key::Down);
  headless_->pushAction([&] {
    // The frame: rows 1..23, columns 2..79, attribute 7.
    EXPECT_EQ(pc::screenChar(2, 1), 0xC9);
    // These are the double-line corners and side of code page 437.
    EXPECT_EQ(pc::screenChar(79, 1), 0xBB);
    EXPECT_EQ(pc::screenChar(2, 23), 0xC8);
    EXPECT_EQ(pc::screenChar(79, 23), 0xBC);
    EXPECT_EQ(pc::screenChar(2, 12), 0xBA);
    EXPECT_EQ(pc::screenAttr(40, 1), 0x07);
    EXPECT_EQ(pc::screenChar(78, 5), ' ');
    // Row 0, row 24 and columns 0..1 are not part of the browser.
    EXPECT_EQ(pc::screenAttr(0, 5), 0x1E);
    EXPECT_EQ(pc::screenAttr(1, 5), 0x1E);
    EXPECT_EQ(pc::screenAttr(10, 0), 0x1E);
    EXPECT_EQ(pc::screenAttr(10, 24), 0x1E);
    // The highlight bar covers the 75 text cells.
    EXPECT_EQ(pc::screenAttr(3, 3), 0x70);
    EXPECT_EQ(pc::screenAttr(77, 3), 0x70);
    EXPECT_EQ(pc::screenAttr(78, 3), 0x07);
    EXPECT_EQ(pc::screenAttr(3, 2), 0x07);
    EXPECT_EQ(ks::TRECNO, 11);
  });
  headless_->pushKey(key::Esc);
  ks::Browse(table_);
  EXPECT_EQ(ks::TRECNO, 0);
  // Esc gives up the choice but still keeps the page and line for the next browse.
  EXPECT_EQ(ks::CURRECNO, 10);
  EXPECT_EQ(ks::curbrow, 2);
  EXPECT_EQ(std::vector<pc::Cell>(v, v + pc::kScreenCells), before);
}

TEST_F(BrowseFixture, NextBrowseOpensWhereTheLastEndedUnlessReset) {
  makeTable(40);
  ks::TRECNO = 1;
  ks::CURRECNO = 0;
  headless_->pushKey(key::PgDn);
  headless_->pushKey(key::Down);
  headless_->pushKey(key::Down);
  headless_->pushKey(key::Enter);
  ks::Browse(table_);
  EXPECT_EQ(ks::TRECNO, 22);
  headless_->pushAction([&] {
    EXPECT_EQ(lineName(0), recName(20));
    EXPECT_EQ(highlightedLine(), 3);
  });
  headless_->pushKey(key::Enter);
  // Cleared to another value so that the 22 below must come from the second browse.
  ks::TRECNO = 1;
  ks::Browse(table_);
  EXPECT_EQ(ks::TRECNO, 22);
  // A zero CURRECNO resets the line too: the result is record 1, although curbrow was left at 3.
  ks::CURRECNO = 0;
  headless_->pushKey(key::Enter);
  ks::Browse(table_);
  EXPECT_EQ(ks::TRECNO, 1);
  EXPECT_EQ(ks::bcol, 1);
}

TEST_F(BrowseFixture, LeftAndRightScrollByWholeFieldsAndStop) {
  makeTable(3);
  // The text is captured by value because the action runs later, inside Browse, when the argument
  // no longer exists. It must not exceed 75 characters, or the unsigned subtraction would wrap.
  auto expectLine = [&](const std::string& text) {
    headless_->pushAction([&, text] {
      EXPECT_EQ(pc::screenText(3, 2, 75), text + std::string(75 - text.size(), ' '));
    });
  };
  auto pad = [](std::string t, std::size_t n) { t.resize(n, ' '); return t; };
  const std::string name = pad("Rec001", 10), city = pad("City1", 8),
                    note = pad("Note of 1", 20);
  expectLine(name + " " + city + " " + note);
  headless_->pushKey(key::Right);
  expectLine(city + " " + note);
  // One of these five reaches NOTE and the rest must do nothing. The single Left afterwards shows
  // CITY again, which proves that the surplus presses were not counted.
  for (int i = 0; i < 5; ++i) headless_->pushKey(key::Right);
  expectLine(note);
  headless_->pushKey(key::Left);
  expectLine(city + " " + note);
  for (int i = 0; i < 5; ++i) headless_->pushKey(key::Left);
  expectLine(name + " " + city + " " + note);
  headless_->pushKey(key::Enter);
  ks::Browse(table_);
  EXPECT_EQ(ks::bcol, 1);
}

TEST_F(BrowseFixture, LineTextsAreCutOrPaddedTo75) {
  static const FIELD4INFO fields[] = {
      {"A", 'C', 37, 0}, {"B", 'C', 37, 0}, {"C", 'C', 60, 0}, {nullptr, 0, 0, 0}};
  static const TAG4INFO tags[] = {{"A", "A", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  makeTableOf("WIDE", fields, tags, 1, [](int) {
    // The Z marks the last character of C, so a cut or a lost end shows up.
    return std::vector<std::string>{std::string(37, 'a'), std::string(37, 'b'),
                                    std::string(59, 'c') + "Z"};
  });
  headless_->pushAction([&] {
    // A, B: 37 + 1 + 37 = 75 characters shown whole, C beyond the edge.
    EXPECT_EQ(std::string(ks::bptr[0]), std::string(37, 'a') + " " + std::string(37, 'b'));
    EXPECT_EQ(pc::screenChar(77, 2), 'b');
    EXPECT_EQ(pc::screenChar(78, 2), ' ');
  });
  headless_->pushKey(key::Right);
  headless_->pushKey(key::Right);
  headless_->pushAction([&] {
    // C alone, 60 characters padded to 75.
    EXPECT_EQ(std::string(ks::bptr[0]), std::string(59, 'c') + "Z" + std::string(15, ' '));
  });
  headless_->pushKey(key::Left);
  headless_->pushAction([&] {
    // B and C, 98 characters cut at 75.
    EXPECT_EQ(std::string(ks::bptr[0]),
              std::string(37, 'b') + " " + std::string(37, 'c'));
    // B, a blank and C make 37 + 1 + 60 = 98 characters; the cut leaves 37 of C, and the Z is
    // gone.
    EXPECT_EQ(std::strlen(ks::bptr[0]), 75u);
  });
  headless_->pushKey(key::Enter);
  ks::Browse(table_);
}

TEST_F(BrowseFixture, ControlBytesInRecordsAreShownAsGlyphs) {
  static const FIELD4INFO fields[] = {{"NAME", 'C', 12, 0}, {nullptr, 0, 0, 0}};
  static const TAG4INFO tags[] = {{"NAME", "NAME", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  makeTableOf("CTRL", fields, tags, 1, [](int) {
    // Sent raw to a terminal, these bytes could clear the screen, sound the bell and move the
    // cursor.
    return std::vector<std::string>{"\x1b[2J\x07\x0d\x9b" "x"};
  });
  headless_->pushAction([&] {
    // Screen memory keeps the bytes as stored; the glyphs appear in the conversion to UTF-8.
    EXPECT_EQ(pc::screenText(3, 2, 7), "\x1b[2J\x07\x0d\x9b");
    EXPECT_EQ(dos::cp437ToUtf8(pc::screenText(3, 2, 8)),
              "\u2190[2J\u2022\u266A\u00A2x");
  });
  headless_->pushKey(key::Enter);
  ks::Browse(table_);
}

TEST_F(BrowseFixture, ProgressMessageBox) {
  pc::clearScreen();
  const char* text = "Calculating statistics, please";  // 30
  std::string t31 = std::string(text) + ".";
  ks::ProgressMsg(t31.c_str());
  EXPECT_EQ(ks::WinNum, 0);
  // The box is 31 + 2 blanks + 2 borders = 35 wide, columns 15 to 49, with the text starting at
  // 17.
  EXPECT_EQ(pc::screenChar(15, 9), 0xC9);
  EXPECT_EQ(pc::screenChar(49, 9), 0xBB);
  EXPECT_EQ(pc::screenChar(50, 9), ' ');
  EXPECT_EQ(pc::screenChar(15, 11), 0xC8);
  EXPECT_EQ(pc::screenChar(49, 11), 0xBC);
  EXPECT_EQ(pc::screenText(15, 10, 35), "\xBA " + t31 + " \xBA");
  EXPECT_EQ(pc::screenAttr(16, 10), 0x07);
  EXPECT_EQ(ks::SCATTR, 7);
  // No key is read while the operation works: the terminal has it already.
  EXPECT_EQ(headless_->frameText(15, 10, 35), "\xBA " + t31 + " \xBA");
  EXPECT_EQ(ks::Pop_Window(), 0);
  // Closing the box brings back the blank row beneath it, in screen memory and then on the
  // terminal.
  EXPECT_EQ(pc::screenRow(10), std::string(80, ' '));
  EXPECT_EQ(headless_->frameText(0, 10, 80), std::string(80, ' '));

  // A text too long for the line is cut at the screen edge.
  ks::ProgressMsg(std::string(200, 'L').c_str());
  // From column 17 there is room for 80 - 17 = 63 characters. The rest must not wrap to the next
  // row, and the top border runs to column 79 without a corner.
  EXPECT_EQ(pc::screenText(17, 10, 63), std::string(63, 'L'));
  EXPECT_EQ(pc::screenChar(0, 11), ' ');
  EXPECT_EQ(pc::screenChar(79, 9), 0xCD);
  ks::Pop_Window();
}

}  // namespace
