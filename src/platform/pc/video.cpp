// Video memory and the BIOS facts about it.
#include "platform/pc/video.h"

#include <algorithm>
#include <iterator>

namespace pc {
namespace {

Cell g_video[kScreenCells] = {};
CursorState g_cursor;
// Lets the first videoMemory() call turn the zeroed cells into blanks of 0720h, once only, so
// later calls keep what was written.
bool g_initialised = false;

void blank() {
  std::fill(std::begin(g_video), std::end(g_video), makeCell(' ', 0x07));
}

}  // namespace

Cell* videoMemory() {
  if (!g_initialised) {
    g_initialised = true;
    blank();
  }
  return g_video;
}

Cell* videoSegment(std::uint16_t segment) {
  if (segment == 0xB800 || segment == 0xB000) return videoMemory();
  return nullptr;
}

std::uint16_t biosVideoMode() { return 3; }

std::uint16_t biosDataWord(std::uint16_t offset) {
  switch (offset) {
    case 0x4A: return kScreenCols;
    case 0x63: return 0x3D4;
    default: return 0;
  }
}

// Positions off the screen are pulled to the nearest edge: (80, -1) becomes (79, 0).
void setCursor(int x, int y) {
  g_cursor.x = std::clamp(x, 0, kScreenCols - 1);
  g_cursor.y = std::clamp(y, 0, kScreenRows - 1);
}

void showCursor(bool visible) { g_cursor.visible = visible; }

CursorState cursor() { return g_cursor; }

void clearScreen() {
  // Called for its side effect: it marks the buffer initialised, so the next access does not blank
  // it again. The cursor's visibility is left alone.
  videoMemory();
  blank();
  g_cursor.x = 0;
  g_cursor.y = 0;
}

}  // namespace pc
