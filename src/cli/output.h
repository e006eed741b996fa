// What the command line writes: values of the tables for programs (JSON
// and CSV, typed by what the catalogue says each field holds), rows for
// people (aligned columns), and text read from files made safe for a
// terminal. The tables hold code page 437; everything written is UTF-8.
//
// A value for programs, from the field's bytes as stored (its full width,
// blank padded):
//   Number  JSON: the number (  "      1" -> 1); CSV: 1
//   Date    JSON: "2025-11-23" from 11/23/25; CSV: 2025-11-23
//   Text    JSON: the text without its padding; CSV: the same
// A Number or Date whose text is not a valid number or date stays its
// text (a JSON string), never a made-up value; a blank one is null in JSON
// and empty in CSV. Raw: every field exactly as stored, padding included,
// as a JSON string / CSV field.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "door/CATALOGUE.h"

namespace ks::cli {

using catalogue::Kind;

// ---- single values -----------------------------------------------------------------
// The field's text without its padding (leading and trailing blanks).
std::string_view Unpadded(std::string_view stored);
// A decimal integer with optional blanks around it and an optional '-'.
bool NumberOf(std::string_view stored, long long* value);
// MM/DD/YY (blanks around allowed) that names a real day; the year as
// POSIX reads two digits (69-99: 1969-1999, 00-68: 2000-2068).
bool DateOf(std::string_view stored, int* year, int* month, int* day);
// "YYYY-MM-DD" of a date that DateOf reads, else "".
std::string IsoDate(std::string_view stored);

std::string JsonValue(Kind kind, std::string_view stored, bool raw = false);
std::string CsvValue(Kind kind, std::string_view stored, bool raw = false);

// Text of the tables as UTF-8 (every byte is one glyph: no control codes).
std::string Utf8(std::string_view cp437);
// A JSON string literal of UTF-8 text.
std::string JsonString(std::string_view utf8);
// A CSV field: quoted when it holds a comma, a quote, a line end or
// leading or trailing blanks (RFC 4180).
std::string CsvField(std::string_view utf8);
// Text read from a file (a manifest, a lock file, a path), for a person's
// terminal: control bytes (C0, DEL, C1) and bytes that are not UTF-8 shown
// as \xHH; everything else as it is (a DOS path keeps its backslashes).
std::string Shown(std::string_view text);

// ---- rows for programs ---------------------------------------------------------------
enum class Format { Table, Csv, Json };

struct Column {
  std::string name;  // lower case, as in the table
  Kind kind = Kind::Text;
};

// Writes rows as they come (nothing is held): a CSV header line and one
// line per row (LF, or CR LF with crlf), or a JSON array of objects, one
// per line. Every row starts with its record number and deletion flag.
class RowWriter {
 public:
  RowWriter(std::FILE* to, Format format, std::vector<Column> columns, bool raw, bool crlf);
  // stored: one value per column, as stored.
  void row(long recno, bool deleted, const std::vector<std::string_view>& stored);
  // Ends the output (the JSON array's bracket).
  void end();

 private:
  std::FILE* to_;
  Format format_;
  std::vector<Column> columns_;
  bool raw_, crlf_;
  bool first_ = true;
  std::string line_;
};

// ---- rows for people -------------------------------------------------------------------
// Aligned columns: a heading line, then rows; widths fixed beforehand.
class TableWriter {
 public:
  TableWriter(std::FILE* to, std::vector<std::string> headings, std::vector<bool> right);
  // Widens the columns for the cells of a row (before any line is written).
  void measure(const std::vector<std::string>& cells);
  void heading();
  void row(const std::vector<std::string>& cells);

 private:
  void line(const std::vector<std::string>& cells);
  std::FILE* to_;
  std::vector<std::string> headings_;
  std::vector<bool> right_;
  std::vector<std::size_t> width_;
};

// Characters of UTF-8 text.
std::size_t Width(std::string_view utf8);

}  // namespace ks::cli
