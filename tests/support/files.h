// Whole files as bytes, for tests that compare or plant them.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kstest {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes bytes as the whole file, making its directory first when missing.
inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace kstest
