/*
 * Estimates the memory left to the process from lines of /proc files and the address-space limit,
 * keeping the smaller figure.
 */
#include "platform/pc/memory.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace pc {

namespace {

// A "Name: value kB" line of a /proc file, in bytes; -1 when missing.
long procValue(const char* file, const char* name) {
  std::FILE* f = std::fopen(file, "r");
  if (!f) return -1;
  char line[256];
  long result = -1;
  size_t n = std::strlen(name);
  while (std::fgets(line, sizeof line, f)) {
    // The colon test demands the whole name, so a longer name that merely starts with it does not
    // match.
    if (std::strncmp(line, name, n) == 0 && line[n] == ':') {
      long kb = 0;
      if (std::sscanf(line + n + 1, "%ld", &kb) == 1) result = kb * 1024;
      break;
    }
  }
  std::fclose(f);
  return result;
}

}  // namespace

long freeMemoryBytes() {
  long avail = procValue("/proc/meminfo", "MemAvailable");
  rlimit lim{};
  if (getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
    long used = procValue("/proc/self/status", "VmSize");
    if (used >= 0) {
      long room = static_cast<long>(lim.rlim_cur) - used;
      if (room < 0) room = 0;
      // A negative avail means MemAvailable was missing; the room under the limit then stands
      // alone.
      if (avail < 0 || room < avail) avail = room;
    }
  }
  return avail;
}

}  // namespace pc
