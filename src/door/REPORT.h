// REPORT: the one way the program tells the person at it what it is doing
// and what went wrong. The full-screen program listens with its windows and
// message boxes, the command line with lines on standard error; the code
// that reports (the table library through its hook, the open routines, the
// batch runs) does not know which one listens.
#pragma once

#include <string>
#include <utility>

namespace ks {

// What a call of the door, safety and check layers came to: none (code 0,
// no message) when it worked, else a code (the table library's, e4...) and
// the message a person reads. A call reads: if (Status s = f()) ... failed.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(int code, std::string message) : code_(code), message_(std::move(message)) {}
  // A system fault (errno), translated once: the code the file-system seam
  // gives it, and "what: the system's text".
  static Status ofErrno(int err, const std::string& what);
  explicit operator bool() const { return code_ != 0; }
  int code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  int code_ = 0;
  std::string message_;
};

}  // namespace ks

namespace ks::report {

class Listener {
 public:
  virtual ~Listener() = default;
  // A step of a batch operation starts working ("Resetting original
  // Ratings"); it stays shown until stepDone.
  virtual void step(const char* text) = 0;
  virtual void stepDone() = 0;
  // How far the step is: done of total (total 0: unknown). Optional.
  virtual void progress(long done, long total) {
    (void)done;
    (void)total;
  }
  // A message the operator has to see before the operation goes on (the
  // full-screen program waits for a key).
  virtual void notice(const char* text) = 0;
  // Something failed. code: the table library's error code, 0 for the
  // program's own; file: the file concerned (null or "" when none).
  virtual void error(int code, const char* file, const char* what) = 0;
  // Something found and put right, or worth knowing, that is no failure:
  // an index rebuilt from its rows, rows found past a table's count, an
  // interrupted run put back. What reported it goes on; a run does not fail
  // for it. code and file as for error. Unless a listener tells notes
  // apart, they are shown as errors are (the full-screen program's boxes).
  virtual void note(int code, const char* file, const char* what) { error(code, file, what); }
};

// The listener of a program that has not chosen one: steps, notices and
// errors as lines on standard error. The full-screen program listens with
// its windows and message boxes (the screen's listener), the command line
// with its own lines.
class StderrListener : public Listener {
 public:
  void step(const char* text) override;
  void stepDone() override {}
  void notice(const char* text) override;
  void error(int code, const char* file, const char* what) override;
};

// The listener in use (null: the StderrListener again). Returns the
// previous one.
Listener* setListener(Listener* l);
// Makes the table library report through here (done by the database
// layer's start-up).
void RouteTableErrors();
Listener* listener();

void Step(const char* text);
void StepDone();
void Progress(long done, long total);
void Notice(const char* text);
void Error(int code, const char* file, const char* what);
// A note (Listener::note): not counted as an error.
void Note(int code, const char* file, const char* what);
// The same, with the message built printf-style.
void Errorf(const char* file, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// How many errors have been reported since the last call (so a batch run
// knows whether anything below it failed). Resets the count. Notes are not
// counted.
long TakeErrorCount();
// Adds n to the count (a count taken with TakeErrorCount, given back after
// a look whose own errors are not to count).
void AddErrorCount(long n);

}  // namespace ks::report
