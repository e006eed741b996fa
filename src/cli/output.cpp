/*
 * Turns a set of rows into an aligned table, CSV or JSON on an open stream. Write picks the writer
 * by format; the table takes the columns chosen for people, while CSV and JSON take the full field
 * list. Cell values go through Utf8 first and then through the quoting of the chosen format, so
 * JsonString and CsvField work on text that is UTF-8 already. Nothing is kept between calls, and
 * the stream stays open for the caller.
 */
#include "cli/output.h"

#include <algorithm>

#include "platform/pc/cp437.h"

namespace ks::cli {

namespace {

// Characters of UTF-8 text (every byte of the tables is one character).
std::size_t Width(const std::string& utf8) {
  std::size_t n = 0;
  // Continuation bytes have 10 as their top bits and are skipped, so the two bytes C3 A9 count as
  // one character.
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

void Pad(std::string& line, const std::string& text, std::size_t width, bool right) {
  // The min keeps the unsigned subtraction from wrapping: a text of 7 characters in a column of 5
  // gets a fill of 0.
  std::size_t fill = width - std::min(width, Width(text));
  if (right) line.append(fill, ' ');
  line += text;
  if (!right) line.append(fill, ' ');
}

void WriteTable(std::FILE* to, const Rows& rows) {
  std::vector<std::vector<std::string>> cells;
  std::vector<std::string> head = {"#"};
  head.insert(head.end(), rows.headings.begin(), rows.headings.end());
  cells.push_back(head);
  for (const Row& r : rows.rows) {
    std::string number = std::to_string(r.recno);
    if (r.deleted) number += '*';
    std::vector<std::string> line = {number};
    for (const std::string& v : r.shown) line.push_back(Utf8(v));
    cells.push_back(line);
  }
  std::vector<std::size_t> width(head.size(), 0);
  for (const auto& line : cells)
    for (std::size_t c = 0; c < line.size() && c < width.size(); ++c)
      width[c] = std::max(width[c], Width(line[c]));
  for (const auto& line : cells) {
    std::string out;
    for (std::size_t c = 0; c < line.size() && c < width.size(); ++c) {
      // Column 0 is the record number added here, so column c belongs to entry c - 1 of
      // rows.right; a missing entry means left-aligned.
      bool right = c == 0 || (c - 1 < rows.right.size() && rows.right[c - 1]);
      bool last = c + 1 == line.size();
      if (c) out += "  ";
      if (last && !right)
        out += line[c];
      else
        Pad(out, line[c], width[c], right);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    std::fprintf(to, "%s\n", out.c_str());
  }
  if (rows.rows.empty()) std::fprintf(to, "(no rows)\n");
}

void WriteCsv(std::FILE* to, const Rows& rows) {
  std::string line = "recno,deleted";
  for (const std::string& n : rows.fieldNames) {
    line += ',';
    line += CsvField(n);
  }
  std::fprintf(to, "%s\r\n", line.c_str());
  for (const Row& r : rows.rows) {
    line = std::to_string(r.recno) + (r.deleted ? ",1" : ",0");
    for (const std::string& v : r.fields) {
      line += ',';
      line += CsvField(Utf8(v));
    }
    std::fprintf(to, "%s\r\n", line.c_str());
  }
}

void WriteJson(std::FILE* to, const Rows& rows) {
  std::fprintf(to, "[");
  bool first = true;
  for (const Row& r : rows.rows) {
    // The separator goes before an object, so no comma follows the last one; with no rows the
    // output is "[]".
    std::string line = first ? "\n  {" : ",\n  {";
    first = false;
    line += "\"recno\": " + std::to_string(r.recno);
    line += std::string(", \"deleted\": ") + (r.deleted ? "true" : "false");
    // Names and values are paired by position, and the shorter list ends the object.
    for (std::size_t j = 0; j < r.fields.size() && j < rows.fieldNames.size(); ++j) {
      line += ", ";
      line += JsonString(rows.fieldNames[j]);
      line += ": ";
      line += JsonString(Utf8(r.fields[j]));
    }
    line += "}";
    std::fputs(line.c_str(), to);
  }
  std::fprintf(to, "%s]\n", first ? "" : "\n");
}

}  // namespace

std::string Utf8(const std::string& cp437) { return pc::cp437ToUtf8(cp437); }

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  // Unsigned, so that UTF-8 bytes from 0x80 up are not negative and taken for control characters
  // below.
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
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

std::string CsvField(const std::string& utf8) {
  if (utf8.find_first_of(",\"\r\n") == std::string::npos) return utf8;
  std::string out = "\"";
  for (char c : utf8) {
    // A quote inside a quoted field is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

void Write(std::FILE* to, const Rows& rows, Format format) {
  switch (format) {
    case Format::Table: WriteTable(to, rows); break;
    case Format::Csv: WriteCsv(to, rows); break;
    case Format::Json: WriteJson(to, rows); break;
  }
}

}  // namespace ks::cli
