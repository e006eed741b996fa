// How the command line tells what a run does: the listener of REPORT on
// standard error. On a terminal each step is a line with a progress bar
// that ends in "done"; otherwise (a log of a timed event, a pipe) plain
// lines, one when a step starts and one when it ends; with --quiet no
// steps at all. Notices and errors are always written, with the file
// concerned and what happened.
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

}  // namespace ks::cli
