#include "platform/table/error.h"

#include <cstdio>

#include "platform/table/table.h"

namespace {
e4hook_fn g_hook = nullptr;
long g_corrupt = 0;
}  // namespace

e4hook_fn e4set_hook(e4hook_fn hook) {
  e4hook_fn old = g_hook;
  g_hook = hook;
  return old;
}

namespace ks::table {

void report(int code, const std::string& file, const std::string& what) {
  if (g_hook) {
    g_hook(code, file.c_str(), what.c_str());
    return;
  }
  std::fprintf(stderr, "table error %d: %s: %s\n", code, file.c_str(), what.c_str());
}

int corrupt(int code, const std::string& file, long block, long offset, const char* what) {
  ++g_corrupt;
  std::string msg = what;
  if (block >= 0 || offset >= 0) {
    msg += " (";
    if (block >= 0) msg += (code == e4index ? "page " : "record ") + std::to_string(block);
    if (block >= 0 && offset >= 0) msg += ", ";
    if (offset >= 0) msg += "offset " + std::to_string(offset);
    msg += ")";
  }
  report(code, file, msg);
  return code;
}

long corruptCount() { return g_corrupt; }

}  // namespace ks::table
