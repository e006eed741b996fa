// The help compiler: help source text (".topic" lines, paragraphs, {cross
// references}) to the framework's 16-bit help file, and the symbols file.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace helpc {

struct Result {
  bool ok = false;
  std::vector<std::uint8_t> file;     // the compiled help file
  std::string symbols;                // "const" and one "hcName = n," line per name
  std::vector<std::string> errors;    // "name(line): text"
  std::vector<std::string> warnings;
};

Result compile(std::istream& source, const std::string& sourceName);

}  // namespace helpc
