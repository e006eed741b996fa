// Values for programs (typed by what the field holds, raw on request) and
// text from files made safe for a terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/output.h"

namespace {

using ks::cli::Kind;

TEST(OutputTest, TypedValuesOfEveryKind) {
  struct Case {
    Kind kind;
    std::string stored;
    std::string json, csv;
  };
  // A value that does not fit its kind falls back to its trimmed text, so "12a " is a quoted
  // string in JSON and not an error. Blanks alone are null for a number or a date but an empty
  // string for a text.
  const Case cases[] = {
      {Kind::Number, "      1", "1", "1"},
      {Kind::Number, "1500", "1500", "1500"},
      {Kind::Number, " -12 ", "-12", "-12"},
      {Kind::Number, "007", "7", "7"},
      {Kind::Number, "    ", "null", ""},
      {Kind::Number, "12a ", "\"12a\"", "12a"},       // not a number: stays its text
      {Kind::Number, "1 2", "\"1 2\"", "1 2"},
      {Kind::Number, "-", "\"-\"", "-"},
      {Kind::Date, "11/23/25", "\"2025-11-23\"", "2025-11-23"},
      {Kind::Date, "01/01/69", "\"1969-01-01\"", "1969-01-01"},
      {Kind::Date, "12/31/68", "\"2068-12-31\"", "2068-12-31"},
      {Kind::Date, "02/29/24", "\"2024-02-29\"", "2024-02-29"},
      {Kind::Date, "02/29/25", "\"02/29/25\"", "02/29/25"},  // no such day
      {Kind::Date, "13/01/25", "\"13/01/25\"", "13/01/25"},
      {Kind::Date, "1/2/2025", "\"1/2/2025\"", "1/2/2025"},
      {Kind::Date, "        ", "null", ""},
      {Kind::Text, "BEN ALLEN           ", "\"BEN ALLEN\"", "BEN ALLEN"},
      {Kind::Text, "  padded  ", "\"padded\"", "padded"},
      {Kind::Text, "a,b \"q\"", "\"a,b \\\"q\\\"\"", "\"a,b \"\"q\"\"\""},
      {Kind::Text, "    ", "\"\"", ""},
      {Kind::Text, "Caf\x82", "\"Caf\xC3\xA9\"", "Caf\xC3\xA9"},          // code page 437
      {Kind::Text, "\x1B[2J", "\"\xE2\x86\x90[2J\"", "\xE2\x86\x90[2J"},  // ESC is the PC's glyph
      {Kind::Text, "1500", "\"1500\"", "1500"},  // a text that looks like a number stays text
  };
  for (const Case& c : cases) {
    // Names the stored value in a failure, since all rows share the same two checks.
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(ks::cli::JsonValue(c.kind, c.stored), c.json);
    EXPECT_EQ(ks::cli::CsvValue(c.kind, c.stored), c.csv);
  }
  // Raw: the bytes as stored, padding included, always text.
  EXPECT_EQ(ks::cli::JsonValue(Kind::Number, "      1", true), "\"      1\"");
  // The raw field is quoted in CSV because of its outer blanks; without raw the same value is a
  // plain 1.
  EXPECT_EQ(ks::cli::CsvValue(Kind::Number, "      1", true), "\"      1\"");
  EXPECT_EQ(ks::cli::JsonValue(Kind::Date, "11/23/25", true), "\"11/23/25\"");
  EXPECT_EQ(ks::cli::CsvValue(Kind::Text, "AB  ", true), "\"AB  \"");
}

TEST(OutputTest, TextFromFilesIsEscapedForTheTerminal) {
  // Line ends and tabs are escaped too, so a value cannot leave its line. C2 9B is well-formed
  // UTF-8 but a control character, so both of its bytes are escaped, as are stray or cut-off
  // bytes. A backslash is not doubled, so the result cannot be turned back with certainty.
  const std::pair<std::string, std::string> cases[] = {
      {"2026-12-20 03:00:01", "2026-12-20 03:00:01"},
      {"x\x1B]0;pwned\x07y", "x\\x1B]0;pwned\\x07y"},
      {"a\nb\rc\td", "a\\x0Ab\\x0Dc\\x09d"},
      {"del\x7F", "del\\x7F"},
      {"caf\xC3\xA9 \xE2\x96\x91", "caf\xC3\xA9 \xE2\x96\x91"},  // UTF-8 stays
      {"c1 \xC2\x9B" "31m", "c1 \\xC2\\x9B31m"},                  // CSI as a C1 control
      {"bad \xFF\xC3", "bad \\xFF\\xC3"},
      {"C:\\KS\\AREA1", "C:\\KS\\AREA1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ks::cli::Shown(in), out) << in;
}

TEST(OutputTest, RowsForProgramsAsTheyCome) {
  char* buf = nullptr;
  std::size_t size = 0;
  // All the writers below share this stream, so the expected text is their output joined in order.
  // buf and size are only good after a flush or the fclose.
  std::FILE* f = open_memstream(&buf, &size);
  {
    ks::cli::RowWriter w(f, ks::cli::Format::Csv, {{"n", Kind::Number}, {"d", Kind::Date}}, false, false);
    // The heading goes out once, before the first row. "  5" becomes 5 and 01/02/03 becomes
    // 2003-01-02; in the next row "x" stays text and the blank date is an empty field.
    w.row(1, false, {"  5", "01/02/03"});
    w.row(2, true, {"x", "  "});
    w.end();
  }
  {
    // The last argument gives CR LF line ends. This writer gets no end(), since CSV has nothing to
    // close.
    ks::cli::RowWriter w(f, ks::cli::Format::Csv, {{"n", Kind::Number}}, false, true);
    w.row(3, false, {"1"});
  }
  {
    // end() without a row must still give a whole JSON document, "[]". This writer lives on while
    // v writes to the same stream, so its destruction must add nothing.
    ks::cli::RowWriter w(f, ks::cli::Format::Json, {{"n", Kind::Number}}, false, false);
    w.end();
    ks::cli::RowWriter v(f, ks::cli::Format::Json, {{"n", Kind::Number}, {"t", Kind::Text}}, false, false);
    v.row(1, false, {" 5", "A "});
    v.row(2, true, {"", ""});
    v.end();
  }
  // Closing flushes the stream and sets buf and size for the last time; the buffer then belongs to
  // the test, which must free it.
  std::fclose(f);
  EXPECT_EQ(std::string(buf, size),
            "recno,deleted,n,d\n1,0,5,2003-01-02\n2,1,x,\n"
            "recno,deleted,n\r\n3,0,1\r\n"
            "[]\n"
            "[\n  {\"recno\": 1, \"deleted\": false, \"n\": 5, \"t\": \"A\"},\n"
            "  {\"recno\": 2, \"deleted\": true, \"n\": null, \"t\": \"\"}\n]\n");
  std::free(buf);
}

}  // namespace
