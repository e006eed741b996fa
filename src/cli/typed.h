// Typed values for programs, in the standings and the rating histories,
// in the shape the listings give theirs (output.h, whose JSON strings and
// CSV fields these use): numbers as numbers, days as ISO 8601 dates
// (2025-11-23), texts as UTF-8 without their padding, null where there is
// nothing; JSON as an array of objects, one a line, CSV with a header line
// and lines ending in LF (CR LF when asked). The listings' RowWriter types
// a table's stored fields and starts each row with its record number;
// these are values the commands compute, so they have records of their own.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ks::cli::typed {

struct Value {
  enum class Kind { Null, Number, Text, Bool };
  Kind kind = Kind::Null;
  std::string text;  // Number: its decimal form; Text: UTF-8; Bool: true/false
};

Value Null();
Value Number(long long n);
// A number with places decimals (trailing zeros removed: 0.64, 1, 0.5).
Value Decimal(double x, int places);
// Text of the tables (code page 437), trailing blanks removed.
Value Cp437(const std::string& bytes);
Value Text(const std::string& utf8);
Value Bool(bool b);
// A day 20251123 as "2025-11-23"; 0 as null.
Value Day(unsigned day);

// One object / line: its fields in order.
class Record {
 public:
  Record& add(const char* name, Value v) {
    fields_.emplace_back(name, std::move(v));
    return *this;
  }
  const std::vector<std::pair<std::string, Value>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, Value>> fields_;
};

// "[\n  {...},\n  {...}\n]\n" ("[]\n" for none).
std::string Json(const std::vector<Record>& records);
// The header line (names), then one line per record.
std::string Csv(const std::vector<std::string>& names, const std::vector<Record>& records, bool crlf);

}  // namespace ks::cli::typed
