/*
 * Sends a report to the hook when one is set, else to stderr. corrupt() adds the place of the
 * damage to the text and lets fitLine() choose the fullest wording that fits the line.
 */
#include "platform/table/error.h"

#include <cstdio>

#include "platform/table/table.h"

namespace {
e4hook_fn g_hook = nullptr;
int g_kind = e4failure;  // of the report being given to the hook
}  // namespace

int e4report_kind() { return g_kind; }

e4hook_fn e4set_hook(e4hook_fn hook) {
  e4hook_fn old = g_hook;
  g_hook = hook;
  return old;
}

namespace ks::table {

void report(int code, const std::string& file, const std::string& what, bool notice) {
  if (g_hook) {
    int before = g_kind;
    // Set for the length of the call and then put back, so a report made inside the hook does not
    // change the kind that the outer one sees.
    g_kind = notice ? e4notice : e4failure;
    g_hook(code, file.c_str(), what.c_str());
    g_kind = before;
    return;
  }
  std::fprintf(stderr, "table error %d: %s: %s\n", code, file.c_str(), what.c_str());
}

int corrupt(int code, const std::string& file, long block, long offset, const std::string& what, bool notice) {
  std::string where = block < 0 ? "" : (code == e4index ? "page " : "record ") + std::to_string(block);
  std::string at = offset < 0 ? "" : "offset " + std::to_string(offset);
  std::string both = where.empty() ? at : at.empty() ? where : where + ", " + at;
  auto with = [&](const std::string& place) { return place.empty() ? what : what + " (" + place + ")"; };
  // Code e4index with block 12 and offset 40 tries "what (page 12, offset 40)", then "what (page
  // 12)", then what alone.
  report(code, file, fitLine({with(both), with(where), what}), notice);
  return code;
}

std::string fitLine(std::initializer_list<std::string> texts) {
  for (const std::string& t : texts)
    if (t.size() <= kLine) return t;
  std::string last = texts.size() ? *(texts.end() - 1) : std::string();
  last.resize(kLine);
  return last;
}

}  // namespace ks::table
