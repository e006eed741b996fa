/*
 * Passes steps, progress, notices and errors to one current listener, which writes to standard
 * error until another is set. Reports from the table library come in through a hook, once
 * RouteTableErrors has installed it, and are sent on as notes or errors. Only errors raise the
 * running count.
 */
#include "door/REPORT.h"

#include <cstdarg>
#include <cstdio>

#include "platform/table/fileio.h"
#include "platform/table/table.h"

namespace ks {

Status Status::ofErrno(int err, const std::string& what) {
  table::io::Error e = table::io::Error::of(err);
  return Status(e.code() ? e.code() : e4write, what + ": " + e.text());
}

}  // namespace ks

namespace ks::report {

void StderrListener::step(const char* text) {
  if (text[0]) std::fprintf(stderr, "%s\n", text);
}
void StderrListener::notice(const char* text) { std::fprintf(stderr, "%s\n", text); }
void StderrListener::error(int code, const char* file, const char* what) {
  // Code 0 means there is no table error number to show, as with Errorf; the file is then left out
  // too when null or empty.
  if (code)
    std::fprintf(stderr, "Table error %d: %s: %s\n", code, file ? file : "", what ? what : "");
  else if (file && file[0])
    std::fprintf(stderr, "%s: %s\n", file, what ? what : "");
  else
    std::fprintf(stderr, "%s\n", what ? what : "");
}

namespace {

StderrListener g_stderr;
Listener* g_listener = &g_stderr;
long g_errors = 0;

// The table library says whether a report tells of a failure or of what
// it put right itself (an index rebuilt, rows past a count).
void tableHook(int code, const char* file, const char* what) {
  if (e4report_kind() == e4notice)
    Note(code, file, what);
  else
    Error(code, file, what);
}

}  // namespace

void RouteTableErrors() { e4set_hook(tableHook); }

Listener* setListener(Listener* l) {
  Listener* old = g_listener;
  // Null brings back the standard error listener, so g_listener is never null. The listener is not
  // owned and must outlive its use here.
  g_listener = l ? l : &g_stderr;
  return old;
}

Listener* listener() { return g_listener; }

void Step(const char* text) { g_listener->step(text ? text : ""); }
void StepDone() { g_listener->stepDone(); }
void Progress(long done, long total) { g_listener->progress(done, total); }
void Notice(const char* text) { g_listener->notice(text ? text : ""); }

void Error(int code, const char* file, const char* what) {
  ++g_errors;
  g_listener->error(code, file, what ? what : "");
}

void Note(int code, const char* file, const char* what) { g_listener->note(code, file, what ? what : ""); }

void Errorf(const char* file, const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  // Longer text is cut to 511 characters and still null-terminated.
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  Error(0, file, text);
}

long TakeErrorCount() {
  // Taking clears the count; AddErrorCount can put it back: 2 taken, 1 new, 2 added gives 3.
  long n = g_errors;
  g_errors = 0;
  return n;
}

void AddErrorCount(long n) { g_errors += n; }

}  // namespace ks::report
