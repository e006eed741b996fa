// The field module's text rules: numbers as atol reads them, code letters,
// upper case.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "door/FIELDS.h"

namespace {

using ks::fields::NumberOf;

// Every text reads as the C library's strtol (glibc's atol) reads it,
// overflow included.
TEST(FieldNumbers, ReadAsTheCLibraryReadsThem) {
  const char* texts[] = {
      "", "    ", "12  ", "  7x", "-12 ", "+5", "- 5", "x12", "\t\n\v\f\r 9", "00042",
      "1500", "-0", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
      "-9223372036854775809", "123456789012345678901234567890", "-99999999999999999999x",
  };
  for (const char* t : texts) EXPECT_EQ(NumberOf(t), std::strtol(t, nullptr, 10)) << '"' << t << '"';
  EXPECT_EQ(NumberOf(nullptr), 0);
}

// A field's bytes in a row: at most its width, and a NUL ends the text
// early, as it ends the text the table calls give.
TEST(FieldNumbers, EndAtTheWidthOrANul) {
  struct Case {
    std::string bytes;
    std::size_t width;
    long want;
  };
  const Case cases[] = {
      {"123456", 4, 1234},
      {" 12", 1, 0},
      {std::string("12\0" "34", 5), 5, 12},
      {std::string("-\0" "7", 3), 3, 0},
      {"99999999999999999999", 20, LONG_MAX},
      {"99999999999999999999", 3, 999},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberOf(c.bytes.data(), c.width), c.want) << c.bytes.c_str();
  // In 16 bits, the low bits (as the door's integers keep them).
  EXPECT_EQ(ks::fields::Int16Of("70000"), static_cast<std::int16_t>(70000));
  EXPECT_EQ(ks::fields::Int16Of("-32769"), 32767);
}

TEST(FieldCodes, LettersAndValues) {
  EXPECT_EQ(ks::fields::CodeIndex("ACJDS", 'D', 0), 3);
  EXPECT_EQ(ks::fields::CodeIndex("ACJDS", 'x', 0), 0);
  // A NUL (an empty field) is no letter, not the end of the letters.
  EXPECT_EQ(ks::fields::CodeIndex("MXABCDE", '\0', 7), 7);
  EXPECT_EQ(ks::fields::CodeLetter("RCT", 2, 'R'), 'T');
  EXPECT_EQ(ks::fields::CodeLetter("RCT", 3, 'R'), 'R');
}

TEST(FieldText, UpperCaseIsAsciiOnlyAndStopsAtTheCount) {
  EXPECT_EQ(ks::fields::Upper(std::string("abz\x82\xe9 q.1")), "ABZ\x82\xe9 Q.1");
  char name[] = "alice smith";
  ks::fields::Upper(name, 5);
  EXPECT_STREQ(name, "ALICE smith");
}

}  // namespace
