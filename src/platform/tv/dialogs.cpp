/*
 * Dialog windows and the controls placed in them, and message boxes built from both. A control
 * keeps its value in its own memory, and an owner moves it in and out with setData and getData,
 * whose record sizes must agree with dataSize. Key presses go to the controls first; Esc and Enter
 * left over become a cancel command or a default broadcast, queued with putEvent and handled on a
 * later turn. Buttons answer that broadcast by posting their own command, and the modal dialog
 * ends on one of four commands. Labels and buttons also follow focus broadcasts, so their look
 * depends on messages from their neighbours.
 */
#include "platform/tv/dialogs.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/tv/app.h"

// ---- TDialog ------------------------------------------------------------------

TDialog::TDialog(const TRect& bounds, const char* aTitle)
    : TWindow(bounds, aTitle, wnNoNumber) {
  // The dialog keeps its size when its owner is resized, and the flags leave out growing and
  // zooming.
  growMode = 0;
  flags = wfMove | wfClose;
}

TPalette& TDialog::getPalette() const {
  static TPalette p(
      "\x20\x21\x22\x23\x24\x25\x26\x27\x28\x29\x2A\x2B\x2C\x2D\x2E\x2F"
      "\x30\x31\x32\x33\x34\x35\x36\x37\x38\x39\x3A\x3B\x3C\x3D\x3E\x3F",
      32);
  return p;
}

