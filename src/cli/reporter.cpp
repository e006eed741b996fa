/*
 * Turns the reports of a run into lines on standard error. A Reporter installs one Listener, which
 * keeps the current step, the bar on screen and the last note and error. What is written in
 * between first goes through pause(), which ends the bar's line and settles the count of repeated
 * errors; notices, notes and errors then draw the bar again below. Whole lines go out through
 * WriteLines, which adds the time and escapes them, while the bar is printed directly.
 */
#include "cli/reporter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "cli/output.h"
#include "cli/readonly.h"
#include "door/REPORT.h"

namespace ks::cli {

namespace {

using Clock = std::chrono::steady_clock;

bool g_stamps = false;

// "2026-12-20T03:00:01+01:00 " when lines carry the time, else "".
std::string Stamp() {
  if (!g_stamps) return "";
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (!::localtime_r(&now, &tm)) return "";
  char buf[40];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm);
  std::string s(buf, n);
  // strftime gives the zone as "+0100"; a colon before the last two digits makes it "+01:00".
  if (s.size() >= 5 && (s[s.size() - 5] == '+' || s[s.size() - 5] == '-')) s.insert(s.size() - 2, ":");
  return s + " ";
}

// Each line of text to standard error, timed and escaped.
void WriteLines(const std::string& text) {
  std::size_t at = 0;
  std::string out;
  // The <= lets an empty text still give one line; for the same reason a newline at the end of
  // text adds an empty line.
  while (at <= text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    out += Stamp() + Shown(std::string_view(text).substr(at, nl - at)) + "\n";
    at = nl + 1;
  }
  std::fputs(out.c_str(), stderr);
}

class Listener : public report::Listener {
 public:
  Listener(std::string name, bool quiet) : name_(std::move(name)), quiet_(quiet) {
    bar_ = !quiet && ::isatty(STDERR_FILENO);
  }

  void step(const char* text) override {
    pause();
    text_ = text;
    started_ = Clock::now();
    inStep_ = true;
    // No percentage equals -1, so the step's first progress report is not taken for one already
    // shown.
    shownPercent_ = -1;
    if (quiet_) return;
    if (bar_)
      draw(0, 0);
    else
      WriteLines(name_ + ": " + text_);
  }

  void stepDone() override {
    if (!inStep_) return;
    // The count of repeats belongs above the "done" line. Without repeats the bar is left open, to
    // be overwritten by that line.
    if (repeats_) pause();
    inStep_ = false;
    if (quiet_) return;
    double s = std::chrono::duration<double>(Clock::now() - started_).count();
    if (bar_) {
      std::fprintf(stderr, "\r%-*s\r%s ... done (%.2f s)\n", width() - 1, "", text_.c_str(), s);
      drawn_ = false;
    } else {
      char took[32];
      std::snprintf(took, sizeof took, "%.2f s", s);
      WriteLines(name_ + ": " + text_ + ": done in " + took);
    }
  }

  void progress(long done, long total) override {
    if (!bar_ || !inStep_ || total <= 0) return;
    int percent = static_cast<int>(done * 100 / total);
    if (percent == shownPercent_) return;
    Clock::time_point now = Clock::now();
    // At most one drawing in 50 ms, except for 100 percent, which must not be skipped.
    if (percent < 100 && now - lastDraw_ < std::chrono::milliseconds(50)) return;
    draw(done, total);
  }

  void notice(const char* text) override {
    pause();
    WriteLines(name_ + ": " + text);
    redraw();
  }

  // A note: what was found and put right, or is worth knowing. Said once
  // each, never counted as a failure.
  void note(int code, const char* file, const char* what) override {
    (void)code;
    std::string line = name_ + ": ";
    if (file && file[0]) line += FromHome(file) + ": ";
    line += what ? what : "";
    // pause() clears lastError_ but not lastNote_, so a note stays unsaid across steps until a
    // different one has been written.
    if (line == lastNote_) return;
    pause();
    WriteLines(line);
    lastNote_ = line;
    redraw();
  }

