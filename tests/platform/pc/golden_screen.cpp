/*
 * Turns a screen into a text picture and back, and checks a live screen against a picture kept on
 * disk. matchesGolden reads the file first, then either rewrites it from format, or has parse
 * rebuild the expected screen and difference compare the two. format and parse mirror each other:
 * both rely on the same header, section order and glyph for byte 0, so a change to one needs the
 * same change in the other. parse fills each cell in three passes, the character and then one
 * colour nibble at a time, and the row helpers leave the other bits of the cell alone.
 */
#include "golden_screen.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/dos/cp437.h"

namespace golden {
namespace {

constexpr int kCols = pc::kScreenCols;
constexpr int kRows = pc::kScreenRows;
constexpr char32_t kNulGlyph = 0x2400;  // the byte 0 in the file
constexpr const char* kHeader = "screen 80x25";
// Also serves as the decimal digits of the row and column numbers in the difference map.
constexpr const char* kHex = "0123456789ABCDEF";

std::string glyph(std::uint8_t byte) {
  if (byte == 0) return "\u2400";  // would read back as a blank
  char c = static_cast<char>(byte);
  return dos::cp437ToUtf8(std::string_view(&c, 1));
}

// The next code point of s from *pos, or -1 for bytes that are not UTF-8.
long nextCodePoint(std::string_view s, std::size_t* pos) {
  // Unsigned, because a plain char may be negative above 0x7F and would upset the comparisons and
  // masks below.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b = byte(*pos);
  // The lead byte gives the number of bytes that follow: 0xE2 means 2. A stray continuation byte
  // such as 0x90 gives -1.
  int more = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  // *pos must be inside s on entry. It does not move on failure, so a caller has to stop at -1 or
  // it would loop forever.
  if (more < 0 || *pos + more >= s.size()) return -1;
  // Keeps the payload bits of the lead byte. For E2 90 80 the mask is 0x0F, leaving 2; the next
  // bytes make it 0x90 and then 0x2400.
  long c = more == 0 ? b : b & (0x3F >> more);
  for (int k = 1; k <= more; ++k) {
    unsigned char t = byte(*pos + k);
    if ((t & 0xC0) != 0x80) return -1;
    c = c << 6 | (t & 0x3F);
  }
  *pos += more + 1;
  return c;
}

// One row of the characters picture: 80 glyphs between bars.
bool parseCharRow(std::string_view line, Screen* out, int y, std::string* why) {
  // The length test comes first: front and back need a non-empty line, and a lone bar would
  // otherwise count as both bars.
  if (line.size() < 2 || line.front() != '|' || line.back() != '|') {
    *why = "a row of characters is 80 glyphs between two bars";
    return false;
  }
  std::string_view body = line.substr(1, line.size() - 2);
  std::size_t pos = 0;
  int x = 0;
  while (pos < body.size()) {
    long c = nextCodePoint(body, &pos);
    // Control characters, 0x7F and the -1 of bad UTF-8 fall through to -1 and are refused.
    int byte = c == static_cast<long>(kNulGlyph) ? 0
               : c >= 0x20 && c < 0x7F ? static_cast<int>(c)
               : c >= 0x80             ? dos::unicodeToCp437(static_cast<char32_t>(c))
                                       : -1;
    if (byte < 0) {
      *why = "column " + std::to_string(x) + " is not a code page 437 glyph";
      return false;
    }
    // Glyphs past the last column are not stored, which would spill into the next row, but they
    // are still counted for the message below.
    if (x < kCols) out->cells[y * kCols + x] = static_cast<pc::Cell>((out->cells[y * kCols + x] & 0xFF00) | byte);
    ++x;
  }
  if (x != kCols) {
    *why = "the row has " + std::to_string(x) + " glyphs, not 80";
    return false;
  }
  return true;
}

// One row of a colour picture: 80 hex digits, the nibble at shift.
bool parseHexRow(std::string_view line, Screen* out, int y, int shift, std::string* why) {
  if (line.size() != kCols) {
    *why = "the row has " + std::to_string(line.size()) + " digits, not 80";
    return false;
  }
  for (int x = 0; x < kCols; ++x) {
    char d = line[x];
    // Lower case digits are refused, as format writes only upper case.
    int v = d >= '0' && d <= '9' ? d - '0' : d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
    if (v < 0) {
      *why = "column " + std::to_string(x) + " is not a hex digit (0-9, A-F)";
      return false;
    }
    pc::Cell& cell = out->cells[y * kCols + x];
    // Clears just the addressed nibble before setting it. With shift 4, the digit A becomes 0xA000
    // and the character and foreground stay.
    cell = static_cast<pc::Cell>((cell & ~(0xF << (8 + shift))) | v << (8 + shift));
  }
  return true;
}

std::string cellText(const Screen& s, int x, int y) {
  char attr[8];
  std::snprintf(attr, sizeof attr, "%02X", s.attr(x, y));
  return "'" + glyph(s.ch(x, y)) + "' " + attr;
}

// Column numbers over a map whose rows start with a two-digit row number.
std::string ruler() {
  std::string tens = "  ", ones = "  ";
  for (int x = 0; x < kCols; ++x) {
    // The tens digit stands only over columns 0, 10, 20 and so on.
    tens += x % 10 == 0 ? kHex[x / 10] : ' ';
    ones += kHex[x % 10];
  }
  return tens + "\n" + ones + "\n";
}

bool updating() {
  const char* v = std::getenv("KS_GOLDEN_UPDATE");
  // Any value other than exactly "1" leaves the comparison on.
  return v && std::string(v) == "1";
}

}  // namespace

Screen capture() {
  Screen s;
  const pc::Cell* v = pc::videoMemory();
  for (int i = 0; i < pc::kScreenCells; ++i) s.cells[i] = v[i];
  return s;
}

std::string format(const Screen& s) {
  std::string out = std::string(kHeader) + "\ncharacters\n";
  for (int y = 0; y < kRows; ++y) {
    out += '|';
    for (int x = 0; x < kCols; ++x) out += glyph(s.ch(x, y));
    out += "|\n";
  }
  // Attribute 0x1F puts 1 in the background picture and F in the foreground one.
  for (int shift : {4, 0}) {
    out += shift ? "background\n" : "foreground\n";
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < kCols; ++x) out += kHex[(s.attr(x, y) >> shift) & 0xF];
      out += '\n';
    }
  }
  return out;
}