// The window and its controls see the event first, so a control that wants Enter or Esc for itself
// only has to clear it.
void TDialog::handleEvent(TEvent& event) {
  TWindow::handleEvent(event);
  switch (event.what) {
    case evKeyDown:
      if (event.keyDown.keyCode == kbEsc) {
        event.what = evCommand;
        event.message.command = cmCancel;
        event.message.infoPtr = nullptr;
        // The translated event is queued, not handled here, and the local one is cleared so that
        // the key does not travel further as well.
        putEvent(event);
        clearEvent(event);
      } else if (event.keyDown.keyCode == kbEnter) {
        event.what = evBroadcast;
        event.message.command = cmDefault;
        event.message.infoPtr = nullptr;
        putEvent(event);
        clearEvent(event);
      }
      break;
    case evCommand:
      switch (event.message.command) {
        case cmOK:
        case cmCancel:
        case cmYes:
        case cmNo:
          // Only a modal dialog ends here. In a modeless one the command stays uncleared and goes
          // on to the owner.
          if (state & sfModal) {
            endModal(event.message.command);
            clearEvent(event);
          }
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

Boolean TDialog::valid(ushort command) {
  // Cancelling skips the controls' own checks, so a dialog with unacceptable input can still be
  // left.
  if (command == cmCancel) return True;
  return TGroup::valid(command);
}

// ---- TInputLine -------------------------------------------------------------------

TInputLine::TInputLine(const TRect& bounds, int aMaxLen)
    : TView(bounds), maxLen(std::max(aMaxLen, 1) - 1) {
  // maxLen counts characters without the terminator: aMaxLen 11 gives maxLen 10 and an 11-byte
  // buffer. An aMaxLen of 0 or less is raised to 1, which leaves room for the terminator alone.
  data = new char[maxLen + 1];
  std::memset(data, 0, maxLen + 1);
  state |= sfCursorVis;
  options |= ofSelectable | ofFirstClick;
}

TInputLine::~TInputLine() { delete[] data; }

ushort TInputLine::dataSize() { return static_cast<ushort>(maxLen + 1); }

TPalette& TInputLine::getPalette() const {
  static TPalette p("\x13\x13\x14\x15", 4);
  return p;
}

// Text uses size.x - 2 columns, the outer two being kept for the scroll arrows. With size.x 12 and
// firstPos 0, 10 characters give 12 > 12, no scrolling; 11 give 13 > 12, so the right arrow shows.
bool TInputLine::canScroll(int delta) const {
  if (delta < 0) return firstPos > 0;
  if (delta > 0) return static_cast<int>(std::strlen(data)) - firstPos + 2 > size.x;
  return false;
}

void TInputLine::draw() {
  TDrawBuffer b;
  uchar color = (state & sfFocused) ? getColor(2) & 0xFF : getColor(1) & 0xFF;
  b.moveChar(0, ' ', color, size.x);
  int len = static_cast<int>(std::strlen(data));
  int shown = std::max(0, std::min(size.x - 2, len - firstPos));
  if (shown > 0) b.moveBuf(1, data + firstPos, color, shown);
  if (canScroll(1)) b.moveChar(size.x - 1, '\x10', getColor(4), 1);
  if (state & sfSelected) {
    if (canScroll(-1)) b.moveChar(0, '\x11', getColor(4), 1);
    int l = std::max(0, selStart - firstPos);
    int r = std::min(size.x - 2, selEnd - firstPos);
    // A character of 0 changes only the colour of the cells, so the text already in the buffer
    // stays visible under the selection.
    if (l < r) b.moveChar(l + 1, 0, getColor(3), r - l);
  }
  writeLine(0, 0, size.x, size.y, b);
  setCursor(curPos - firstPos + 1, 0);
}

// Copies the whole buffer, the terminator and whatever follows it included, so rec must have room
// for maxLen + 1 bytes.
void TInputLine::getData(void* rec) { std::memcpy(rec, data, dataSize()); }

// Reads maxLen bytes from rec however short its string is, so rec must be a full-size field and
// not just a short literal. The last byte is then set to 0, which ends a text that fills the
// field.
void TInputLine::setData(void* rec) {
  std::memcpy(data, rec, dataSize() - 1);
  data[dataSize() - 1] = 0;
  selectAll(True);
}

void TInputLine::selectAll(Boolean enable) {
  selStart = 0;
  if (enable)
    curPos = selEnd = static_cast<int>(std::strlen(data));
  else
    curPos = selEnd = 0;
  // Scrolls just far enough to show the cursor after the last character: 20 characters in a width
  // of 12 give firstPos 11, and draw puts the cursor in column 10, the last text column.
  firstPos = std::max(0, curPos - size.x + 3);
  drawView();
}

void TInputLine::setState(ushort aState, Boolean enable) {
  TView::setState(aState, enable);
  // Gaining the selection marks the whole text, so the next typed character replaces it; losing it
  // clears the mark and scrolls back to the start.
  if (aState == sfSelected || (aState == sfActive && (state & sfSelected)))
    selectAll(enable);
  else if (aState == sfFocused)
    drawView();
}

// The move takes the terminator along (the + 1). selStart and selEnd keep their old values here;
// handleEvent resets them once the key is done.
void TInputLine::deleteSelect() {
  if (selStart < selEnd) {
    int len = static_cast<int>(std::strlen(data));
    std::memmove(data + selStart, data + selEnd, len - selEnd + 1);
    curPos = selStart;
  }
}

// Brings the cursor back into view with the least scrolling: left when it is before firstPos,
// right by the same sum as in selectAll. The last test matters for short texts, where the sum is
// negative.
void TInputLine::adjust() {
  if (firstPos > curPos) firstPos = curPos;
  int i = curPos - size.x + 3;
  if (firstPos < i) firstPos = i;
  if (firstPos < 0) firstPos = 0;
}

int TInputLine::mouseDelta(const TEvent& event) {
  TPoint mouse = makeLocal(event.mouse.where);
  if (mouse.x <= 0) return -1;
  if (mouse.x >= size.x - 1) return 1;
  return 0;
}

// Column 1 shows the character at firstPos, so with firstPos 11 a click in column 4 gives index
// 14. The result is held between 0 and the text length, so clicks past the end land after the last
// character.
int TInputLine::mousePos(const TEvent& event) {
  TPoint mouse = makeLocal(event.mouse.where);
  mouse.x = std::max(mouse.x, 1);
  int pos = mouse.x + firstPos - 1;
  pos = std::max(pos, 0);
  pos = std::min(pos, static_cast<int>(std::strlen(data)));
  return pos;
}

// A press on an arrow that can scroll repeats while the button is held; a double click selects
// everything; any other press starts a drag selection.
void TInputLine::mouseDown(TEvent& event) {
  int delta = mouseDelta(event);
  if (delta != 0 && canScroll(delta)) {
    do {
      if (canScroll(delta)) {
        firstPos += delta;
        drawView();
      }
    } while (mouseEvent(event, evMouseAuto));
  } else if (event.mouse.doubleClick) {
    selectAll(True);
  } else {
    // The anchor is an index into the text, not a column, so it stays right when the drag scrolls
    // the line. Taking the smaller and larger of the two ends lets the drag go either way.
    int anchor = mousePos(event);
    do {
      if (event.what == evMouseAuto) {
        delta = mouseDelta(event);
        if (canScroll(delta)) firstPos += delta;
      }
      curPos = mousePos(event);
      selStart = std::min(anchor, curPos);
      selEnd = std::max(anchor, curPos);
      drawView();
    } while (mouseEvent(event, evMouseMove | evMouseAuto));
  }
}

// Returns whether the character was used. False leaves the key event alive, which is how Enter,
// Esc and Tab get past the input line to the dialog.
bool TInputLine::typed(uchar ch) {
  if (ch == 0x19) {  // Ctrl-Y
    data[0] = 0;
    curPos = 0;
    return true;
  }
  if (ch < ' ') return false;
  int len = static_cast<int>(std::strlen(data));
  // With sfCursorIns set, typing overwrites: the character under the cursor is taken out and the
  // insertion below fills the gap. Typing X at index 1 of "abc" goes through "ac" to "aXc".
  if (state & sfCursorIns) {
    if (curPos < len) std::memmove(data + curPos, data + curPos + 1, len - curPos);
  } else {
    deleteSelect();
  }
  len = static_cast<int>(std::strlen(data));
  // A full line drops the character but still counts the key as used. The selection was removed
  // before this test, so typing over selected text works in a full line too.
  if (len < maxLen) {
    if (firstPos > curPos) firstPos = curPos;
    std::memmove(data + curPos + 1, data + curPos, len - curPos + 1);
    data[curPos++] = static_cast<char>(ch);
  }
  return true;
}

bool TInputLine::editKey(const TEvent& event) {
  int len = static_cast<int>(std::strlen(data));
  switch (ctrlToArrow(event.keyDown.keyCode)) {
    case kbLeft:
      if (curPos > 0) --curPos;
      return true;
    case kbRight:
      if (curPos < len) ++curPos;
      return true;
    case kbHome:
      curPos = 0;
      return true;
    case kbEnd:
      curPos = len;
      return true;
    case kbBack:
      if (curPos > 0) {
        std::memmove(data + curPos - 1, data + curPos, len - curPos + 1);
        --curPos;
        // Scrolls along with the deletion, so the cursor keeps its column while text is hidden on
        // the left.
        if (firstPos > 0) --firstPos;
      }
      return true;
    case kbDel:
      // Without a selection, the character under the cursor is made one, so a single deletion path
      // serves both cases. At the end of the text the range stays empty and nothing is removed.
      if (selStart == selEnd && curPos < len) {
        selStart = curPos;
        selEnd = curPos + 1;
      }
      deleteSelect();
      return true;
    case kbIns:
      setState(sfCursorIns, !(state & sfCursorIns));
      return true;
    default:
      return typed(event.keyDown.charScan.charCode);
  }
}

void TInputLine::handleEvent(TEvent& event) {
  TView::handleEvent(event);
  // The base class may just have selected this view because of the click, so the test has to come
  // after its call.
  if (!(state & sfSelected)) return;
  if (event.what == evMouseDown) {
    mouseDown(event);
    clearEvent(event);
    return;
  }
  if (event.what != evKeyDown || !editKey(event)) return;
  // The selection is dropped only after the edit, because deleteSelect needs it. adjust then
  // follows the cursor before the line is redrawn.
  selStart = selEnd = 0;
  adjust();
  drawView();
  clearEvent(event);
}

// ---- TStaticText ---------------------------------------------------------------------

TStaticText::TStaticText(const TRect& bounds, const char* aText)
    : TView(bounds), text(newStr(aText ? aText : "")) {}

TStaticText::~TStaticText() { delete[] text; }

TPalette& TStaticText::getPalette() const {
  static TPalette p("\x06", 1);
  return p;
}

void TStaticText::getText(char* s, int maxLen) {
  if (maxLen <= 0) return;
  std::strncpy(s, text ? text : "", maxLen - 1);
  s[maxLen - 1] = 0;
}

// Wraps at blanks, one row per pass, and blanks the rows left after the text. A byte of 3 at the
// start of a row centres that row and the ones wrapped from it, until a line feed.
void TStaticText::draw() {
  uchar color = getColor(1) & 0xFF;
  std::string s(text ? text : "");
  int l = static_cast<int>(s.size());
  int p = 0, y = 0;
  bool center = false;
  TDrawBuffer b;
  while (y < size.y) {
    b.moveChar(0, ' ', color, size.x);
    if (p < l) {
      if (s[p] == 3) {
        center = true;
        ++p;
      }
      // Takes word after word until the row is full; j is where the last word began. With width
      // 10, "hello world foo" runs to 11, falls back to 5 and draws "hello"; the next row takes
      // "world foo". A single word wider than the row has no earlier break and is cut at the
      // width.
      int i = p, j;
      do {
        j = p;
        while (p < l && s[p] == ' ') ++p;
        while (p < l && s[p] != ' ' && s[p] != '\n') ++p;
      } while (p < l && p < i + size.x && s[p] != '\n');
      if (p > i + size.x) p = (j > i) ? j : i + size.x;
      j = center ? (size.x - p + i) / 2 : 0;
      b.moveBuf(j, s.data() + i, color, p - i);
      while (p < l && s[p] == ' ') ++p;
      if (p < l && s[p] == '\n') {
        center = false;
        ++p;
        if (p < l && s[p] == '\n') ++p;  // a second line feed is swallowed
      }
    }
    writeLine(0, y++, size.x, 1, b);
  }
}

// ---- TLabel -----------------------------------------------------------------------------

TLabel::TLabel(const TRect& bounds, const char* aText, TView* aLink)
    : TStaticText(bounds, aText), link(aLink) {
  // The label is never focused itself: it sees keys before and after the focused view, and needs
  // broadcasts to follow the focus of its link.
  options |= ofPreProcess | ofPostProcess;
  eventMask |= evBroadcast;
}

void TLabel::shutDown() {
  // The label does not own the linked view; dropping the pointer keeps it from being used after
  // the views are taken down.
  link = nullptr;
  TStaticText::shutDown();
}

TPalette& TLabel::getPalette() const {
  static TPalette p("\x07\x08\x09\x09", 4);
  return p;
}

void TLabel::draw() {
  // Two palette entries are packed in each argument: the low byte for plain text, the high byte
  // for the part between tildes.
  ushort color = light ? getColor(0x0402) : getColor(0x0301);
  TDrawBuffer b;
  b.moveChar(0, ' ', color, size.x);
  if (text) b.moveCStr(1, text, color);
  writeLine(0, 0, size.x, 1, b);
}

void TLabel::focusLink(TEvent& event) {
  if (link && (link->options & ofSelectable)) link->focus();
  clearEvent(event);
}

void TLabel::handleEvent(TEvent& event) {
  TStaticText::handleEvent(event);
  if (event.what == evMouseDown) {
    focusLink(event);
  } else if (event.what == evKeyDown) {
    char c = hotKey(text);
    // Alt with the hot key works in either phase. The bare letter counts only after the focused
    // view has passed it up, so typing into an input line does not jump to another control.
    if (c != 0 && (getAltCode(c) == event.keyDown.keyCode ||
                   (owner && owner->phase == phPostProcess &&
                    std::toupper(event.keyDown.charScan.charCode) == static_cast<uchar>(c))))
      focusLink(event);
  } else if (event.what == evBroadcast && link &&
             (event.message.command == cmReceivedFocus ||
              event.message.command == cmReleasedFocus)) {
    // Asks the link for its state instead of looking at who sent the broadcast, so a focus change
    // elsewhere leaves the right colour.
    light = (link->state & sfFocused) != 0;
    drawView();
  }
}

// ---- TButton -----------------------------------------------------------------------------

TButton::TButton(const TRect& bounds, const char* aTitle, ushort aCommand, ushort aFlags)
    : TView(bounds), title(newStr(aTitle)), command(aCommand),
      flags(static_cast<uchar>(aFlags)), amDefault((aFlags & bfDefault) != 0) {
  options |= ofSelectable | ofFirstClick | ofPreProcess | ofPostProcess;
  eventMask |= evBroadcast;
  // The button starts out matching its command; later changes arrive as cmCommandSetChanged.
  if (!commandEnabled(aCommand)) state |= sfDisabled;
}

TButton::~TButton() { delete[] title; }

TPalette& TButton::getPalette() const {
  static TPalette p("\x0A\x0B\x0C\x0D\x0E\x0E\x0E\x0F", 8);
  return p;
}

void TButton::draw() { drawState(False); }

// The last row and the right column are shadow, the rest is the face. Pressed, the title moves one
// column right and the shadow glyphs are blanked, which gives the look of a key going down.
void TButton::drawState(Boolean down) {
  ushort cButton;
  if (state & sfDisabled) {
    cButton = getColor(0x0404);
  } else {
    cButton = getColor(0x0501);
    if (state & sfActive) {
      if (state & sfSelected)
        cButton = getColor(0x0703);
      else if (amDefault)
        cButton = getColor(0x0602);
    }
  }
  uchar cShadow = getColor(8) & 0xFF;
  int s = size.x - 1;
  int t = size.y / 2 - 1;
  char ch = ' ';
  TDrawBuffer b;
  for (int y = 0; y <= size.y - 2; ++y) {
    int i;
    b.moveChar(0, ' ', cButton, size.x);
    b.putAttribute(0, cShadow);
    if (down) {
      b.putAttribute(1, cShadow);
      ch = ' ';
      i = 2;
    } else {
      b.putAttribute(s, cShadow);
      // These bytes are code page 437 glyphs: a lower half block on the first row, full blocks
      // below it.
      b.putChar(s, static_cast<char>(y == 0 ? 0xDC : 0xDB));
      ch = static_cast<char>(0xDF);
      i = 1;
    }
    if (y == t && title) {
      int l = 1;
      // cstrlen leaves out the tildes. For "O~K~" on a button 10 wide, s is 9 and the sum (9 - 2 -
      // 1) / 2 gives 3, so the title starts in column 4 when the button is up.
      if (!(flags & bfLeftJust)) l = std::max(1, (s - cstrlen(title) - 1) / 2);
      b.moveCStr(i + l, title, cButton);
    }
    writeLine(0, y, size.x, 1, b);
  }
  b.moveChar(0, ' ', cShadow, 2);
  b.moveChar(2, ch, cShadow, s - 1);
  writeLine(0, size.y - 1, size.x, 1, b);
}

void TButton::press() {
  // Sent before the command, so that views keeping an input history can store their text while the
  // dialog is still open.
  message(owner, evBroadcast, cmRecordHistory, nullptr);
  // A broadcast is delivered to the owner before press returns; a command is only queued, and
  // takes effect after the present event is finished.
  if (flags & bfBroadcast) {
    message(owner, evBroadcast, command, this);
  } else {
    TEvent e;
    e.what = evCommand;
    e.message.command = command;
    e.message.infoPtr = this;
    putEvent(e);
  }
}

// A focused ordinary button borrows the default role and gives it back when it loses focus. A
// button made with bfDefault does nothing here; it reacts to these two broadcasts instead.
void TButton::makeDefault(Boolean enable) {
  if (!(flags & bfDefault)) {
    message(owner, evBroadcast, enable ? cmGrabDefault : cmReleaseDefault, this);
    amDefault = enable;
    drawView();
  }
}

void TButton::setState(ushort aState, Boolean enable) {
  TView::setState(aState, enable);
  if (aState & (sfSelected | sfActive)) drawView();
  if (aState & sfFocused) makeDefault(enable);
}

// The press follows the mouse until the button is let go: down while the
// mouse is over the button, pressed when it is let go over it.
void TButton::trackMouse(TEvent& event, TRect clickRect) {
  // One column wider on the right, since the pressed face is drawn shifted that way.
  clickRect.b.x++;
  bool down = false;
  do {
    bool over = clickRect.contains(makeLocal(event.mouse.where));
    if (over != down) {
      down = over;
      drawState(down);
    }
  } while (mouseEvent(event, evMouseMove));
  // Tracking can also end on some other event; then the button is redrawn as up and nothing is
  // pressed.
  bool released = event.what == evMouseUp;
  if (released) down = clickRect.contains(makeLocal(event.mouse.where));
  drawState(False);
  if (down && released) press();
  if (event.what != evKeyDown) clearEvent(event);
  else event.what = evNothing;
}

// The title's hot key with Alt, the hot key alone after the focused view
// had the key, or space on the focused button.
bool TButton::pressedByKey(const TEvent& event) const {
  char c = hotKey(title);
  uchar ch = event.keyDown.charScan.charCode;
  return (c != 0 && event.keyDown.keyCode == getAltCode(c)) ||
         (owner && owner->phase == phPostProcess && c != 0 && std::toupper(ch) == static_cast<uchar>(c)) ||
         ((state & sfFocused) && ch == ' ');
}

// The default button's press, the default passed between buttons, and the
// enabled commands changed.
void TButton::broadcast(TEvent& event) {
  switch (event.message.command) {
    case cmDefault:
      if (amDefault && !(state & sfDisabled)) {
        press();
        clearEvent(event);
      }
      break;
    case cmGrabDefault:
    case cmReleaseDefault:
      if (flags & bfDefault) {
        // The bfDefault button gives up the role on a grab and takes it back on a release.
        amDefault = event.message.command == cmReleaseDefault;
        drawView();
      }
      break;
    case cmCommandSetChanged:
      // Equal values mean the two disagree: a disabled button whose command is enabled, or the
      // reverse. Only then is there something to change.
      if (((state & sfDisabled) != 0) == (commandEnabled(command) != 0)) {
        setState(sfDisabled, !commandEnabled(command));
        drawView();
      }
      break;
    default:
      break;
  }
}

void TButton::handleEvent(TEvent& event) {
  TRect clickRect = getExtent();
  clickRect.a.x++;
  clickRect.b.x--;
  clickRect.b.y--;
  // Clicks on the shadow are cleared before the base class sees them, so they do not select the
  // button.
  if (event.what == evMouseDown && !clickRect.contains(makeLocal(event.mouse.where)))
    clearEvent(event);
  TView::handleEvent(event);
  switch (event.what) {
    case evMouseDown:
      trackMouse(event, clickRect);
      break;
    case evKeyDown:
      if (pressedByKey(event)) {
        press();
        clearEvent(event);
      }
      break;
    case evBroadcast:
      broadcast(event);
      break;
    default:
      break;
  }
}

// ---- TSItem, TCluster, TRadioButtons, TCheckBoxes ---------------------------------------

TSItem::TSItem(const char* aValue, TSItem* aNext) : value(newStr(aValue)), next(aNext) {}
TSItem::~TSItem() { delete[] value; }

// Takes over the list: each label is copied and its item deleted, so the items must come from new
// and must not be used by the caller afterwards.
TCluster::TCluster(const TRect& bounds, TSItem* aStrings) : TView(bounds) {
  options |= ofSelectable | ofFirstClick | ofPreProcess | ofPostProcess;
  while (aStrings) {
    TSItem* p = aStrings;
    strings.emplace_back(p->value ? p->value : "");
    aStrings = p->next;
    delete p;
  }
  setCursor(2, 0);
  showCursor();
}

ushort TCluster::dataSize() { return 2; }

void TCluster::getData(void* rec) { std::memcpy(rec, &value, sizeof value); }

void TCluster::setData(void* rec) {
  std::memcpy(&value, rec, sizeof value);
  drawView();
}

// Items have consecutive help contexts: with helpCtx 100, item 2 answers 102.
ushort TCluster::getHelpCtx() {
  if (helpCtx == hcNoContext) return hcNoContext;
  return static_cast<ushort>(helpCtx + sel);
}

TPalette& TCluster::getPalette() const {
  static TPalette p("\x10\x11\x12\x12", 4);
  return p;
}

Boolean TCluster::mark(int) { return False; }
void TCluster::press(int) {}
void TCluster::movedTo(int) {}

void TCluster::setState(ushort aState, Boolean enable) {
  TView::setState(aState, enable);
  if (aState == sfSelected) drawView();
}

// Items fill a column downwards, then the next one. Each column is as wide as its longest label
// plus 6, for the 5-cell box and a gap. With size.y 2 and labels of 3, 5 and 4 characters, item 2
// starts at 0 + 5 + 6 = 11. Items past the end reuse the last label's width, which findSel relies
// on.
int TCluster::column(int item) const {
  if (size.y <= 0 || item < size.y) return 0;
  int width = 0, col = -6, l = 0;
  int count = static_cast<int>(strings.size());
  for (int i = 0; i <= item; ++i) {
    if (i % size.y == 0) {
      col += width + 6;
      width = 0;
    }
    if (i < count) l = cstrlen(strings[i].c_str());
    if (l > width) width = l;
  }
  return col;
}

int TCluster::row(int item) const { return size.y > 0 ? item % size.y : 0; }

// Steps one column at a time while the point is at or beyond the start of the next, then adds the
// row. Gives -1 outside the view and on an empty place in the last column.
int TCluster::findSel(TPoint p) const {
  if (!getExtent().contains(p) || size.y <= 0) return -1;
  int i = 0;
  int count = static_cast<int>(strings.size());
  while (i < count && p.x >= column(i + size.y)) i += size.y;
  int s = i + p.y;
  if (s >= count) return -1;
  return s;
}

void TCluster::drawBox(const char* icon, char marker) {
  ushort cNorm = getColor(0x0301);
  ushort cSel = getColor(0x0402);
  int count = static_cast<int>(strings.size());
  for (int i = 0; i < size.y; ++i) {
    TDrawBuffer b;
    b.moveChar(0, ' ', cNorm & 0xFF, size.x);
    for (int j = 0; j <= (count - 1) / std::max(size.y, 1) + 1; ++j) {
      int cur = j * size.y + i;
      if (cur >= count) continue;
      int col = column(cur);
      ushort color = (cur == sel && (state & sfSelected)) ? cSel : cNorm;
      // Colours everything from this item to the right edge; the next column then paints over its
      // own part.
      if (col < size.x) b.moveChar(col, ' ', color & 0xFF, size.x - col);
      b.moveCStr(col, icon, color);
      if (mark(cur)) b.putChar(col + 2, marker);
      b.moveCStr(col + 5, strings[cur].c_str(), color);
    }
    writeBuf(0, i, size.x, 1, b);
  }
  setCursor(column(sel) + 2, row(sel));
}

void TCluster::mouseDown(TEvent& event) {
  int i = findSel(makeLocal(event.mouse.where));
  // Only the highlight moves on the press; the value changes on release, and only when the mouse
  // is still on the same item.
  if (i != -1) sel = i;
  drawView();
  do {
    if (findSel(makeLocal(event.mouse.where)) == sel)
      showCursor();
    else
      hideCursor();
  } while (mouseEvent(event, evMouseMove));
  showCursor();
  if (event.what == evMouseUp && findSel(makeLocal(event.mouse.where)) == sel) {
    press(sel);
    drawView();
  }
  if (event.what != evKeyDown) clearEvent(event);
  else event.what = evNothing;
}

void TCluster::moveSel(ushort arrow) {
  int count = static_cast<int>(strings.size());
  switch (arrow) {
    case kbUp:
      if (--sel < 0) sel = count - 1;
      break;
    case kbDown:
      if (++sel >= count) sel = 0;
      break;
    case kbRight:
      sel += size.y;
      if (sel >= count) {
        // Past the last column the selection goes to the first column, one row down. With 5 items
        // in 2 rows, right from 4 gives 6, then 7 % 2 = 1. Left from 1 undoes it: -1 becomes 6 - 1
        // - 1 = 4.
        sel = (sel + 1) % size.y;
        if (sel >= count) sel = 0;
      }
      break;
    case kbLeft:
      if (sel > 0) {
        sel -= size.y;
        if (sel < 0) {
          sel = ((count + size.y - 1) / size.y) * size.y + sel - 1;
          if (sel >= count) sel = count - 1;
        }
      } else {
        sel = count - 1;
      }
      break;
    default:
      break;
  }
}

void TCluster::letterKey(TEvent& event) {
  bool focused = (state & sfFocused) != 0;
  uchar ch = event.keyDown.charScan.charCode;
  int count = static_cast<int>(strings.size());
  for (int i = 0; i < count; ++i) {
    char c = hotKey(strings[i].c_str());
    if (c == 0) continue;
    // Alt with the letter works from anywhere in the dialog; the bare letter needs the focus here
    // or the phase after the focused view. The first item with a matching letter wins.
    if (getAltCode(c) == event.keyDown.keyCode ||
        (((owner && owner->phase == phPostProcess) || focused) && std::toupper(ch) == static_cast<uchar>(c))) {
      select();
      sel = i;
      movedTo(sel);
      press(sel);
      drawView();
      clearEvent(event);
      return;
    }
  }
  if (ch == ' ' && focused) {
    press(sel);
    drawView();
    clearEvent(event);
  }
}

void TCluster::handleEvent(TEvent& event) {
  TView::handleEvent(event);
  if (!(options & ofSelectable)) return;
  if (strings.empty()) return;
  if (event.what == evMouseDown) {
    mouseDown(event);
    return;
  }
  if (event.what != evKeyDown) return;
  ushort arrow = ctrlToArrow(event.keyDown.keyCode);
  if (arrow != kbUp && arrow != kbDown && arrow != kbRight && arrow != kbLeft) {
    letterKey(event);
    return;
  }
  // The cluster is also offered keys while another view has the focus, and arrows must not move it
  // then.
  if (!(state & sfFocused)) return;
  moveSel(arrow);
  movedTo(sel);
  drawView();
  clearEvent(event);
}

TRadioButtons::TRadioButtons(const TRect& bounds, TSItem* aStrings) : TCluster(bounds, aStrings) {}

void TRadioButtons::draw() { drawBox(" ( ) ", '\x07'); }
Boolean TRadioButtons::mark(int item) { return item == value; }
void TRadioButtons::press(int item) { value = static_cast<ushort>(item); }
// Moving with the arrows already chooses, so the highlighted radio button is the marked one.
void TRadioButtons::movedTo(int item) { value = static_cast<ushort>(item); }
void TRadioButtons::setData(void* rec) {
  TCluster::setData(rec);
  sel = value;
  // A value with no matching item puts the highlight on the first one; the value itself is kept
  // until the user chooses.
  if (sel >= static_cast<int>(strings.size())) sel = 0;
  drawView();
}

TCheckBoxes::TCheckBoxes(const TRect& bounds, TSItem* aStrings) : TCluster(bounds, aStrings) {}

void TCheckBoxes::draw() { drawBox(" [ ] ", 'X'); }
// Item n is bit n of the value: 5 marks items 0 and 2, and pressing item 2 turns it into 1. Items
// from 16 on have no bit, so they stay unmarked and ignore presses.
Boolean TCheckBoxes::mark(int item) { return item < 16 && (value & (1 << item)) != 0; }
void TCheckBoxes::press(int item) {
  if (item < 16) value = static_cast<ushort>(value ^ (1 << item));
}

// ---- messageBox ---------------------------------------------------------------------------

ushort messageBox(const char* msg, ushort aOptions) {
  // Without a desktop nothing can be shown, and the caller gets the same answer as if the user had
  // cancelled.
  if (!TProgram::deskTop) return cmCancel;
  TRect r(0, 0, 40, 9);
  r.move((TProgram::deskTop->size.x - r.b.x) / 2, (TProgram::deskTop->size.y - r.b.y) / 2);
  return messageBoxRect(r, msg, aOptions);
}

// The low two bits of aOptions choose the title, and bits 8 to 11 switch on Yes, No, OK and Cancel
// in that order. Returns the command that ended the dialog.
ushort messageBoxRect(const TRect& r, const char* msg, ushort aOptions) {
  static const char* const titles[] = {"Warning", "Error", "Information", "Confirm"};
  static const char* const buttonNames[] = {"~Y~es", "~N~o", "O~K~", "Cancel"};
  static const ushort commands[] = {cmYes, cmNo, cmOK, cmCancel};
  if (!TProgram::deskTop) return cmCancel;
  TDialog* dialog = new TDialog(r, titles[aOptions & 3]);
  dialog->insert(new TStaticText(TRect(3, 2, dialog->size.x - 2, dialog->size.y - 3), msg));
  TButton* buttons[4];
  // Starting at -2 cancels the gap counted for the first button. Two buttons of 10 give -2 + 12 +
  // 12 = 22, so in a box 40 wide they start at 9 and 21.
  int n = 0, x = -2;
  for (int i = 0; i < 4; ++i) {
    if (aOptions & (0x0100 << i)) {
      buttons[n] = new TButton(TRect(0, 0, 10, 2), buttonNames[i], commands[i], bfNormal);
      x += buttons[n]->size.x + 2;
      ++n;
    }
  }
  x = (dialog->size.x - x) / 2;
  for (int i = 0; i < n; ++i) {
    buttons[i]->origin = TPoint{x, dialog->size.y - 3};
    dialog->insert(buttons[i]);
    x += buttons[i]->size.x + 2;
  }
  dialog->selectNext(False);
  ushort ccode = TProgram::deskTop->execView(dialog);
  // The inserted text and buttons belong to the dialog and go with it, so the result is saved
  // first and they are not deleted here.
  TObject::destroy(dialog);
  return ccode;
}
