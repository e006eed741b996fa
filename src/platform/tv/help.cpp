/*
 * Loads a binary help file into memory, lays its topics out as lines for the current width and
 * shows them in a scrolling view with selectable cross references. The file object keeps the raw
 * bytes and an index of topic positions; a context number picks an entry, and a new topic is
 * decoded from the bytes on each request. The viewer owns both the file and the current topic, and
 * replaces the topic when a reference is followed. Line layout depends on the topic's width, so
 * the width has to be set before lines are counted or references located.
 */
#include "platform/tv/help.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/tv/app.h"

// The leading newline makes an empty first line, so the message shows on the second row.
const char* const noHelpText = "\n No help available in this context.";

// ---- THelpTopic ------------------------------------------------------------------

namespace {

bool isWhite(uchar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// Each line keeps its start as an offset into the text of all paragraphs joined together, which is
// what getCrossRef searches. With width 10, a wrapped "hello brave world" gives "hello " at 0,
// "brave " at 6 and "world" at 12.
std::vector<THelpTopic::Line> THelpTopic::lines() const {
  std::vector<Line> out;
  int base = 0;
  // A width of at least 1 makes each pass of the loop below consume a character; with 0 a wrapped
  // paragraph would never end.
  const int w = width > 0 ? width : 1;
  for (const TParagraph& p : paragraphs) {
    const std::string& t = p.text;
    const int s = static_cast<int>(t.size());
    int o = 0;
    while (o < s) {
      // A piece runs through the next newline, or to 256 characters when none is nearer, so even
      // unwrapped text is cut at that length.
      int n = 256;
      for (int i = 0; i < 256 && o + i < s; ++i) {
        if (t[o + i] == '\n') {
          n = i + 1;
          break;
        }
      }
      if (n > s - o) n = s - o;
      int e;
      // A piece shorter than the width already fits and takes the other branch, keeping its own
      // newline as its end.
      if (p.wrap && n >= w) {
        e = o + w;
        if (e >= s) {
          e = s;
        } else {
          while (e > o && !isWhite(static_cast<uchar>(t[e]))) --e;
          if (e == o)
            e = o + w;
          else
            ++e;
        }
      } else {
        e = o + n;
      }
      std::string line = t.substr(o, e - o);
      // Only the stored text loses its newline. The next start still counts it, so offsets keep
      // matching the file's.
      if (!line.empty() && line.back() == '\n') line.pop_back();
      out.push_back({base + o, std::move(line)});
      o = e;
    }
    base += s;
  }
  return out;
}

int THelpTopic::numLines() const { return static_cast<int>(lines().size()); }

// Lines count from 1; a number outside the topic gives an empty string, which lets draw ask for
// rows below the text.
std::string THelpTopic::getLine(int line) const {
  std::vector<Line> all = lines();
  if (line < 1 || line > static_cast<int>(all.size())) return std::string();
  return all[line - 1].text;
}

void THelpTopic::getCrossRef(int i, TPoint& loc, uchar& length, int& ref) const {
  loc = TPoint{0, 0};
  length = 0;
  ref = -1;
  if (i < 0 || i >= getNumCrossRefs()) return;
  const TCrossRef& c = crossRefs[i];
  length = c.length;
  ref = c.ref;
  // Stored offsets count from 1, line starts from 0.
  int g = c.offset - 1;
  std::vector<Line> all = lines();
  for (size_t k = 0; k < all.size(); ++k) {
    int start = all[k].start;
    // The last line has no successor to bound it; the extra 1 covers the newline that lines() may
    // have removed.
    int end = (k + 1 < all.size()) ? all[k + 1].start : start + static_cast<int>(all[k].text.size()) + 1;
    if (g >= start && g < end) {
      loc = TPoint{g - start, static_cast<int>(k) + 1};
      return;
    }
  }
}

// ---- THelpFile ---------------------------------------------------------------------

namespace {

// A bounds-checked reader over the file bytes.
class Reader {
 public:
  Reader(const std::vector<uint8_t>& d, size_t pos) : d_(d), pos_(pos) {}
  bool ok() const { return ok_; }
  // Failure is sticky: after one short read all later reads return zero or an empty string, so
  // callers can read several fields and test ok() once. The position is compared first because the
  // unsigned subtraction would wrap if it lay past the end.
  bool need(size_t n) {
    if (!ok_ || pos_ > d_.size() || d_.size() - pos_ < n) ok_ = false;
    return ok_;
  }
  uint8_t u8() {
    if (!need(1)) return 0;
    return d_[pos_++];
  }
  uint16_t u16() {
    if (!need(2)) return 0;
    uint16_t v = static_cast<uint16_t>(d_[pos_] | d_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  int32_t i32() {
    if (!need(4)) return 0;
    // Low byte first. The bytes are widened to unsigned before shifting, since a high byte of 0x80
    // or more shifted by 24 would not fit a signed int.
    uint32_t v = static_cast<uint32_t>(d_[pos_]) | static_cast<uint32_t>(d_[pos_ + 1]) << 8 |
                 static_cast<uint32_t>(d_[pos_ + 2]) << 16 | static_cast<uint32_t>(d_[pos_ + 3]) << 24;
    pos_ += 4;
    return static_cast<int32_t>(v);
  }
  std::string bytes(size_t n) {
    if (!need(n)) return std::string();
    std::string s(reinterpret_cast<const char*>(d_.data() + pos_), n);
    pos_ += n;
    return s;
  }
  // 0x02 '[' name
  bool objectStart(const char* name) {
    if (u8() != 0x02 || u8() != '[') return ok_ = false;
    uint8_t n = u8();
    if (!ok_ || n == 0xFF) return ok_ = false;
    // A different name returns false but leaves ok() true, so callers must test this result
    // itself.
    return ok_ && bytes(n) == name;
  }
  bool objectEnd() { return u8() == ']' && ok_; }

 private:
  const std::vector<uint8_t>& d_;
  size_t pos_;
  bool ok_ = true;
};

}  // namespace

// Takes ownership of the stream, which the destructor deletes. The size is tested before each
// read, so at most one buffer is read beyond the limit; an oversized file is then dropped whole
// and each request gets the "no help" topic.
THelpFile::THelpFile(std::istream* s) : stream(s) {
  if (s && *s) {
    char buf[65536];
    while (*s && data.size() <= kMaxFileSize) {
      s->read(buf, sizeof buf);
      std::streamsize got = s->gcount();
      if (got <= 0) break;
      data.insert(data.end(), buf, buf + got);
    }
    if (data.size() > kMaxFileSize) data.clear();
  }
  readIndex();
}

THelpFile::THelpFile(std::vector<uint8_t> bytes) : data(std::move(bytes)) {
  if (data.size() > kMaxFileSize) data.clear();
  readIndex();
}

THelpFile::~THelpFile() { delete stream; }

// The header is 12 bytes: the signature, four bytes not examined here, and at 8 the position of
// the index. Any failure leaves the index empty, because the entries are gathered in a local
// vector and moved in only after the closing mark is read.
void THelpFile::readIndex() {
  index.clear();
  if (data.size() < 12 || std::memcmp(data.data(), "FBHF", 4) != 0) return;
  Reader head(data, 8);
  int32_t pos = head.i32();
  if (pos < 12 || static_cast<size_t>(pos) >= data.size()) return;
  Reader r(data, static_cast<size_t>(pos));
  if (!r.objectStart("THelpIndex")) return;
  uint16_t n = r.u16();
  // Checks that all entries are present before allocating room for them.
  if (!r.need(static_cast<size_t>(n) * 4)) return;
  std::vector<int32_t> entries(n);
  for (auto& e : entries) e = r.i32();
  if (!r.objectEnd()) return;
  index = std::move(entries);
}

// May leave the topic partly filled when it returns false; getTopic deletes it in that case.
bool THelpFile::readTopic(size_t pos, THelpTopic& topic) const {
  Reader r(data, pos);
  if (!r.objectStart("THelpTopic")) return false;
  int16_t paragraphs = r.i16();
  if (!r.ok() || paragraphs < 0) return false;
  for (int i = 0; i < paragraphs; ++i) {
    uint16_t size = r.u16();
    int16_t wrap = r.i16();
    std::string text = r.bytes(size);
    if (!r.ok()) return false;
    topic.addParagraph(wrap != 0, std::move(text));
  }
  int16_t refs = r.i16();
  // Each reference takes 5 bytes: two for the topic number, two for the offset, one for the
  // length.
  if (!r.ok() || refs < 0 || !r.need(static_cast<size_t>(refs) * 5)) return false;
  for (int i = 0; i < refs; ++i) {
    TCrossRef c;
    c.ref = r.i16();
    c.offset = r.i16();
    c.length = r.u8();
    topic.addCrossRef(c);
  }
  return r.objectEnd();
}

THelpTopic* THelpFile::invalidTopic() {
  THelpTopic* t = new THelpTopic;
  t->addParagraph(false, noHelpText);
  return t;
}

// Never returns null: a context out of range, an unusable position or a damaged topic gives the
// "no help" topic. The caller owns the result.
THelpTopic* THelpFile::getTopic(int context) {
  if (context < 0 || context >= static_cast<int>(index.size())) return invalidTopic();
  int32_t pos = index[context];
  if (pos <= 0 || static_cast<size_t>(pos) >= data.size()) return invalidTopic();
  THelpTopic* t = new THelpTopic;
  if (!readTopic(static_cast<size_t>(pos), *t)) {
    delete t;
    return invalidTopic();
  }
  return t;
}

// ---- THelpViewer ------------------------------------------------------------------------

THelpViewer::THelpViewer(const TRect& bounds, TScrollBar* aHScrollBar, TScrollBar* aVScrollBar,
                         THelpFile* aHelpFile, ushort context)
    : TView(bounds), hFile(aHelpFile), hScrollBar(aHScrollBar), vScrollBar(aVScrollBar) {
  options |= ofSelectable;
  growMode = gfGrowHiX | gfGrowHiY;
  topic = hFile ? hFile->getTopic(context) : nullptr;
  if (!topic) {
    topic = new THelpTopic;
    topic->addParagraph(false, noHelpText);
  }
  topic->setWidth(size.x);
  setLimit(78, topic->numLines());
}

// The scroll bars are not deleted here; the viewer only points at them, and shutDown drops those
// pointers.
THelpViewer::~THelpViewer() {
  delete hFile;
  delete topic;
}

void THelpViewer::shutDown() {
  hScrollBar = nullptr;
  vScrollBar = nullptr;
  TView::shutDown();
}

TPalette& THelpViewer::getPalette() const {
  static TPalette p("\x06\x07\x08", 3);
  return p;
}

// The bars' range ends where the last column or row reaches the view's edge: 78 columns in a view
// 46 wide scroll from 0 to 32. The page step is one less than the view, so one column or row stays
// in sight.
void THelpViewer::setLimit(int x, int y) {
  limit = TPoint{x, y};
  if (hScrollBar) hScrollBar->setParams(delta.x, 0, std::max(0, x - size.x), size.x - 1, 1);
  if (vScrollBar) vScrollBar->setParams(delta.y, 0, std::max(0, y - size.y), size.y - 1, 1);
}

// Clamps the target, so callers may pass positions before the start or past the end.
void THelpViewer::scrollTo(int x, int y) {
  x = std::clamp(x, 0, std::max(0, limit.x - size.x));
  y = std::clamp(y, 0, std::max(0, limit.y - size.y));
  delta = TPoint{x, y};
  if (hScrollBar) hScrollBar->setValue(x);
  if (vScrollBar) vScrollBar->setValue(y);
  drawView();
}

void THelpViewer::changeBounds(const TRect& bounds) {
  TView::changeBounds(bounds);
  // The base class has set the new size by now. Rewrapping can change the number of lines, so the
  // limit is recomputed and the old position clamped to it.
  topic->setWidth(size.x);
  setLimit(limit.x, topic->numLines());
  scrollTo(delta.x, delta.y);
}

void THelpViewer::switchToTopic(int keyRef) {
  delete topic;
  topic = hFile ? hFile->getTopic(keyRef) : nullptr;
  if (!topic) {
    topic = new THelpTopic;
    topic->addParagraph(false, noHelpText);
  }
  topic->setWidth(size.x);
  // Reset before setLimit, which passes delta to the bars as their value.
  delta = TPoint{0, 0};
  setLimit(78, topic->numLines());
  selected = 1;
  scrollTo(0, 0);
}

void THelpViewer::draw() {
  uchar normal = getColor(1) & 0xFF, keyword = getColor(2) & 0xFF, selKeyword = getColor(3) & 0xFF;
  int refs = topic->getNumCrossRefs();
  std::vector<TPoint> locs(refs);
  std::vector<uchar> lens(refs);
  // Positions are gathered once before the rows are drawn, since each getCrossRef call lays out
  // the whole topic again.
  for (int k = 0; k < refs; ++k) {
    int ref;
    topic->getCrossRef(k, locs[k], lens[k], ref);
  }
  for (int i = 0; i < size.y; ++i) {
    TDrawBuffer b;
    b.moveChar(0, ' ', normal, size.x);
    int lineNo = i + delta.y + 1;
    std::string line = topic->getLine(lineNo);
    if (static_cast<int>(line.size()) > delta.x) {
      int n = std::min(static_cast<int>(line.size()) - delta.x, size.x);
      b.moveBuf(0, line.data() + delta.x, normal, n);
    }
    for (int k = 0; k < refs; ++k) {
      if (locs[k].y != lineNo) continue;
      int x = locs[k].x, l = lens[k];
      // Trims the part scrolled off to the left: a reference at column 3 of length 10, with
      // delta.x 5, is drawn from column 5 with length 8.
      if (x < delta.x) {
        l -= delta.x - x;
        x = delta.x;
      }
      if (l > 0 && x - delta.x < size.x)
        b.moveChar(x - delta.x, 0, k + 1 == selected ? selKeyword : keyword,
                   std::min(l, size.x - (x - delta.x)));
    }
    writeLine(0, i, size.x, 1, b);
  }
}

void THelpViewer::makeSelectVisible(int sel) {
  TPoint loc;
  uchar len;
  int ref;
  topic->getCrossRef(sel - 1, loc, len, ref);
  int x = delta.x, y = delta.y;
  if (loc.x < x) x = loc.x;
  if (loc.x + len > x + size.x) x = loc.x + len - size.x;
  if (loc.y - 1 < y) y = loc.y - 1;
  if (loc.y - 1 >= y + size.y) y = loc.y - size.y;
  if (x != delta.x || y != delta.y) scrollTo(x, y);
}

// Tab and Shift-Tab move the selection over the cross references, Enter
// follows the one selected.
bool THelpViewer::crossRefKey(ushort keyCode) {
  int refs = topic->getNumCrossRefs();
  switch (keyCode) {
    case kbTab:
      if (refs > 0) {
        if (++selected > refs) selected = 1;
        makeSelectVisible(selected);
        drawView();
      }
      // True even without references, so the key is still consumed and does not go on to other
      // views.
      return true;
    case kbShiftTab:
      if (refs > 0) {
        if (--selected < 1) selected = refs;
        makeSelectVisible(selected);
        drawView();
      }
      return true;
    case kbEnter:
      if (refs > 0 && selected >= 1 && selected <= refs) {
        TPoint loc;
        uchar len;
        int ref;
        topic->getCrossRef(selected - 1, loc, len, ref);
        // The number was copied into a local first, because the switch deletes the topic that
        // holds the reference.
        switchToTopic(ref);
      }
      return true;
    default:
      return false;
  }
}

// The arrows, the page keys, Home and End scroll the text.
bool THelpViewer::scrollKey(ushort keyCode) {
  switch (keyCode) {
    case kbUp: scrollTo(delta.x, delta.y - 1); return true;
    case kbDown: scrollTo(delta.x, delta.y + 1); return true;
    case kbPgUp: scrollTo(delta.x, delta.y - (size.y - 1)); return true;
    case kbPgDn: scrollTo(delta.x, delta.y + (size.y - 1)); return true;
    case kbCtrlPgUp: scrollTo(delta.x, 0); return true;
    // Passes the full line count and relies on scrollTo to bring it back to the last full page.
    case kbCtrlPgDn: scrollTo(delta.x, limit.y); return true;
    case kbLeft: scrollTo(delta.x - 1, delta.y); return true;
    case kbRight: scrollTo(delta.x + 1, delta.y); return true;
    case kbCtrlLeft: scrollTo(delta.x - (size.x - 1), delta.y); return true;
    case kbCtrlRight: scrollTo(delta.x + (size.x - 1), delta.y); return true;
    case kbHome: scrollTo(0, delta.y); return true;
    case kbEnd: scrollTo(limit.x, delta.y); return true;
    default: return false;
  }
}

// A click selects the cross reference under the mouse; a double click
// follows it.
void THelpViewer::clickCrossRef(const TEvent& event) {
  int refs = topic->getNumCrossRefs();
  TPoint mouse = makeLocal(event.mouse.where);
  mouse.x += delta.x;
  mouse.y += delta.y + 1;
  for (int k = 0; k < refs; ++k) {
    TPoint loc;
    uchar len;
    int ref;
    topic->getCrossRef(k, loc, len, ref);
    if (loc.y == mouse.y && mouse.x >= loc.x && mouse.x < loc.x + len) {
      selected = k + 1;
      drawView();
      if (event.mouse.doubleClick) switchToTopic(ref);
      // The loop must stop here: after a switch, the count and positions belong to the deleted
      // topic.
      break;
    }
  }
}

void THelpViewer::handleEvent(TEvent& event) {
  TView::handleEvent(event);
  if (event.what == evKeyDown) {
    const ushort keyCode = event.keyDown.keyCode;
    // Esc is turned into a close command and put back in the queue, so closing takes the same path
    // as any other cmClose, including the modal case in THelpWindow.
    if (keyCode == kbEsc) {
      event.what = evCommand;
      event.message.command = cmClose;
      event.message.infoPtr = nullptr;
      putEvent(event);
    } else if (!crossRefKey(keyCode) && !scrollKey(keyCode)) {
      // An unused key is left uncleared so that other views can still handle it.
      return;
    }
    clearEvent(event);
  } else if (event.what == evMouseDown) {
    clickCrossRef(event);
    clearEvent(event);
  }
}

// ---- THelpWindow -------------------------------------------------------------------------

THelpWindow::THelpWindow(THelpFile* hFile, ushort context)
    : TWindow(TRect(0, 0, 50, 18), "Help", wnNoNumber) {
  options |= ofCentered;
  TRect r(2, 1, 48, 17);
  TScrollBar* h = standardScrollBar(sbHorizontal | sbHandleKeyboard);
  TScrollBar* v = standardScrollBar(sbVertical | sbHandleKeyboard);
  // The viewer takes hFile over and deletes it, so the caller must not use it after the window is
  // gone.
  insert(new THelpViewer(r, h, v, hFile, context));
}

TRect THelpWindow::limits() {
  TDeskTop* desk = TProgram::deskTop;
  // When the window and the desktop share an owner, the desktop's bounds are in the window's own
  // coordinate system and can serve directly as its limits.
  if (desk && owner && desk->owner == owner) return desk->getBounds();
  return TWindow::limits();
}

TPalette& THelpWindow::getPalette() const {
  static TPalette p("\x40\x41\x42\x43\x44\x45\x46\x47", 8);
  return p;
}

void THelpWindow::handleEvent(TEvent& event) {
  // In a modal run both close and cancel end it with cmClose, and the event is cleared before
  // TWindow could act on it. Otherwise TWindow handles the command.
  if (event.what == evCommand && (state & sfModal) &&
      (event.message.command == cmClose || event.message.command == cmCancel)) {
    endModal(cmClose);
    clearEvent(event);
    return;
  }
  TWindow::handleEvent(event);
}
