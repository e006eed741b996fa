// The floor every benchmark of a whole door compares with: reading the
// bytes of its files, nothing else.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// Reads every byte of the files (those that cannot be opened are passed
// over); the bytes read.
inline long long PlainRead(const std::vector<std::string>& files) {
  std::vector<char> buf(1 << 20);
  long long total = 0;
  volatile unsigned sink = 0;
  for (const std::string& name : files) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) continue;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
      total += static_cast<long long>(n);
      sink = sink + static_cast<unsigned char>(buf[n - 1]);
    }
    std::fclose(f);
  }
  return total;
}

}  // namespace bench
