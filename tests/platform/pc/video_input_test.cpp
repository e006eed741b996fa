/*
 * Drives the screen and input layer without a real display or keyboard. Cells put into video
 * memory are read back through the screen helpers, and keys, text, mouse events and actions queued
 * on the headless object are taken out by getch and waitEvent in queue order. The input tests
 * install that object first, since it holds their queue.
 */
#include <gtest/gtest.h>

#include "platform/pc/headless.h"
#include "platform/pc/input.h"
#include "platform/pc/keys.h"
#include "platform/pc/video.h"

namespace {

TEST(Video, BiosFactsAndSegments) {
  EXPECT_EQ(pc::biosVideoMode(), 3);
  EXPECT_EQ(pc::biosDataWord(0x4A), 80);
  EXPECT_EQ(pc::biosDataWord(0x63), 0x3D4);
  EXPECT_EQ(pc::biosDataWord(0x10), 0);
  EXPECT_EQ(pc::videoSegment(0xB800), pc::videoMemory());
  EXPECT_EQ(pc::videoSegment(0xB000), pc::videoMemory());
  EXPECT_EQ(pc::videoSegment(0xA000), nullptr);
}

TEST(Video, StartsBlankAndClearScreenBlanks) {
  EXPECT_EQ(pc::screenRow(24), std::string(80, ' '));
  EXPECT_EQ(pc::screenAttr(79, 24), 0x07);
  // Cell 81 is 1 * 80 + 1, column 1 of row 1.
  pc::videoMemory()[81] = pc::makeCell(0xC9, 0x1E);
  pc::setCursor(5, 6);
  EXPECT_EQ(pc::screenChar(1, 1), 0xC9);
  EXPECT_EQ(pc::screenAttr(1, 1), 0x1E);
  EXPECT_EQ(pc::screenRowUtf8(1).substr(0, 4), " \u2554");
  pc::clearScreen();
  EXPECT_EQ(pc::screenChar(1, 1), ' ');
  EXPECT_EQ(pc::screenAttr(1, 1), 0x07);
  EXPECT_EQ(pc::cursor().x, 0);
  EXPECT_EQ(pc::cursor().y, 0);
  // Reading outside the screen is harmless.
  EXPECT_EQ(pc::screenAttr(80, 0), 0);
  // Only columns 78 and 79 are left in the row, so ten characters shrink to two.
  EXPECT_EQ(pc::screenText(78, 0, 10), "  ");
  EXPECT_EQ(pc::screenText(0, 25, 10), "");
}

TEST(Input, GetchGivesCharactersAndZeroThenScanCode) {
  auto& h = pc::installHeadless();
  h.pushKey(pc::key::Enter);
  h.pushKey(pc::key::Down);
  h.pushText("y");
  h.pushKey(pc::key::alt('x'));
  h.pushKey(pc::key::ShiftTab);
  h.pushMouse(pc::EventKind::MouseDown, 3, 4, pc::kLeftButton);
  h.pushKey(pc::key::Esc);
  // Enter gives one value, 13; Down has no character, so it gives 0 and then its scan code 50h.
  // The mouse press before Esc yields nothing.
  int want[] = {13, 0, 0x50, 'y', 0, 0x2D, 0, 0x0F, 27};
  for (int w : want) EXPECT_EQ(pc::getch(), w);
  EXPECT_EQ(h.pending(), 0u);
}

TEST(Input, ActionsRunWithTheScreenPresentedAndPollDoesNotExhaust) {
  auto& h = pc::installHeadless();
  int seenPresents = -1;
  h.pushAction([&] { seenPresents = h.presents(); });
  h.pushKey(pc::key::F1);
  pc::InputEvent ev;
  ASSERT_TRUE(pc::waitEvent(ev, -1));
  EXPECT_EQ(seenPresents, 1);
  EXPECT_EQ(ev.kind, pc::EventKind::Key);
  EXPECT_EQ(ev.keyCode, pc::key::F1);
  // A timeout of 0 only polls the empty queue and reports None. The wait of 50 below counts as
  // running out and calls onExhausted once.
  EXPECT_FALSE(pc::waitEvent(ev, 0));
  EXPECT_EQ(ev.kind, pc::EventKind::None);
  int exhausted = 0;
  h.onExhausted = [&] { ++exhausted; };
  EXPECT_FALSE(pc::waitEvent(ev, 50));
  EXPECT_EQ(exhausted, 1);
}

TEST(InputDeathTest, RunningOutOfKeysEndsWithStatus99) {
  EXPECT_EXIT({
    pc::installHeadless();
    pc::getch();
  }, ::testing::ExitedWithCode(99), "no key is left");
}

}  // namespace
