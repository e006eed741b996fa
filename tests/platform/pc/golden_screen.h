// Golden screens: the 80 x 25 cells of video memory (character and
// attribute) kept as a text file beside the tests and compared cell by cell.
//
// File form (UTF-8, one line per screen row, no trailing blanks):
//
//   screen 80x25
//   characters
//   |<80 glyphs>|        25 rows; code page 437 shown as Unicode, the
//                        byte 0 as U+2400; the bars keep trailing blanks
//   background
//   <80 hex digits>      25 rows; the high nibble of each attribute
//   foreground
//   <80 hex digits>      25 rows; the low nibble of each attribute
//
// The three pictures line up column for column, so a cell's character and
// colours are found at the same column of its row in each.
//
// Rewriting on purpose: with KS_GOLDEN_UPDATE=1 in the environment,
// matchesGolden writes the file from the screen instead of comparing.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pc/video.h"

namespace golden {

struct Screen {
  std::array<pc::Cell, pc::kScreenCells> cells{};

  std::uint8_t ch(int x, int y) const { return cells[y * pc::kScreenCols + x] & 0xFF; }
  std::uint8_t attr(int x, int y) const { return cells[y * pc::kScreenCols + x] >> 8; }
  bool operator==(const Screen&) const = default;
};

// Video memory as it is now.
Screen capture();

// The file form of a screen.
std::string format(const Screen& s);

// A screen from its file form; false, with the line and what is wrong in
// *error, when the text is not one.
bool parse(std::string_view text, Screen* out, std::string* error);

// Empty when the screens are the same; otherwise how many cells differ and
// the first few, both pictures in file form, and a map of the cells that
// differ (c character, a attribute, b both).
std::string difference(const Screen& expected, const Screen& actual);

// The screen against the golden file at path (or, with KS_GOLDEN_UPDATE=1,
// the file written from the screen). A missing or damaged file fails and
// says how to write it.
::testing::AssertionResult matchesGolden(const std::string& path, const Screen& actual);

}  // namespace golden
