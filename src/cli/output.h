// Rows of a table written for people (aligned columns) or for programs
// (CSV with a header line, or a JSON array of objects). The tables hold
// code page 437; everything written is UTF-8.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace ks::cli {

enum class Format { Table, Csv, Json };

struct Row {
  long recno = 0;
  bool deleted = false;
  std::vector<std::string> fields;  // every field, trailing blanks removed
  std::vector<std::string> shown;   // the columns for people
};

struct Rows {
  std::vector<std::string> fieldNames;  // lower case, as in the table
  std::vector<std::string> headings;    // of the columns for people
  std::vector<bool> right;              // right-aligned column
  std::vector<Row> rows;
};

void Write(std::FILE* to, const Rows& rows, Format format);

// Text of the tables as UTF-8.
std::string Utf8(const std::string& cp437);
// A JSON string literal of UTF-8 text.
std::string JsonString(const std::string& utf8);
// A CSV field: quoted when it holds a comma, a quote or a line end.
std::string CsvField(const std::string& utf8);

}  // namespace ks::cli
