// Shared by the table fuzz targets: a private directory, a quiet error
// hook, and writing the input to a file (the library reads files).
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/table/fileio.h"
#include "platform/table/table.h"

namespace fuzz {

inline void quiet(int, const char*, const char*) {}

// The private directory (no chdir: libFuzzer reads its corpus by relative
// paths while it runs).
inline const std::string& dir() {
  static std::string d = [] {
    char tmpl[] = "/tmp/fuzz_table-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    e4set_hook(quiet);
    ks::table::io::setSyncEnabled(false);  // packs need not reach the disk here
    return std::string(tmpl) + "/";
  }();
  return d;
}
inline std::string path(const char* name) { return dir() + name; }

inline void put(const char* name, const std::uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(path(name).c_str(), "wb");
  if (!f) abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// Removes what an earlier input left beside the tables: indexes and rows
// kept aside, temporary files.
inline void clearKept() {
  DIR* d = opendir(dir().c_str());
  if (!d) return;
  while (dirent* e = readdir(d))
    if (isKeptName(e->d_name) || isTemporaryName(e->d_name)) std::remove(path(e->d_name).c_str());
  closedir(d);
}

// Reads every field of every row and the deletion flags.
inline void readAll(DATA4* d) {
  long n = d4reccount(d);
  int nf = d4num_fields(d);
  volatile unsigned sum = 0;
  for (long r = 0; r <= n + 1 && r < 5000; ++r) {
    d4go(d, r);
    sum = sum + static_cast<unsigned>(d4deleted(d));
    for (int j = 0; j <= nf + 1; ++j) {
      FIELD4* f = d4field_j(d, j);
      const char* s = f4str(f);
      sum = sum + static_cast<unsigned char>(s[0]);
    }
  }
}

}  // namespace fuzz