  // The same error again and again (a damaged table that every step
  // opens) is written once, with the count of its repeats after it.
  void error(int code, const char* file, const char* what) override {
    std::string line = name_;
    line += ": ";
    if (file && file[0]) {
      line += FromHome(file);  // from the home directory when it lies inside
      line += ": ";
    }
    line += what && what[0] ? what : "failed";
    if (code) {
      line += " (table error ";
      line += std::to_string(code);
      line += ')';
    }
    // Must come before pause(), which clears lastError_. Five equal errors in a row give the line
    // once, then "4 more times" at the next pause.
    if (line == lastError_) {
      ++repeats_;
      return;
    }
    pause();
    WriteLines(line);
    lastError_ = line;
    redraw();
  }

  // Ends a bar being drawn and says how often the last error came again.
  void pause() {
    if (drawn_) {
      std::fputc('\n', stderr);
      drawn_ = false;
    }
    if (repeats_)
      WriteLines(name_ + ": (the same error " + std::to_string(repeats_) + " more " +
                 (repeats_ == 1 ? "time" : "times") + ")");
    repeats_ = 0;
    lastError_.clear();
  }

 private:
  static int width() {
    winsize ws{};
    // Without a usable width, or below 20 columns, 80 is assumed.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
    return 80;
  }

  void redraw() {
    if (bar_ && inStep_ && !quiet_) draw(-1, 0);
  }

  // done < 0: the last value again.
  void draw(long done, long total) {
    if (done >= 0) {
      done_ = done;
      total_ = total;
    }
    // One column stays free so that the cursor does not wrap to the next line, where \r could no
    // longer reach the bar's start.
    int cols = width() - 1;
    std::string line = text_;
    line += ' ';
    if (total_ > 0) {
      int percent = static_cast<int>(done_ * 100 / total_);
      shownPercent_ = percent;
      // The 7 are two brackets and " 100%". With 80 columns and a text of 22 characters, 79 - 23 -
      // 7 = 49 is cut to 40, and 50 percent fills 20. Below 10 only the percentage is shown.
      int room = cols - static_cast<int>(line.size()) - 7;
      if (room > 40) room = 40;
      if (room >= 10) {
        int filled = room * percent / 100;
        line += '[';
        line.append(filled, '#');
        line.append(room - filled, '.');
        line += ']';
      }
      char pct[8];
      std::snprintf(pct, sizeof pct, " %3d%%", percent);
      line += pct;
    } else {
      line += "...";
    }
    if (static_cast<int>(line.size()) > cols) line.resize(cols);
    // Padding to the full width wipes what a longer line left behind.
    std::fprintf(stderr, "\r%-*s", cols, line.c_str());
    std::fflush(stderr);
    drawn_ = true;
    lastDraw_ = Clock::now();
  }

  std::string name_;
  bool quiet_;
  bool bar_;
  bool inStep_ = false;
  bool drawn_ = false;
  std::string text_;
  Clock::time_point started_{};
  Clock::time_point lastDraw_{};
  long done_ = 0;
  long total_ = 0;
  int shownPercent_ = -1;
  std::string lastError_;
  std::string lastNote_;
  long repeats_ = 0;
};

Listener* g_active = nullptr;

}  // namespace

Reporter::Reporter(const std::string& name, bool quiet) {
  // g_active holds a single listener, so one Reporter must be gone before the next is made.
  g_active = new Listener(name, quiet);
  report::setListener(g_active);
}

Reporter::~Reporter() {
  // Unhooked before it is deleted, so that no report can reach a freed listener.
  report::setListener(nullptr);
  delete g_active;
  g_active = nullptr;
}

void ReporterPause() {
  if (g_active) g_active->pause();
}

void SetTimestamps(bool on) { g_stamps = on; }

void SayLine(const std::string& text) {
  ReporterPause();
  WriteLines(text);
}

}  // namespace ks::cli
