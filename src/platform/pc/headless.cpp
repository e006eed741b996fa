// The headless terminal of the tests, and reading video memory back.
#include "platform/pc/headless.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/dos/cp437.h"
#include "platform/pc/keys.h"

namespace pc {

// Stands in for a terminal with a scripted queue on the input side and a saved copy of the last
// frame on the output side. read() works through the queue, running actions as it meets them,
// until it reaches an event to return. frameText() reads the saved frame, whereas the free screen
// functions read video memory as it is now, so the two can differ until the next present().
void HeadlessDisplay::present(const Cell* cells, const CursorState& cursor) {
  ++presents_;
  std::copy(cells, cells + kScreenCells, frame_);
  frameCursor_ = cursor;
  if (onPresent) onPresent();
}

std::string HeadlessDisplay::frameText(int x, int y, int width) const {
  std::string out;
  if (y < 0 || y >= kScreenRows) return out;
  for (int i = 0; i < width; ++i)
    if (x + i >= 0 && x + i < kScreenCols)
      out += static_cast<char>(frame_[y * kScreenCols + x + i] & 0xFF);
  return out;
}

bool HeadlessDisplay::read(InputEvent& ev, int timeoutMs) {
  for (;;) {
    if (queue_.empty()) {
      // A poll of an empty queue is not running out of script, so onExhausted is not called.
      if (timeoutMs == 0) return false;
      if (onExhausted) {
        onExhausted();
        // The hook may push more input, which is then read as usual; otherwise the caller is told
        // that nothing came.
        if (!queue_.empty()) continue;
        return false;
      }
      std::fputs("headless display: the program waits for input, but no "
                 "key is left in the script\n", stderr);
      std::fputs(screenDump().c_str(), stderr);
      std::fflush(stderr);
      // _Exit runs no destructors or exit handlers and need not flush streams, hence the fflush
      // before it.
      std::_Exit(99);
    }
    // The item leaves the queue before its action runs, so the action can push input or read
    // without meeting itself again.
    Item item = std::move(queue_.front());
    queue_.pop_front();
    if (item.action) {
      item.action();
      continue;
    }
    ev = item.ev;
    return true;
  }
}

void HeadlessDisplay::pushKey(std::uint16_t code) {
  Item item;
  item.ev.kind = EventKind::Key;
  item.ev.keyCode = code;
  queue_.push_back(std::move(item));
}

void HeadlessDisplay::pushText(std::string_view text) {
  // Unsigned, so that bytes from 0x80 up reach ofChar() as 128 to 255 and not as negative values.
  for (unsigned char ch : text)
    pushKey(ch == '\n' ? key::Enter : key::ofChar(ch));
}

void HeadlessDisplay::pushMouse(EventKind kind, int x, int y,
                                std::uint8_t buttons, bool doubleClick) {
  Item item;
  item.ev.kind = kind;
  item.ev.x = static_cast<std::int16_t>(x);
  item.ev.y = static_cast<std::int16_t>(y);
  item.ev.buttons = buttons;
  item.ev.doubleClick = doubleClick;
  queue_.push_back(std::move(item));
}

void HeadlessDisplay::pushAction(std::function<void()> action) {
  Item item;
  item.action = std::move(action);
  queue_.push_back(std::move(item));
}

HeadlessDisplay& installHeadless() {
  auto d = std::make_unique<HeadlessDisplay>();
  // Taken before the move empties d. The display is owned by setDisplay()'s side, so the reference
  // lasts only until another display is installed.
  HeadlessDisplay& ref = *d;
  setDisplay(std::move(d));
  return ref;
}

namespace {
bool inside(int x, int y) {
  return x >= 0 && x < kScreenCols && y >= 0 && y < kScreenRows;
}
}  // namespace

std::string screenRow(int row) { return screenText(0, row, kScreenCols); }

std::string screenRowUtf8(int row) { return dos::cp437ToUtf8(screenRow(row)); }

std::string screenText(int x, int y, int width) {
  std::string out;
  // A row off the screen gives an empty string. Columns off it are skipped, so the text can be
  // shorter than width.
  if (y < 0 || y >= kScreenRows) return out;
  const Cell* v = videoMemory();
  for (int i = 0; i < width; ++i)
    if (inside(x + i, y))
      out += static_cast<char>(v[y * kScreenCols + x + i] & 0xFF);
  return out;
}

std::uint8_t screenAttr(int x, int y) {
  if (!inside(x, y)) return 0;
  // A cell holds its attribute in the high byte and its character in the low one: 0x1F41 is 'A'
  // with attribute 0x1F.
  return static_cast<std::uint8_t>(videoMemory()[y * kScreenCols + x] >> 8);
}

std::uint8_t screenChar(int x, int y) {
  if (!inside(x, y)) return 0;
  return static_cast<std::uint8_t>(videoMemory()[y * kScreenCols + x] & 0xFF);
}

std::string screenDump() {
  std::string out;
  for (int r = 0; r < kScreenRows; ++r) {
    out += screenRowUtf8(r);
    out += '\n';
  }
  return out;
}

}  // namespace pc
