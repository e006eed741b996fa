/*
 * Turns stored field values into text for programs and for people. A value is trimmed and parsed
 * by its kind, and one that does not parse goes on as text: first converted from code page 437 to
 * UTF-8, then quoted for JSON or CSV. RowWriter builds on these functions; its constructor already
 * writes the opening, and end() must follow the last row to close a JSON array. TableWriter needs
 * two passes, measure() over the rows and then heading() and row(), because a line already written
 * cannot be widened. Neither writer closes its stream.
 */
#include "cli/output.h"

#include <algorithm>

#include "platform/dos/cp437.h"

namespace ks::cli {

// ---- single values -----------------------------------------------------------------

std::string_view Unpadded(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool NumberOf(std::string_view stored, long long* value) {
  std::string_view s = Unpadded(stored);
  bool minus = !s.empty() && s.front() == '-';
  if (minus) s.remove_prefix(1);
  // Eighteen digits reach at most 999999999999999999, which fits a long long, so the loop below
  // cannot overflow. The count includes leading zeros. A lone "-" is refused here as empty, and
  // *value stays untouched on failure.
  if (s.empty() || s.size() > 18) return false;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = minus ? -v : v;
  return true;
}

namespace {

// Reads s[at] and s[at + 1] without a bounds check; DateOf has made sure of eight characters
// before it calls.
bool TwoDigits(std::string_view s, std::size_t at, int* v) {
  if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
  *v = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

int DaysIn(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month must be 1 to 12, as it indexes the table; DateOf tests that first in the same
  // condition.
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

bool DateOf(std::string_view stored, int* year, int* month, int* day) {
  std::string_view s = Unpadded(stored);
  int m = 0, d = 0, y = 0;
  if (s.size() != 8 || s[2] != '/' || s[5] != '/') return false;
  if (!TwoDigits(s, 0, &m) || !TwoDigits(s, 3, &d) || !TwoDigits(s, 6, &y)) return false;
  // The century must be known before the day is checked, since leap years depend on it: 02/29/00
  // becomes 2000 and passes, 02/29/23 becomes 2023 and is refused.
  y += y >= 69 ? 1900 : 2000;
  if (m < 1 || m > 12 || d < 1 || d > DaysIn(y, m)) return false;
  *year = y;
  *month = m;
  *day = d;
  return true;
}

std::string IsoDate(std::string_view stored) {
  int y = 0, m = 0, d = 0;
  if (!DateOf(stored, &y, &m, &d)) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

std::string JsonValue(Kind kind, std::string_view stored, bool raw) {
  if (raw) return JsonString(Utf8(stored));
  std::string_view text = Unpadded(stored);
  // Text is exempt, so a blank Text field gives "" and not null.
  if (kind != Kind::Text && text.empty()) return "null";
  if (kind == Kind::Number) {
    long long v = 0;
    // Printing the parsed value normalises it: "  007" comes out as 7, where the leading zeros
    // would not be valid in a JSON number. A failed parse falls through to the string at the end.
    if (NumberOf(text, &v)) return std::to_string(v);
  } else if (kind == Kind::Date) {
    std::string iso = IsoDate(text);
    if (!iso.empty()) return "\"" + iso + "\"";
  }
  return JsonString(Utf8(text));
}

std::string CsvValue(Kind kind, std::string_view stored, bool raw) {
  if (raw) return CsvField(Utf8(stored));
  // No test for blanks is needed here: both parsers refuse empty text, and CsvField returns it as
  // an empty field.
  std::string_view text = Unpadded(stored);
  if (kind == Kind::Number) {
    long long v = 0;
    if (NumberOf(text, &v)) return std::to_string(v);
  } else if (kind == Kind::Date) {
    std::string iso = IsoDate(text);
    if (!iso.empty()) return iso;
  }
  return CsvField(Utf8(text));
}

std::string Utf8(std::string_view cp437) { return dos::cp437ToUtf8(cp437); }

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  // Taken as unsigned, so that the bytes of multibyte UTF-8 characters (0x80 and up) do not look
  // like negative control codes; they are copied unchanged.
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string CsvField(std::string_view utf8) {
  bool quote = utf8.find_first_of(",\"\r\n") != std::string_view::npos ||
               (!utf8.empty() && (utf8.front() == ' ' || utf8.back() == ' '));
  if (!quote) return std::string(utf8);
  std::string out = "\"";
  for (char c : utf8) {
    // A quote inside a quoted field is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

namespace {

// The length of the UTF-8 sequence at s[i] that is well formed and no C1
// control, else 0.
std::size_t GoodSequence(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  // The length choice above also gives 3 for bytes from 0xF5 up, so those are refused here. The
  // size test comes before the continuation bytes are read.
  if (c >= 0xF5 || n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
  if (n == 2 && c == 0xC2 && c1 < 0xA0) return 0;              // C1 controls
  if (n == 3 && ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0))) return 0;  // overlong, surrogates
  // After 0xF0 a small second byte would be an overlong form; after 0xF4 one from 0x90 up would
  // lie beyond U+10FFFF.
  if (n == 4 && ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90))) return 0;
  return n;
}

}  // namespace

std::string Shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t n = c >= 0x80 ? GoodSequence(text, i) : 0;
    if (n) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", c);
    out += buf;
    // Moves on by one byte, not by the length the lead byte promised, so the bytes after it are
    // judged on their own: E2 80 41 shows as \xE2\x80A.
    ++i;
  }
  return out;
}

std::size_t Width(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// ---- rows for programs ---------------------------------------------------------------

RowWriter::RowWriter(std::FILE* to, Format format, std::vector<Column> columns, bool raw, bool crlf)
    : to_(to), format_(format), columns_(std::move(columns)), raw_(raw), crlf_(crlf) {
  if (format_ == Format::Csv) {
    line_ = "recno,deleted";
    for (const Column& c : columns_) line_ += "," + CsvField(c.name);
    line_ += crlf_ ? "\r\n" : "\n";
    std::fputs(line_.c_str(), to_);
  } else if (format_ == Format::Json) {
    // No line end yet: row() puts one before its object, and end() closes an empty array as [].
    std::fputs("[", to_);
  }
}

void RowWriter::row(long recno, bool deleted, const std::vector<std::string_view>& stored) {
  // Values without a column, or columns without a value, are dropped from the row.
  std::size_t n = std::min(stored.size(), columns_.size());
  if (format_ == Format::Csv) {
    line_ = std::to_string(recno) + (deleted ? ",1" : ",0");
    for (std::size_t j = 0; j < n; ++j) line_ += "," + CsvValue(columns_[j].kind, stored[j], raw_);
    line_ += crlf_ ? "\r\n" : "\n";
  } else {
    // The comma goes before the second and later objects, so none is left hanging before the
    // closing bracket.
    line_ = first_ ? "\n  {" : ",\n  {";
    line_ += "\"recno\": " + std::to_string(recno) + ", \"deleted\": " + (deleted ? "true" : "false");
    for (std::size_t j = 0; j < n; ++j)
      line_ += ", " + JsonString(columns_[j].name) + ": " + JsonValue(columns_[j].kind, stored[j], raw_);
    line_ += "}";
  }
  first_ = false;
  std::fwrite(line_.data(), 1, line_.size(), to_);
}

void RowWriter::end() {
  if (format_ == Format::Json) std::fputs(first_ ? "]\n" : "\n]\n", to_);
}

// ---- rows for people -------------------------------------------------------------------

TableWriter::TableWriter(std::FILE* to, std::vector<std::string> headings, std::vector<bool> right)
    : to_(to), headings_(std::move(headings)), right_(std::move(right)) {
  for (const std::string& h : headings_) width_.push_back(Width(h));
  // line() indexes right_ by column, so a short list is filled up with left alignment.
  right_.resize(headings_.size(), false);
}

void TableWriter::measure(const std::vector<std::string>& cells) {
  for (std::size_t c = 0; c < cells.size() && c < width_.size(); ++c) width_[c] = std::max(width_[c], Width(cells[c]));
}

void TableWriter::heading() { line(headings_); }

void TableWriter::row(const std::vector<std::string>& cells) { line(cells); }

void TableWriter::line(const std::vector<std::string>& cells) {
  std::string out;
  for (std::size_t c = 0; c < cells.size() && c < width_.size(); ++c) {
    if (c) out += "  ";
    // The inner min keeps the unsigned subtraction from wrapping when a cell is wider than its
    // column was measured; such a cell is written whole and pushes the rest of its line to the
    // right.
    std::size_t fill = width_[c] - std::min(width_[c], Width(cells[c]));
    if (right_[c]) out.append(fill, ' ');
    out += cells[c];
    if (!right_[c] && c + 1 < cells.size()) out.append(fill, ' ');
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), to_);
}

}  // namespace ks::cli
