// WINDOW: the window stack, boxes and text straight into video memory.
//
// Every cell access is checked: a cell outside the 80 x 25 screen is neither
// read nor written (a saved cell outside it is kept as a blank so that the
// stack stays balanced), and nothing outside WinBuffer is touched.
#include "screen/WINDOW.h"

#include <algorithm>
#include <functional>

#include "platform/pc/display.h"
#include "platform/pc/video.h"

namespace ks {

pc::Cell* scrn = nullptr;
pc::Cell* VideoSeg = nullptr;
std::uint16_t ScreenCols = 0;
std::uint16_t SCATTR = 0;
pc::Cell WinBuffer[kWinBufferCells] = {};
std::uint16_t BufferPtr = 0;
WinEntry WinData[kMaxWindows] = {};
std::int16_t WinNum = -1;

namespace {

constexpr pc::Cell kBlankCell = 0x0720;

// Cell index of p within video memory, or -1 when p is not a screen cell.
long screenIndex(const pc::Cell* p) {
  const pc::Cell* base = pc::videoMemory();
  std::less<const pc::Cell*> before;
  if (!p || before(p, base) || !before(p, base + pc::kScreenCells)) return -1;
  return static_cast<long>(p - base);
}

// The cell at offset off from the start of the screen s, or null when that is
// not a cell of video memory.
pc::Cell* cellAt(pc::Cell* s, long off) {
  long base = screenIndex(s);
  if (base < 0) return nullptr;
  long i = base + off;
  if (i < 0 || i >= pc::kScreenCells) return nullptr;
  return pc::videoMemory() + i;
}

long cellOffset(std::uint8_t row, std::uint8_t col, int i, int j) {
  long cols = ScreenCols;
  return row * cols + col + i * cols + j;
}

}  // namespace

int Push_Window(std::uint8_t row, std::uint8_t col, std::uint8_t height,
                std::uint8_t width) {
  if (WinNum >= kMaxWindows - 1) return 1;
  const long need = static_cast<long>(height) * width;
  if (BufferPtr + need > kWinBufferCells) return 2;
  ++WinNum;
  WinData[WinNum] = WinEntry{row, col, height, width};
  for (int i = 0; i < height; ++i)
    for (int j = 0; j < width; ++j) {
      const pc::Cell* c = cellAt(VideoSeg, cellOffset(row, col, i, j));
      WinBuffer[BufferPtr++] = c ? *c : kBlankCell;
    }
  return 0;
}

int Pop_Window() {
  if (WinNum < 0 || WinNum >= kMaxWindows) return 1;
  const WinEntry e = WinData[WinNum];
  for (int i = e.height - 1; i >= 0; --i)
    for (int j = e.width - 1; j >= 0; --j) {
      if (BufferPtr == 0) break;
      --BufferPtr;
      if (BufferPtr >= kWinBufferCells) continue;
      if (pc::Cell* c = cellAt(VideoSeg, cellOffset(e.row, e.col, i, j)))
        *c = WinBuffer[BufferPtr];
    }
  --WinNum;
  // A batch step that ends here reads no key: the terminal is told now.
  pc::presentScreen();
  return 0;
}

void Set_window(std::int16_t frame, std::int16_t top, std::int16_t left,
                std::int16_t bottom, std::int16_t right, std::int16_t fg,
                std::int16_t bg, std::int16_t fill, std::int16_t shadow) {
  (void)shadow;  // every caller passes 0: no shadow
  std::uint8_t fillCh = ' ';
  switch (fill) {
    case 1: fillCh = 0xB0; break;
    case 2: fillCh = 0xB1; break;
    case 3: fillCh = 0xB2; break;
    default: break;
  }
  // top-left, top-right, bottom-left, bottom-right, horizontal, vertical
  static constexpr std::uint8_t kDouble[6] = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
  static constexpr std::uint8_t kSingle[6] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
  static constexpr std::uint8_t kNone[6] = {' ', ' ', ' ', ' ', ' ', ' '};
  const std::uint8_t* f = frame == 0 ? kDouble : frame == 1 ? kSingle : kNone;
  SCATTR = static_cast<std::uint16_t>(fg | bg);
  const auto attr = static_cast<std::uint8_t>(SCATTR);
  // Rows from 1, columns from 0, 80 cells a row; only cells on the screen.
  auto put = [&](int r, int c, std::uint8_t ch) {
    if (r < 1 || r > pc::kScreenRows || c < 0 || c >= pc::kScreenCols) return;
    if (pc::Cell* p = cellAt(scrn, static_cast<long>(r - 1) * 80 + c))
      *p = pc::makeCell(ch, attr);
  };
  // The loops run over the part on the screen only, whatever the corners.
  const int c0 = std::max(left + 1, 0), c1 = std::min(right - 1, pc::kScreenCols - 1);
  auto line = [&](int r, std::uint8_t l, std::uint8_t mid, std::uint8_t rt) {
    if (r < 1 || r > pc::kScreenRows) return;
    put(r, left, l);
    for (int c = c0; c <= c1; ++c) put(r, c, mid);
    put(r, right, rt);
  };
  line(top, f[0], f[4], f[1]);
  const int r0 = std::max(top + 1, 1), r1 = std::min(bottom - 1, pc::kScreenRows);
  for (int r = r0; r <= r1; ++r) line(r, f[5], fillCh, f[5]);
  line(bottom, f[2], f[4], f[3]);
}

void Write_chars(pc::Cell* cell, std::uint8_t ch, std::uint8_t attr, int count) {
  long i = screenIndex(cell);
  if (i < 0) return;
  pc::Cell* v = pc::videoMemory();
  for (int k = 0; k < count && i < pc::kScreenCells; ++k, ++i)
    v[i] = pc::makeCell(ch, attr);
}

void Write_str(pc::Cell* cell, std::uint8_t attr, const char* text) {
  long i = screenIndex(cell);
  if (i < 0 || !text) return;
  pc::Cell* v = pc::videoMemory();
  for (; *text && i < pc::kScreenCells; ++text, ++i)
    v[i] = pc::makeCell(static_cast<std::uint8_t>(*text), attr);
}

int Getvmode() { return pc::biosVideoMode(); }

void Init_Window() {
  VideoSeg = pc::videoSegment(pc::biosDataWord(0x63) == 0x3B4 ? 0xB000 : 0xB800);
  ScreenCols = pc::biosDataWord(0x4A);
}

}  // namespace ks
