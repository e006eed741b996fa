/*
 * Checks that characters, Alt and Ctrl combinations and named keys become 16-bit words with the
 * scan code in the high byte and the character in the low one.
 */
#include "platform/pc/keys.h"

#include <gtest/gtest.h>

namespace {

TEST(Keys, NamedCodesAreFullBiosWords) {
  using namespace pc::key;
  EXPECT_EQ(ofChar('\r'), Enter);
  EXPECT_EQ(ofChar(0x1B), Esc);
  EXPECT_EQ(ofChar('\t'), Tab);
  EXPECT_EQ(ofChar(0x08), Backspace);
  EXPECT_EQ(ofChar(' '), Space);
  EXPECT_EQ(Enter, 0x1C0D);
  EXPECT_EQ(ShiftTab, 0x0F00);
}

TEST(Keys, LettersDigitsAltCtrl) {
  using namespace pc::key;
  // Alt leaves the low byte 0. ctrl('y') and ofChar(0x19) both give 1519h, while 81h gets no scan
  // code.
  struct Case { std::uint16_t got, want; } cases[] = {
      {alt('a'), 0x1E00}, {alt('X'), 0x2D00}, {alt('m'), 0x3200},
      {alt('q'), 0x1000}, {alt('1'), 0},
      {ctrl('y'), 0x1519}, {ctrl('A'), 0x1E01}, {ctrl('z'), 0x2C1A},
      {ofChar('a'), 0x1E61}, {ofChar('A'), 0x1E41}, {ofChar('y'), 0x1579},
      {ofChar('1'), 0x0231}, {ofChar('0'), 0x0B30}, {ofChar('!'), 0x0221},
      {ofChar('/'), 0x352F}, {ofChar(0x81), 0x0081}, {ofChar(0x19), 0x1519},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << std::hex << c.want;
}

}  // namespace
