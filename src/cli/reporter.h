// How the command line tells what a run does: the listener of REPORT on
// standard error. On a terminal each step is a line with a progress bar
// that ends in "done"; otherwise (a log of a timed event, a pipe) plain
// lines, one when a step starts and one when it ends; with --quiet no
// steps at all. Notes, notices and errors are always written, with the
// file concerned and what happened. When standard error is not a terminal
// (a log), every line starts with the time (ISO 8601), unless timestamps
// are switched off. Every line is shown with its control bytes escaped
// (Shown): messages quote what files hold.
#pragma once

#include <string>

namespace ks::cli {

class Reporter {
 public:
  // name: what starts every line ("kssys recalc").
  Reporter(const std::string& name, bool quiet);
  ~Reporter();
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;
};

// Ends a progress bar line that is being drawn, so that the next line on
// standard error starts on a line of its own.
void ReporterPause();

// Whether lines on standard error start with the time (set once at the
// start: standard error is no terminal and --no-timestamps was not given).
void SetTimestamps(bool on);
// Writes text to standard error, each of its lines as one line (time,
// escaped), after a bar being drawn is ended.
void SayLine(const std::string& text);

}  // namespace ks::cli
