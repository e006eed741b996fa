// Small tables for the browser tests, each test in a fresh directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pc/headless.h"
#include "platform/table/table.h"
#include "screen/BROWSE.h"
#include "screen/WINDOW.h"

namespace browsetest {

inline std::string recName(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "Rec%03d", i);
  return buf;
}

class BrowseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ks_browse_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    d4init(&cb_);
    cb_.open_error = cb_.create_error = 0;
    headless_ = &pc::installHeadless();
    ks::InitBrowse();
  }
  void TearDown() override {
    if (table_) d4close(table_);
    d4init_undo(&cb_);
    if (chdir("/") == 0) {
      std::string cmd = "rm -rf '" + dir_ + "'";
      if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cleanup";
    }
  }

  // A table NAME (10), CITY (8), NOTE (20) indexed on NAME, with rows
  // "Rec001".. in record order; left open in table_.
  void makeTable(int rows) {
    static const FIELD4INFO fields[] = {
        {"NAME", 'C', 10, 0}, {"CITY", 'C', 8, 0}, {"NOTE", 'C', 20, 0}, {nullptr, 0, 0, 0}};
    static const TAG4INFO tags[] = {{"NAME", "NAME", "", 0, 0},
                                    {nullptr, nullptr, nullptr, 0, 0}};
    makeTableOf("BTEST", fields, tags, rows, [](int i) {
      return std::vector<std::string>{recName(i), "City" + std::to_string(i),
                                      "Note of " + std::to_string(i)};
    });
  }

  template <typename RowFn>
  void makeTableOf(const char* name, const FIELD4INFO* fields, const TAG4INFO* tags,
                   int rows, RowFn row) {
    DATA4* d = d4create(&cb_, name, fields, tags);
    ASSERT_NE(d, nullptr);
    for (int i = 1; i <= rows; ++i) {
      ASSERT_EQ(d4append_blank(d), 0);
      std::vector<std::string> values = row(i);
      for (std::size_t j = 0; j < values.size(); ++j)
        f4assign(d4field_j(d, static_cast<int>(j + 1)), values[j].c_str());
      ASSERT_EQ(d4write(d, d4recno(d)), 0);
    }
    d4close(d);
    table_ = d4open(&cb_, name);
    ASSERT_NE(table_, nullptr);
  }

  // The record name shown on page line k (0-based), read from the screen.
  std::string lineName(int k) { return pc::screenText(3, k + 2, 6); }
  // The 1-based highlighted line of the page on the screen, 0 when none.
  int highlightedLine() {
    int found = 0;
    for (int k = 0; k < ks::kBrowseLines; ++k)
      if (pc::screenAttr(3, k + 2) == 0x70) {
        EXPECT_EQ(found, 0) << "two lines highlighted";
        found = k + 1;
      }
    return found;
  }

  CODE4 cb_;
  DATA4* table_ = nullptr;
  pc::HeadlessDisplay* headless_ = nullptr;
  std::string dir_;
};

}  // namespace browsetest
