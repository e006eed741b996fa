#include <gtest/gtest.h>

#include <vector>

#include "browse_fixture.h"
#include "platform/pc/keys.h"

namespace {

using browsetest::BrowseFixture;
using browsetest::recName;
namespace key = pc::key;

std::vector<std::string> namesIn(DATA4* d) {
  std::vector<std::string> out;
  for (long r = 1; r <= d4reccount(d); ++r) {
    d4go(d, r);
    std::string s = f4str(d4field_j(d, 1));
    out.push_back(s.substr(0, s.find(' ')));
  }
  return out;
}

std::vector<std::string> names(std::initializer_list<int> recs) {
  std::vector<std::string> out;
  for (int r : recs) out.push_back(recName(r));
  return out;
}

void expectQuestion() {
  EXPECT_EQ(ks::WinNum, 1);
  EXPECT_EQ(pc::screenText(17, 10, 19), "Delete Record (Y/N)");
  EXPECT_EQ(pc::screenAttr(17, 10), 0x70);
  EXPECT_EQ(pc::screenChar(15, 9), 0xC9);
  EXPECT_EQ(pc::screenChar(37, 11), 0xBC);
  EXPECT_EQ(pc::screenAttr(36, 10), 0x70);
}

TEST_F(BrowseFixture, DeleteYesRemovesTheRowAtOnceAndRenumbers) {
  makeTable(5);
  ks::ALLOW_DELETE = 1;
  ks::TRECNO = 1;
  ks::CURRECNO = 0;
  headless_->pushKey(key::Down);
  headless_->pushKey(key::Down);  // Rec003 highlighted
  headless_->pushKey(key::Del);
  headless_->pushAction(expectQuestion);
  headless_->pushKey(key::ofChar('x'));   // not an answer
  headless_->pushKey(0x5900);             // Shift-F6: 0 then 59h ('Y')
  headless_->pushKey(key::alt('n'));
  headless_->pushKey(key::ofChar('y'));
  headless_->pushAction([&] {
    EXPECT_EQ(ks::WinNum, 0);
    EXPECT_EQ(names({1, 2, 4, 5}), namesIn(table_));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(lineName(k), names({1, 2, 4, 5})[k]);
    EXPECT_EQ(pc::screenText(3, 6, 6), "      ");
    EXPECT_EQ(highlightedLine(), 2);  // the highlight moved up one line
  });
  headless_->pushKey(key::Enter);
  ks::Browse(table_);
  EXPECT_EQ(ks::TRECNO, 2);
  EXPECT_EQ(d4reccount(table_), 4);
  // The index follows: the rows after the deleted one have new numbers.
  EXPECT_EQ(d4seek(table_, "Rec004"), r4success);
  EXPECT_EQ(d4recno(table_), 3);
  EXPECT_NE(d4seek(table_, "Rec003"), r4success);
  d4close(table_);
  table_ = d4open(&cb_, "BTEST");
  ASSERT_NE(table_, nullptr);
  EXPECT_EQ(names({1, 2, 4, 5}), namesIn(table_));
}

TEST_F(BrowseFixture, DeleteNoChangesNothingButMovesTheHighlightUp) {
  makeTable(5);
  ks::ALLOW_DELETE = 1;
  ks::TRECNO = 1;
  ks::CURRECNO = 0;
  headless_->pushKey(key::Down);
  headless_->pushKey(key::Down);
  headless_->pushKey(key::Del);
  headless_->pushKey(key::Esc);  // not an answer either
  headless_->pushKey(key::ofChar('n'));
  headless_->pushAction([&] {
    EXPECT_EQ(ks::WinNum, 0);
    EXPECT_EQ(highlightedLine(), 2);
    EXPECT_EQ(lineName(2), recName(3));
  });
  headless_->pushKey(key::Del);
  headless_->pushKey(key::ofChar('N'));
  headless_->pushKey(key::Del);
  headless_->pushKey(key::ofChar('n'));  // on line 1 of the first page
  headless_->pushKey(key::Enter);
  ks::Browse(table_);
  EXPECT_EQ(ks::TRECNO, 1);
  EXPECT_EQ(names({1, 2, 3, 4, 5}), namesIn(table_));
}

TEST_F(BrowseFixture, DeleteOnTheFirstLineOfALaterPageScrollsBack) {
  makeTable(30);
  ks::ALLOW_DELETE = 1;
  ks::TRECNO = 1;
  ks::CURRECNO = 0;
  headless_->pushKey(key::End);  // records 10..30, line 1 = 10
  headless_->pushKey(key::Del);
  headless_->pushKey(key::ofChar('Y'));
  headless_->pushAction([&] {
    // 29 rows: the last page starts at 9, and the move up after Del on line
    // 1 scrolls back one more record.
    EXPECT_EQ(lineName(0), recName(8));
    EXPECT_EQ(highlightedLine(), 1);
  });
  headless_->pushKey(key::Enter);
  ks::Browse(table_);
  EXPECT_EQ(d4reccount(table_), 29);
  EXPECT_EQ(ks::TRECNO, 8);
  d4go(table_, 10);
  EXPECT_EQ(std::string(f4str(d4field_j(table_, 1))).substr(0, 6), recName(11));
}

TEST_F(BrowseFixture, DeleteAfterAnEarlierBrowseReturnsToItsPlace) {
  makeTable(40);
  ks::ALLOW_DELETE = 1;
  ks::CURRECNO = 0;
  headless_->pushKey(key::PgDn);
  headless_->pushKey(key::Down);
  headless_->pushKey(key::Enter);
  ks::Browse(table_);  // ends on the page of record 20, line 2
  ASSERT_EQ(ks::CURRECNO, 20);
  ASSERT_EQ(ks::curbrow, 2);
  headless_->pushKey(key::Home);  // Rec002 on line 2
  headless_->pushKey(key::Del);
  headless_->pushKey(key::ofChar('y'));
  headless_->pushAction([&] {
    // Back at the earlier page (20, clamped to 19 of 39 rows: the old
    // Rec020), line 2, then the move up.
    EXPECT_EQ(lineName(0), recName(20));
    EXPECT_EQ(highlightedLine(), 1);
  });
  headless_->pushKey(key::Enter);
  ks::Browse(table_);
  EXPECT_EQ(d4reccount(table_), 39);
  d4go(table_, 2);
  EXPECT_EQ(std::string(f4str(d4field_j(table_, 1))).substr(0, 6), recName(3));
}

TEST_F(BrowseFixture, DelIsIgnoredWhenNotAllowedOrTheTableIsEmpty) {
  for (int rows : {5, 0}) {
    SCOPED_TRACE(rows);
    if (table_) d4close(table_);
    table_ = nullptr;
    std::string n = rows ? "FULL" : "EMPTY";
    static const FIELD4INFO fields[] = {{"NAME", 'C', 10, 0}, {nullptr, 0, 0, 0}};
    static const TAG4INFO tags[] = {{"NAME", "NAME", "", 0, 0},
                                    {nullptr, nullptr, nullptr, 0, 0}};
    makeTableOf(n.c_str(), fields, tags, rows,
                [](int i) { return std::vector<std::string>{recName(i)}; });
    ks::ALLOW_DELETE = rows ? 0 : 1;
    ks::TRECNO = 1;
    ks::CURRECNO = 0;
    headless_->pushKey(key::Down);
    headless_->pushKey(key::Del);
    headless_->pushAction([&] {
      EXPECT_EQ(ks::WinNum, 0);  // no question on the screen
      EXPECT_EQ(highlightedLine(), rows ? 2 : 0);
    });
    // A question would swallow this Enter and the keys would run out.
    headless_->pushKey(key::Enter);
    ks::Browse(table_);
    EXPECT_EQ(d4reccount(table_), rows);
    EXPECT_EQ(ks::TRECNO, rows ? 2 : 1);
  }
}

}  // namespace