bool parse(std::string_view text, Screen* out, std::string* error) {
  std::vector<std::string_view> lines;
  // A final newline adds no empty line, and a last line without one is still taken.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  // The header, then three sections of a title and 25 rows: 79 lines.
  const std::size_t want = 1 + 3 * (1 + kRows);
  if (lines.size() != want) {
    *error = "the file has " + std::to_string(lines.size()) + " lines, not " + std::to_string(want);
    return false;
  }
  // Filled apart from *out, which stays untouched if any line fails.
  Screen s;
  const char* section[] = {"characters", "background", "foreground"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string why;
    bool ok;
    if (i == 0) {
      ok = lines[i] == kHeader;
      if (!ok) why = "the first line is not \"" + std::string(kHeader) + "\"";
    } else {
      // Index 27 gives part 1 and row -1, the "background" title; index 28 is row 0 of that
      // picture.
      std::size_t part = (i - 1) / (1 + kRows);
      int row = static_cast<int>((i - 1) % (1 + kRows)) - 1;
      if (row < 0) {
        ok = lines[i] == section[part];
        if (!ok) why = "this line should say \"" + std::string(section[part]) + "\"";
      } else if (part == 0) {
        ok = parseCharRow(lines[i], &s, row, &why);
      } else {
        ok = parseHexRow(lines[i], &s, row, part == 1 ? 4 : 0, &why);
      }
    }
    if (!ok) {
      *error = "line " + std::to_string(i + 1) + ": " + why;
      return false;
    }
  }
  *out = s;
  return true;
}

std::string difference(const Screen& expected, const Screen& actual) {
  int count = 0;
  std::string cells, map;
  for (int y = 0; y < kRows; ++y) {
    map += std::string(1, kHex[y / 10]) + kHex[y % 10];
    for (int x = 0; x < kCols; ++x) {
      bool c = expected.ch(x, y) != actual.ch(x, y);
      bool a = expected.attr(x, y) != actual.attr(x, y);
      map += c && a ? 'b' : c ? 'c' : a ? 'a' : '.';
      if (!c && !a) continue;
      // Counts every differing cell but describes only the first eight.
      if (++count <= 8)
        cells += "  column " + std::to_string(x) + ", row " + std::to_string(y) + ": expected " +
                 cellText(expected, x, y) + ", actual " + cellText(actual, x, y) + "\n";
    }
    map += '\n';
  }
  // matchesGolden takes the empty string to mean a match.
  if (count == 0) return {};
  std::string out = std::to_string(count) + (count == 1 ? " cell differs" : " cells differ") + ":\n" + cells;
  if (count > 8) out += "  ...\n";
  out += "--- expected\n" + format(expected) + "--- actual\n" + format(actual) +
         "--- where they differ (c character, a attribute, b both)\n" + ruler() + map;
  return out;
}

::testing::AssertionResult matchesGolden(const std::string& path, const Screen& actual) {
  std::string text;
  bool found = false;
  if (std::ifstream in{path, std::ios::binary}) {
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    found = true;
  }
  if (updating()) {
    // A file that already matches is not rewritten, so it keeps its modification time.
    if (found && text == format(actual)) return ::testing::AssertionSuccess();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out << format(actual);
    // Closed before the test, so that an error in flushing the last buffered bytes is noticed too.
    out.close();
    if (!out) return ::testing::AssertionFailure() << "could not write the golden screen " << path;
    std::fprintf(stderr, "golden screen written: %s\n", path.c_str());
    return ::testing::AssertionSuccess();
  }
  const std::string how = "(run the test with KS_GOLDEN_UPDATE=1 to write it from this screen)";
  if (!found)
    return ::testing::AssertionFailure() << "no golden screen " << path << " " << how
                                         << "\n--- actual\n" << format(actual);
  Screen expected;
  std::string error;
  if (!parse(text, &expected, &error))
    return ::testing::AssertionFailure() << "golden screen " << path << " is damaged: " << error
                                         << " " << how << "\n--- actual\n" << format(actual);
  std::string diff = difference(expected, actual);
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the screen differs from the golden screen " << path
                                       << "; " << diff;
}

}  // namespace golden
