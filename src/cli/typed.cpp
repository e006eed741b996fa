/*
 * Builds typed values and writes records of them as JSON or CSV. A value's text is made ready when
 * the value is built, so both writers copy numbers and booleans as they stand and pass only Text
 * through JsonString or CsvField.
 */
#include "cli/typed.h"

#include <cmath>
#include <cstdio>

#include "cli/output.h"
#include "maint/TRACE.h"

namespace ks::cli::typed {

Value Null() { return Value{}; }

Value Number(long long n) { return Value{Value::Kind::Number, std::to_string(n)}; }

Value Decimal(double x, int places) {
  // JSON has no infinity or NaN, so these become null.
  if (!std::isfinite(x)) return Null();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", places, x);
  std::string t = buf;
  // Zeros are cut only after a point: "0.640" becomes "0.64" and "1.00" becomes "1", but "100"
  // stays.
  if (t.find('.') != std::string::npos) {
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
  }
  // -0.001 with 2 places is printed "-0.00" and cut to "-0".
  if (t == "-0") t = "0";
  return Value{Value::Kind::Number, t};
}

Value Cp437(const std::string& bytes) {
  std::string t = bytes;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return Text(Utf8(t));
}

Value Text(const std::string& utf8) { return Value{Value::Kind::Text, utf8}; }

Value Bool(bool b) { return Value{Value::Kind::Bool, b ? "true" : "false"}; }

Value Day(unsigned day) { return day == 0 ? Null() : Text(trace::IsoDay(day)); }

std::string Json(const std::vector<Record>& records) {
  std::string out = "[";
  bool first = true;
  for (const Record& r : records) {
    out += first ? "\n  {" : ",\n  {";
    first = false;
    bool firstField = true;
    for (const auto& [name, v] : r.fields()) {
      if (!firstField) out += ", ";
      firstField = false;
      out += JsonString(name) + ": ";
      switch (v.kind) {
        case Value::Kind::Null: out += "null"; break;
        case Value::Kind::Text: out += JsonString(v.text); break;
        default: out += v.text; break;
      }
    }
    out += "}";
  }
  out += first ? "]\n" : "\n]\n";
  return out;
}

std::string Csv(const std::vector<std::string>& names, const std::vector<Record>& records, bool crlf) {
  const char* end = crlf ? "\r\n" : "\n";
  std::string out;
  // Names and fields are matched by position alone, so each record must add its fields in the
  // order of names.
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + CsvField(names[i]);
  out += end;
  for (const Record& r : records) {
    bool firstField = true;
    for (const auto& [name, v] : r.fields()) {
      if (!firstField) out += ',';
      firstField = false;
      // A null writes nothing between its commas, which keeps the later columns in place.
      if (v.kind == Value::Kind::Text) out += CsvField(v.text);
      else if (v.kind != Value::Kind::Null) out += v.text;
    }
    out += end;
  }
  return out;
}

}  // namespace ks::cli::typed
