/*
 * Checks the code page 437 conversions in both directions, from single bytes to whole strings as
 * UTF-8, including characters that have no byte and control bytes that must come out as visible
 * glyphs.
 */
#include "platform/dos/cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437, GlyphsOfTheFrameworkAndBrowser) {
  struct Case { std::uint8_t b; char32_t u; } cases[] = {
      {0x00, U' '}, {0x07, 0x2022}, {0x10, 0x25BA}, {0x1B, 0x2190},
      {0x41, U'A'}, {0x7F, 0x2302}, {0x81, 0x00FC}, {0xB0, 0x2591},
      {0xBA, 0x2551}, {0xC9, 0x2554}, {0xCD, 0x2550}, {0xDA, 0x250C},
      {0xE1, 0x00DF}, {0xF0, 0x2261}, {0xFF, 0x00A0},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::cp437ToUnicode(c.b), c.u) << int(c.b);
}

TEST(Cp437, RoundTripAndCharactersWithoutAByte) {
  // Byte 0 is left out because it shows as a blank, just as 0x20 does, and so cannot be told apart
  // on the way back.
  for (int b = 1; b < 256; ++b)
    EXPECT_EQ(dos::unicodeToCp437(dos::cp437ToUnicode(static_cast<std::uint8_t>(b))),
              b == 0x20 ? 0x20 : b) << b;
  EXPECT_EQ(dos::unicodeToCp437(U'\u20AC'), -1);  // euro sign
  EXPECT_EQ(dos::unicodeToCp437(U'\u4E2D'), -1);
  EXPECT_EQ(dos::unicodeToCp437(0x1F600), -1);
  EXPECT_EQ(dos::unicodeToCp437(U'\u03B2'), 0xE1);  // beta as sharp s
}

TEST(Cp437, ControlBytesBecomeGlyphsNeverControls) {
  std::string bytes = "\x1b[2J\x07\x0d";
  std::string utf8 = dos::cp437ToUtf8(bytes);
  // Read as unsigned, since UTF-8 bytes above 0x7F would be negative where char is signed.
  for (unsigned char c : utf8) EXPECT_GE(c, 0x20) << utf8;
  EXPECT_EQ(utf8, "\u2190[2J\u2022\u266A");
  EXPECT_EQ(dos::cp437ToUtf8("\xC9\xCD\xBB"), "\u2554\u2550\u2557");
}

}  // namespace
