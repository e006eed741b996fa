/*
 * Checks the window stack and the drawing calls beneath the browser directly on video memory,
 * without keys. Push_Window saves a rectangle of cells in a shared buffer and Pop_Window puts the
 * latest one back, so the tests take a snapshot, draw or scribble over the saved area, pop and
 * compare. WinNum is the index of the top window, -1 for none, and BufferPtr counts the cells in
 * use. Push_Window takes a 0-based row and column with height and width, while Set_window takes
 * 1-based rows and 0-based columns of two corners.
 */
#include "screen/WINDOW.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/headless.h"
#include "screen/BROWSE.h"

namespace {

// Returns a copy, so later drawing does not change it.
std::vector<pc::Cell> snapshot() {
  const pc::Cell* v = pc::videoMemory();
  return {v, v + pc::kScreenCells};
}

// A screen where every cell differs from its neighbours.
void fillPattern() {
  // Character and attribute together are unique on the whole screen: cell 5 is '&' with attribute
  // 0, cell 95 is '&' with attribute 1. A cell restored to the wrong place therefore always shows.
  pc::Cell* v = pc::videoMemory();
  for (int i = 0; i < pc::kScreenCells; ++i)
    v[i] = pc::makeCell(static_cast<std::uint8_t>('!' + i % 90),
                        static_cast<std::uint8_t>(i / 90 % 256));
}

// Overwrites the cells from..to-1 of the screen.
void scribble(std::uint8_t ch, int from = 0, int to = pc::kScreenCells) {
  pc::Cell* v = pc::videoMemory();
  for (int i = from; i < to; ++i) v[i] = pc::makeCell(ch, 0x4E);
}

// Overwrites a saved rectangle (0-based row and column).
void scribbleRect(std::uint8_t ch, int row, int col, int height, int width) {
  for (int i = 0; i < height; ++i) {
    // Cells are numbered row by row, 80 to a row; nothing is clipped here, so the rectangle must
    // lie on the screen.
    const int start = (row + i) * 80 + col;
    scribble(ch, start, start + width);
  }
}

class WindowTest : public ::testing::Test {
 protected:
  // SaveBufferLimit ends with windows still pushed, so the tests count on this set-up to empty the
  // stack. The pattern goes in last, after the calls that set up the screen.
  void SetUp() override {
    pc::installHeadless();
    ks::InitBrowse();
    fillPattern();
  }
};

TEST_F(WindowTest, StartUpFactsAndEmptyStack) {
  EXPECT_EQ(ks::Getvmode() & 0xFF, 3);
  EXPECT_EQ(ks::scrn, pc::videoMemory());
  EXPECT_EQ(ks::VideoSeg, pc::videoMemory());
  EXPECT_EQ(ks::ScreenCols, 80);
  EXPECT_EQ(ks::WinNum, -1);
  EXPECT_EQ(ks::BufferPtr, 0);
  auto before = snapshot();
  // Popping an empty stack reports 1 and must leave the screen alone.
  EXPECT_EQ(ks::Pop_Window(), 1);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(WindowTest, TenWindowsSaveTheEleventhFailsAndAllRestore) {
  std::vector<std::vector<pc::Cell>> states;
  for (int w = 0; w < 10; ++w) {
    states.push_back(snapshot());
    // Each rectangle starts one row down and three columns right of the one before, so it also
    // saves part of the earlier scribble. Only popping in reverse order brings the first screen
    // back.
    ASSERT_EQ(ks::Push_Window(static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w * 3),
                              5, 20), 0) << w;
    scribbleRect(static_cast<std::uint8_t>('A' + w), w, w * 3, 5, 20);
  }
  EXPECT_EQ(ks::WinNum, 9);
  const std::uint16_t used = ks::BufferPtr;
  auto top = snapshot();
  // The ten windows use 10 * 100 = 1000 cells, so there is buffer space left; result 1 means that
  // no window slot is free. A refused push changes neither the buffer nor the screen.
  EXPECT_EQ(ks::Push_Window(0, 0, 1, 1), 1);
  EXPECT_EQ(ks::BufferPtr, used);
  EXPECT_EQ(snapshot(), top);
  // Each pop gives back only its rectangle; after all ten the screen is the
  // original one.
  for (int w = 9; w >= 0; --w) EXPECT_EQ(ks::Pop_Window(), 0) << w;
  EXPECT_EQ(snapshot(), states[0]);
  EXPECT_EQ(ks::BufferPtr, 0);
  EXPECT_EQ(ks::Pop_Window(), 1);
}

TEST_F(WindowTest, SaveBufferLimit) {
  for (int w = 0; w < 5; ++w) EXPECT_EQ(ks::Push_Window(0, 1, 24, 80), 0) << w;
  EXPECT_EQ(ks::BufferPtr, 9600);
  // Each window takes 24 * 80 = 1920 cells; a sixth would need 11520 of the 10000, and result 2
  // reports that the buffer is full.
  EXPECT_EQ(ks::Push_Window(0, 1, 24, 80), 2);
  EXPECT_EQ(ks::WinNum, 4);
  EXPECT_EQ(ks::Push_Window(0, 0, 5, 80), 0);  // exactly 10000 cells
  EXPECT_EQ(ks::BufferPtr, 10000);
  EXPECT_EQ(ks::Push_Window(0, 0, 1, 1), 2);
  // 255 * 255 = 65025 cells on top of 10000 make 75025, which would wrap to 9489 in 16 bits and
  // seem to fit.
  EXPECT_EQ(ks::Push_Window(0, 0, 255, 255), 2);
}

TEST_F(WindowTest, OverlappingWindowsRestoreExactly) {
  auto before = snapshot();
  ASSERT_EQ(ks::Push_Window(2, 10, 10, 30), 0);
  // Rows 3 to 12 here are rows 2 to 11 of the push above, so the box fills exactly the saved
  // rectangle.
  ks::Set_window(0, 3, 10, 12, 39, 0x0F, 0x10, 1, 0);
  ASSERT_EQ(ks::Push_Window(6, 25, 12, 40), 0);
  ks::Set_window(1, 7, 25, 18, 64, 0x00, 0x70, 0, 0);
  EXPECT_EQ(ks::Pop_Window(), 0);
  EXPECT_EQ(ks::Pop_Window(), 0);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(WindowTest, RectanglesBeyondTheScreenStayBalanced) {
  auto before = snapshot();
  // Runs past the last column continue on the next row, and past the last
  // row are kept as blanks: only screen cells are read and written.
  ASSERT_EQ(ks::Push_Window(20, 70, 10, 100), 0);
  EXPECT_EQ(ks::BufferPtr, 1000);
  // Rows of 100 cells start 80 apart, so the saved rectangle covers every cell from 20 * 80 + 70 =
  // 1670 to the end, which is just what is overwritten here.
  scribble('x', 20 * 80 + 70);
  ASSERT_EQ(ks::Push_Window(255, 255, 2, 2), 0);
  EXPECT_EQ(ks::Pop_Window(), 0);
  EXPECT_EQ(ks::Pop_Window(), 0);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(WindowTest, DoubleBoxOfTheDeleteQuestion) {
  pc::clearScreen();
  ks::Set_window(0, 10, 15, 12, 37, 0, 0x70, 0, 0);
  EXPECT_EQ(ks::SCATTR, 0x70);
  // substr counts bytes: the 15 blanks take one byte each, so the three bytes of the corner start
  // at offset 15.
  EXPECT_EQ(pc::screenRowUtf8(9).substr(0, 15), std::string(15, ' '));
  EXPECT_EQ(pc::screenText(15, 9, 23), "\xC9" + std::string(21, '\xCD') + "\xBB");
  EXPECT_EQ(pc::screenRowUtf8(9).substr(15, 3), "\u2554");
  EXPECT_EQ(pc::screenText(15, 10, 23), "\xBA" + std::string(21, ' ') + "\xBA");
  EXPECT_EQ(pc::screenText(15, 11, 23), "\xC8" + std::string(21, '\xCD') + "\xBC");
  // Scans one cell beyond the box on every side, so a box drawn too large shows up.
  for (int y = 8; y <= 12; ++y)
    for (int x = 14; x <= 38; ++x) {
      const bool in = y >= 9 && y <= 11 && x >= 15 && x <= 37;
      EXPECT_EQ(pc::screenAttr(x, y), in ? 0x70 : 0x07) << x << "," << y;
      if (!in) {
        EXPECT_EQ(pc::screenChar(x, y), ' ') << x << "," << y;
      }
    }
}

TEST_F(WindowTest, FrameAndFillKinds) {
  // Frame 0 is double and 1 single, other values give blanks; fills 1 to 3 are the shades and
  // other values give blanks.
  struct Case { int frame, fill; std::uint8_t tl, h, v, br, inner; } cases[] = {
      {1, 0, 0xDA, 0xC4, 0xB3, 0xD9, ' '},
      {2, 0, ' ', ' ', ' ', ' ', ' '},
      {7, 1, ' ', ' ', ' ', ' ', 0xB0},
      {0, 2, 0xC9, 0xCD, 0xBA, 0xBC, 0xB1},
      {0, 3, 0xC9, 0xCD, 0xBA, 0xBC, 0xB2},
      {0, 9, 0xC9, 0xCD, 0xBA, 0xBC, ' '},
  };
  // Each box is drawn over the last one, so a blank frame or fill has to be written, not skipped:
  // case 2 must wipe out the lines of case 1.
  for (const auto& c : cases) {
    ks::Set_window(static_cast<std::int16_t>(c.frame), 5, 10, 8, 20, 0x0E, 0x10,
                   static_cast<std::int16_t>(c.fill), 0);
    EXPECT_EQ(pc::screenChar(10, 4), c.tl) << c.frame;
    EXPECT_EQ(pc::screenChar(11, 4), c.h) << c.frame;
    EXPECT_EQ(pc::screenChar(10, 5), c.v) << c.frame;
    EXPECT_EQ(pc::screenChar(20, 7), c.br) << c.frame;
    EXPECT_EQ(pc::screenChar(15, 6), c.inner) << c.frame;
    EXPECT_EQ(pc::screenAttr(15, 6), 0x1E) << c.frame;
  }
}

TEST_F(WindowTest, DrawingIsClippedToTheScreen) {
  // All four borders fall outside the screen, so even the corner cells show the fill.
  ks::Set_window(0, -3, -10, 40, 300, 7, 0, 1, 0);  // covers the whole screen
  EXPECT_EQ(pc::screenChar(0, 0), 0xB0);
  EXPECT_EQ(pc::screenChar(79, 24), 0xB0);
  ks::Set_window(0, 25, 70, 30, 79, 7, 0x10, 0, 0);  // top line on the last row
  EXPECT_EQ(pc::screenChar(70, 24), 0xC9);
  EXPECT_EQ(pc::screenChar(79, 24), 0xBB);
  // The extreme corners span 65536 rows and columns, more than 16 bits can count.
  ks::Set_window(0, -32768, -32768, 32767, 32767, 7, 0, 2, 0);
  EXPECT_EQ(pc::screenChar(40, 12), 0xB1);

  pc::clearScreen();
  ks::Write_str(ks::scrn + pc::kScreenCells - 3, 0x1F, "abcdef");
  EXPECT_EQ(pc::screenText(77, 24, 3), "abc");
  // Only two cells are left before the end of the screen, so the count of 100000 must be cut to 2.
  ks::Write_chars(ks::scrn + pc::kScreenCells - 2, '*', 0x2F, 100000);
  EXPECT_EQ(pc::screenText(78, 24, 2), "**");
  ks::Write_chars(ks::scrn + 2 * 80 + 5, '#', 0x07, 3);
  EXPECT_EQ(pc::screenText(4, 2, 5), " ### ");
  ks::Write_str(nullptr, 7, "x");  // not a screen cell: nothing happens
}

}  // namespace
