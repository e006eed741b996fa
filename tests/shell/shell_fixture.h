// The application under the headless terminal, in a fresh home directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/pc/headless.h"
#include "shell/KSSYS.h"

// TMyApp that records the program's commands instead of running them.
class ProbeApp : public TMyApp {
 public:
  ProbeApp() : TProgInit(&TMyApp::initStatusLine, &TMyApp::initMenuBar, &TApplication::initDeskTop) {}
  void handleEvent(TEvent& e) override {
    // Commands 202 to 219 other than cmAbout are noted and cleared, so TMyApp never sees them and
    // no browser or dialog opens. Everything else passes through, including the quit command that
    // has to end run(). Tests that want the real actions set probe to false after start().
    if (probe && e.what == evCommand && e.message.command >= 202 && e.message.command <= 219 &&
        e.message.command != cmAbout) {
      seen.push_back(e.message.command);
      clearEvent(e);
      return;
    }
    TMyApp::handleEvent(e);
  }
  bool probe = true;
  std::vector<ushort> seen;
};

class ShellTest : public ::testing::Test {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/kssys-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home = tmpl;
    ASSERT_EQ(chdir(home.c_str()), 0);
    hd = &pc::installHeadless();
    TClockView::timeSource = [] { return std::time_t(45296); };  // 12:34:56 UTC
    THeapView::memorySource = [] { return 123456789L; };
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    // A test that destroys the application itself must set app to nullptr, or it would be
    // destroyed again here.
    if (app) TObject::destroy(app);
    std::error_code ec;
    // The process leaves the home directory before it is deleted. The error_code overloads report
    // failure without throwing.
    std::filesystem::current_path("/tmp", ec);
    std::filesystem::remove_all(home, ec);
  }
  void start() { app = new ProbeApp; }
  void installHelp() {
    std::filesystem::copy_file(KS_HELP_FILE, home + "/KSSYSHLP.HLP");
  }

  void keys(std::initializer_list<ushort> codes) {
    for (ushort c : codes) hd->pushKey(c);
  }
  // Keys, mouse events and actions share the headless terminal's queue, so f runs after the input
  // queued before it and sees the screen that input produced.
  void at(std::function<void()> f) { hd->pushAction(std::move(f)); }
  // Only queues the capture: snaps and attrs grow while the application runs, and a snapshot's
  // number is its place in that order. Attributes are stored row by row, hence the index y *
  // kScreenCols + x in snapAttr.
  void snap() {
    at([this] {
      std::vector<std::string> rows;
      std::vector<uint8_t> a;
      for (int r = 0; r < pc::kScreenRows; ++r) rows.push_back(pc::screenRow(r));
      for (int y = 0; y < pc::kScreenRows; ++y)
        for (int x = 0; x < pc::kScreenCols; ++x) a.push_back(pc::screenAttr(x, y));
      snaps.push_back(rows);
      attrs.push_back(a);
    });
  }
  std::string snapText(size_t i, int x, int y, int w) { return snaps.at(i).at(y).substr(x, w); }
  uint8_t snapAttr(size_t i, int x, int y) { return attrs.at(i).at(y * pc::kScreenCols + x); }
  void mouse(pc::EventKind k, int x, int y, uint8_t buttons) { hd->pushMouse(k, x, y, buttons); }

  std::string home;
  pc::HeadlessDisplay* hd = nullptr;
  ProbeApp* app = nullptr;
  std::vector<std::vector<std::string>> snaps;
  std::vector<std::vector<uint8_t>> attrs;
};
