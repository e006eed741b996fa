// How the full-screen program shows an error that REPORT is told: in a
// message box over whatever is on the screen, which gets back exactly what
// it had. Steps and notices are the progress message, as by default.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "door/DBASERTN.h"
#include "door/REPORT.h"
#include "platform/dos/dos.h"
#include "platform/pc/display.h"
#include "platform/pc/video.h"
#include "screen/BROWSE.h"
#include "shell/KSSYS.h"

namespace {

constexpr int kMinText = 35;  // the framework's message box: 40 wide, 4 lines
constexpr int kMaxText = 60;

// The words of text in lines of at most width characters; a word longer
// than a line (a path) is cut where the line ends. A line end in text
// starts a new line.
void Wrap(const std::string& text, std::size_t width, std::vector<std::string>* out) {
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    std::string para = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::string line;
    std::size_t p = 0;
    while (p < para.size()) {
      while (p < para.size() && para[p] == ' ') ++p;
      std::size_t q = para.find(' ', p);
      std::string word = para.substr(p, q == std::string::npos ? std::string::npos : q - p);
      p = q == std::string::npos ? para.size() : q;
      if (word.empty()) continue;
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        out->push_back(line);
        line.clear();
      }
      while (word.size() > width) {
        if (!line.empty()) out->push_back(line);
        out->push_back(word.substr(0, width));
        word.erase(0, width);
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) out->push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

// A file as the box shows it: from the home directory when it lies inside,
// and its end when it is longer than a line.
std::string ShownFile(const char* file, std::size_t width) {
  std::string f = dos::relativeTo(ks::CWD, file ? file : "");
  if (f.size() > width) f = "..." + f.substr(f.size() - (width - 3));
  return f;
}

// Text for a box: control bytes (from names read from the disk) as '?',
// line ends kept.
std::string Plain(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) c = '?';
  return out;
}

class ScreenReports : public ks::report::ScreenListener {
 public:
  void error(int code, const char* file, const char* what) override {
    if (!TProgram::deskTop) {
      // Before the application is on the screen (kestro.cfg at start-up):
      // shown once it is.
      early_.push_back({code, file ? file : "", what ? what : "", false});
      return;
    }
    show(code, file, what, false);
  }

  // A notice before the application is on the screen (a run put back at
  // start-up): a message box once it is. Later ones are the progress
  // message, as by default.
  void notice(const char* text) override {
    if (!TProgram::deskTop) {
      early_.push_back({0, "", text ? text : "", true});
      return;
    }
    ks::report::ScreenListener::notice(text);
  }

  void showEarly() {
    std::vector<Early> early;
    early.swap(early_);
    for (const Early& e : early)
      if (e.notice)
        show(0, "", e.what.c_str(), true);
      else
        error(e.code, e.file.c_str(), e.what.c_str());
  }

 private:
  struct Early {
    int code;
    std::string file, what;
    bool notice;
  };

  void show(int code, const char* file, const char* what, bool notice) {
    std::vector<std::string> lines;
    if (code) lines.push_back("Table error " + std::to_string(code));
    Wrap(Plain(what), kMaxText, &lines);
    if (file && file[0]) lines.push_back(Plain(ShownFile(file, kMaxText).c_str()));
    std::size_t width = kMinText;
    for (const std::string& l : lines) width = std::max(width, l.size());
    int deskRows = TProgram::deskTop->size.y;
    // Text rows: the box less its frame, the blank line above the text and
    // the buttons below it.
    std::size_t rows = static_cast<std::size_t>(std::max(4, deskRows - 5));
    if (lines.size() > rows) lines.resize(rows);
    std::string text;
    for (const std::string& l : lines) text += (text.empty() ? "" : "\n") + l;
    int w = static_cast<int>(width) + 5;
    int h = std::max(9, static_cast<int>(lines.size()) + 5);
    TRect r(0, 0, w, h);
    r.move((TProgram::deskTop->size.x - w) / 2, (deskRows - h) / 2);
    // A browser or a progress message may own the screen.
    std::vector<pc::Cell> saved(pc::videoMemory(), pc::videoMemory() + pc::kScreenCells);
    messageBoxRect(r, text.c_str(), (notice ? mfInformation : mfError) | mfOKButton);
    std::copy(saved.begin(), saved.end(), pc::videoMemory());
    // The run goes on without reading a key: the box must leave the terminal now.
    pc::presentScreen();
  }

  std::vector<Early> early_;
};

ScreenReports& Reports() {
  static ScreenReports reports;
  return reports;
}

}  // namespace

void UseScreenReports() { ks::report::setListener(&Reports()); }

void ShowEarlyReports() { Reports().showEarly(); }
