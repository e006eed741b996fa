// A headless application for screen tests of the framework: keys go into
// the headless queue, views are executed, video memory is read back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/pc/headless.h"
#include "platform/tv/tv.h"

class TvTest : public ::testing::Test {
 public:
  void SetUp() override {
    hd = &pc::installHeadless();
    app = new TApplication;
    app->drawView();
  }
  void TearDown() override { TObject::destroy(app); }

  void keys(std::initializer_list<ushort> codes) {
    for (ushort c : codes) hd->pushKey(c);
  }
  void text(const char* s) { hd->pushText(s); }
  // Runs f when the program reads this point of the script.
  void at(std::function<void()> f) { hd->pushAction(std::move(f)); }
  // Remembers the screen when the program reads this point.
  void snap() {
    at([this] {
      std::vector<std::string> rows;
      for (int r = 0; r < pc::kScreenRows; ++r) rows.push_back(pc::screenRow(r));
      snaps.push_back(rows);
      attrs.emplace_back();
      for (int y = 0; y < pc::kScreenRows; ++y)
        for (int x = 0; x < pc::kScreenCols; ++x) attrs.back().push_back(pc::screenAttr(x, y));
    });
  }
  uint8_t snapAttr(size_t i, int x, int y) { return attrs.at(i).at(y * pc::kScreenCols + x); }
  std::string snapText(size_t i, int x, int y, int w) { return snaps.at(i).at(y).substr(x, w); }
  void click(int x, int y, bool dbl = false) {
    hd->pushMouse(pc::EventKind::MouseDown, x, y, pc::kLeftButton, dbl);
    hd->pushMouse(pc::EventKind::MouseUp, x, y, 0);
  }

  pc::HeadlessDisplay* hd = nullptr;
  TApplication* app = nullptr;
  std::vector<std::vector<std::string>> snaps;
  std::vector<std::vector<uint8_t>> attrs;
};
