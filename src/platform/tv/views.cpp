/*
 * Builds a text-mode user interface as a tree of views that draw character cells into video memory
 * and pass events among themselves. A group keeps its children in `subviews` from back to front,
 * and that order decides overlap, shadows, mouse hits and selection. Drawing goes from `drawView`
 * through `draw` and the write functions to `putCell`, while event requests climb the owner chain
 * and events come back down through `handleEvent`. Focus and selection follow each group's
 * `current`, and `execView` runs one view modally, with state saved before and restored after. The
 * enabled commands and the top modal view are shared by the whole tree, so windows change them as
 * they gain or lose selection.
 */
#include "platform/tv/views.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/video.h"
#include "platform/tv/app.h"

// ---- TObject, command set -----------------------------------------------------

void TObject::destroy(TObject* o) {
  // Null is accepted. `shutDown` runs before the delete, while the object is still whole and can
  // detach itself and its children.
  if (o) {
    o->shutDown();
    delete o;
  }
}

TCommandSet::TCommandSet() { std::memset(cmds, 0, sizeof cmds); }
bool TCommandSet::has(int cmd) const {
  // Commands outside 0..255 have no bit and count as enabled; the two setters below ignore them.
  if (cmd < 0 || cmd > 255) return true;
  // One bit per command: command 13 is in byte 1 (13 >> 3) under mask 0x20 (1 << 5).
  return (cmds[cmd >> 3] & (1 << (cmd & 7))) != 0;
}
void TCommandSet::enableCmd(int cmd) {
  if (cmd >= 0 && cmd <= 255) cmds[cmd >> 3] |= static_cast<uchar>(1 << (cmd & 7));
}
void TCommandSet::disableCmd(int cmd) {
  if (cmd >= 0 && cmd <= 255) cmds[cmd >> 3] &= static_cast<uchar>(~(1 << (cmd & 7)));
}
bool TCommandSet::operator==(const TCommandSet& o) const {
  return std::memcmp(cmds, o.cmds, sizeof cmds) == 0;
}

namespace {

// Starts with every command on except the five that depend on a selected window;
// `TWindow::setState` switches those.
TCommandSet initialCommands() {
  TCommandSet s;
  for (int i = 0; i < 256; ++i) s.enableCmd(i);
  s.disableCmd(cmZoom);
  s.disableCmd(cmClose);
  s.disableCmd(cmResize);
  s.disableCmd(cmNext);
  s.disableCmd(cmPrev);
  return s;
}

// The view that the innermost `execView` is running, or null when there is none.
TView* TheTopView = nullptr;

void resetCursor() {
  if (TProgram::application) TProgram::application->updateCursor();
}

}  // namespace

// Static, so one set serves all views. `execView` saves and restores it around a modal run.
TCommandSet TView::curCommandSet = initialCommands();
// Raised when a command really changes state; the functions here do not lower it again.
Boolean TView::commandSetChanged = False;

// ---- TView -------------------------------------------------------------------------

TView::TView(const TRect& bounds) { setBounds(bounds); }

// After `shutDown` or `TGroup::remove` the owner is already null, so nothing is unlinked twice.
// Clearing `TheTopView` keeps `TopView` from returning a deleted view.
TView::~TView() {
  if (owner) owner->remove(this);
  if (TheTopView == this) TheTopView = nullptr;
}

void TView::shutDown() {
  if (owner) owner->remove(this);
}

TRect TView::getBounds() const {
  return TRect(origin, origin + size);
}

TRect TView::getExtent() const { return TRect(0, 0, size.x, size.y); }

// The owner's clip is in the owner's coordinates, as are these bounds, so they can be intersected
// before the shift to local ones. A view 10 wide at x 5 in an owner 12 wide covers 5..15, is cut
// to 5..12 and ends as 0..7.
TRect TView::getClipRect() const {
  TRect clip = getBounds();
  if (owner) clip.intersect(owner->getClipRect());
  clip.move(-origin.x, -origin.y);
  return clip;
}

// Stores the rectangle as given, with no size limits and no redraw; `locate` and `changeBounds`
// add those.
void TView::setBounds(const TRect& bounds) {
  origin = bounds.a;
  size = bounds.b - bounds.a;
}

void TView::changeBounds(const TRect& bounds) {
  setBounds(bounds);
  // The whole owner is redrawn, because the cells the view has left must be repainted by the views
  // behind it.
  if (owner) owner->drawView();
}

void TView::sizeLimits(TPoint& min, TPoint& max) {
  min = TPoint{0, 0};
  max = owner ? owner->size : TPoint{maxViewWidth, maxViewWidth};
}

namespace {

// The lower limit wins when the two cross: (5, 16, 10) gives 16. `std::clamp` would be undefined
// for such limits, which a small owner can cause.
int withinLimits(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

// Keeps the top left corner and forces the size into `sizeLimits`. The corrected rectangle is
// written back to the caller, and an unchanged one causes no redraw.
void TView::locate(TRect& bounds) {
  TPoint min, max;
  sizeLimits(min, max);
  bounds.b.x = bounds.a.x + withinLimits(bounds.b.x - bounds.a.x, min.x, max.x);
  bounds.b.y = bounds.a.y + withinLimits(bounds.b.y - bounds.a.y, min.y, max.y);
  if (bounds != getBounds()) changeBounds(bounds);
}

void TView::calcBounds(TRect& bounds, TPoint delta) {
  bounds = getBounds();
  if (growMode & gfGrowLoX) bounds.a.x += delta.x;
  if (growMode & gfGrowHiX) bounds.b.x += delta.x;
  if (growMode & gfGrowLoY) bounds.a.y += delta.y;
  if (growMode & gfGrowHiY) bounds.b.y += delta.y;
  TPoint min, max;
  sizeLimits(min, max);
  bounds.b.x = bounds.a.x + withinLimits(bounds.b.x - bounds.a.x, min.x, max.x);
  bounds.b.y = bounds.a.y + withinLimits(bounds.b.y - bounds.a.y, min.y, max.y);
}

bool TView::mouseInView(TPoint mouse) const {
  TPoint p = makeLocal(mouse);
  return getExtent().contains(p);
}

bool TView::containsMouse(const TEvent& event) const {
  return (state & sfVisible) && mouseInView(event.mouse.where);
}

TPoint TView::makeGlobal(TPoint source) const {
  const TView* v = this;
  while (v) {
    source += v->origin;
    v = v->owner;
  }
  return source;
}

TPoint TView::makeLocal(TPoint source) const {
  const TView* v = this;
  while (v) {
    source -= v->origin;
    v = v->owner;
  }
  return source;
}

void TView::draw() {
  TDrawBuffer b;
  b.moveChar(0, ' ', getColor(1), size.x);
  writeLine(0, 0, size.x, size.y, b);
}

// True when this view and all its owners are visible and the chain ends at the running
// application. Views in a tree not yet attached to it therefore draw nothing.
bool TView::exposed() const {
  const TView* v = this;
  while (v) {
    if (!(v->state & sfVisible)) return false;
    if (!v->owner) return v == TProgram::application;
    v = v->owner;
  }
  return false;
}

void TView::drawView() {
  if (exposed()) draw();
}

TPalette& TView::getPalette() const {
  static TPalette empty("", 0);
  return empty;
}

// Translates a colour index through each palette from this view up to the root, where it becomes
// the final attribute. Entry 0 of a palette is its length, and a length of zero passes the index
// on unchanged. An index beyond the length, such as 3 in a palette of 2, or one that maps to 0,
// gives `errorAttr`.
uchar TView::mapColor(uchar color) {
  if (color == 0) return errorAttr;
  TView* cur = this;
  while (cur) {
    TPalette& p = cur->getPalette();
    if (p[0] != 0) {
      if (color > p[0]) return errorAttr;
      color = p[color];
      if (color == 0) return errorAttr;
    }
    cur = cur->owner;
  }
  return color;
}

// Maps two indexes at once: 0x0503 looks up 3 for the low byte and 5 for the high byte. A zero low
// byte yields `errorAttr`, while a zero high byte just stays zero.
ushort TView::getColor(ushort color) {
  ushort res = 0;
  uchar lo = color & 0xFF, hi = color >> 8;
  res = lo ? mapColor(lo) : errorAttr;
  if (hi) res |= static_cast<ushort>(mapColor(hi) << 8);
  return res;
}

namespace {

// The shadow is two columns on the right and one row below, shifted by two columns and one row. A
// 20 by 4 view at (10, 5) shades columns 30..31 in rows 6..9 and columns 12..31 in row 9.
bool inShadow(const TView* s, int x, int y) {
  int sx = s->origin.x, sy = s->origin.y, w = s->size.x, h = s->size.y;
  if (x >= sx + w && x < sx + w + 2 && y >= sy + 1 && y < sy + h + 1) return true;
  if (y == sy + h && x >= sx + 2 && x < sx + w + 2) return true;
  return false;
}

}  // namespace

// One cell of this view, at local (x, y): clipped to the view and every
// owner, skipped under a front view, darkened under a front view's shadow.
bool TView::screenCell(int& x, int& y, bool& shadow) const {
  shadow = false;
  // `x` and `y` are turned into screen coordinates in place, level by level, so after a false
  // return they may be only partly converted.
  if (x < 0 || y < 0 || x >= size.x || y >= size.y) return false;
  const TView* v = this;
  while (v->owner) {
    if (!(v->state & sfVisible)) return false;
    const TGroup* g = v->owner;
    x += v->origin.x;
    y += v->origin.y;
    if (x < 0 || y < 0 || x >= g->size.x || y >= g->size.y) return false;
    auto it = std::find(g->subviews.begin(), g->subviews.end(), v);
    if (it == g->subviews.end()) return false;
    // Later entries of `subviews` lie in front. The test is repeated at each level, so a view in
    // front of an owner also hides this one.
    for (++it; it != g->subviews.end(); ++it) {
      const TView* s = *it;
      if (!(s->state & sfVisible)) continue;
      if (s->getBounds().contains(TPoint{x, y})) return false;
      // The search goes on after a shadow is found, since a view further forward may still cover
      // the cell completely.
      if ((s->state & sfShadow) && inShadow(s, x, y)) shadow = true;
    }
    v = g;
  }
  if (v != TProgram::application || !(v->state & sfVisible)) return false;
  x += v->origin.x;
  y += v->origin.y;
  return x >= 0 && y >= 0 && x < pc::kScreenCols && y < pc::kScreenRows;
}

void TView::putCell(int x, int y, ushort cell) {
  bool shadow;
  if (!screenCell(x, y, shadow)) return;
  // Keeps the character and replaces the whole attribute: 0x1F41 becomes 0x0841.
  if (shadow) cell = static_cast<ushort>((cell & 0x00FF) | 0x0800);
  pc::videoMemory()[y * pc::kScreenCols + x] = cell;
}

// `buf` holds w * h cells, row after row, with no gap between rows.
void TView::writeBuf(int x, int y, int w, int h, const void* buf) {
  if (!exposed()) return;
  const ushort* cells = static_cast<const ushort*>(buf);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) putCell(x + i, y + j, cells[j * w + i]);
}

// `buf` holds a single row of w cells, repeated on each of the h lines. This is how `draw` fills a
// whole area from one buffer.
void TView::writeLine(int x, int y, int w, int h, const void* buf) {
  if (!exposed()) return;
  const ushort* cells = static_cast<const ushort*>(buf);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) putCell(x + i, y + j, cells[i]);
}

void TView::writeChar(int x, int y, char c, uchar color, int count) {
  TDrawBuffer b;
  b.moveChar(0, c, mapColor(color), count);
  writeLine(x, y, count, 1, b);
}

void TView::writeStr(int x, int y, const char* str, uchar color) {
  TDrawBuffer b;
  b.moveStr(0, str, mapColor(color));
  writeLine(x, y, std::min<int>(static_cast<int>(std::strlen(str)), maxViewWidth), 1, b);
}

void TView::setCursor(int x, int y) {
  cursor = TPoint{x, y};
  // Only the focused view's cursor matters on screen; for others the position is just kept until
  // they get the focus.
  if (state & sfFocused) resetCursor();
}
void TView::showCursor() { setState(sfCursorVis, True); }
void TView::hideCursor() { setState(sfCursorVis, False); }
void TView::normalCursor() { setState(sfCursorIns, False); }
void TView::blockCursor() { setState(sfCursorIns, True); }

void TView::setState(ushort aState, Boolean enable) {
  if (enable)
    state |= aState;
  else
    state &= static_cast<ushort>(~aState);
  // Without an owner only the bit changes: no redraw, no broadcast and no cursor update.
  if (!owner) return;
  // Compares the whole value, so these reactions run only when a single flag is passed. A
  // combination such as `sfVisible | sfFocused` changes both bits but falls to the default.
  switch (aState) {
    case sfVisible:
      // Showing or hiding a selectable view changes which views can be current, so the owner
      // chooses again before it redraws.
      if (options & ofSelectable) owner->resetCurrent();
      owner->drawView();
      break;
    case sfShadow:
      owner->drawView();
      break;
    case sfFocused:
      message(owner, evBroadcast, enable ? cmReceivedFocus : cmReleasedFocus, this);
      break;
    default:
      break;
  }
  if (aState & (sfVisible | sfCursorVis | sfFocused)) resetCursor();
}

void TView::show() {
  if (!(state & sfVisible)) setState(sfVisible, True);
}

void TView::hide() {
  if (state & sfVisible) setState(sfVisible, False);
}

void TView::select() {
  if (!(options & ofSelectable)) return;
  if (options & ofTopSelect)
    makeFirst();
  else if (owner)
    owner->setCurrent(this, normalSelect);
}

// Works from the outside in: owners are focused first, up to one that is already selected or
// modal, and then this view is selected in its owner.
Boolean TView::focus() {
  if (!(state & (sfSelected | sfModal))) {
    if (owner && !owner->focus()) return False;
    select();
  }
  return True;
}

// The end of `subviews` is the front, so the view is moved there. A view already in front skips
// the redraw but can still become current.
void TView::makeFirst() {
  if (!owner) return;
  auto& v = owner->subviews;
  auto it = std::find(v.begin(), v.end(), this);
  if (it != v.end() && it + 1 != v.end()) {
    v.erase(it);
    v.push_back(this);
    owner->drawView();
  }
  if (options & ofSelectable) owner->setCurrent(this, normalSelect);
}

// Gives the sibling just in front of this one, or null at the front; it does not wrap round.
TView* TView::nextView() const {
  if (!owner) return nullptr;
  auto& v = owner->subviews;
  auto it = std::find(v.begin(), v.end(), this);
  if (it == v.end() || it + 1 == v.end()) return nullptr;
  return *(it + 1);
}

TView* TView::prevView() const {
  if (!owner) return nullptr;
  auto& v = owner->subviews;
  auto it = std::find(v.begin(), v.end(), this);
  if (it == v.end() || it == v.begin()) return nullptr;
  return *(it - 1);
}

// The view run by `execView` takes precedence; otherwise this is the nearest modal view from here
// upwards, or null.
TView* TView::TopView() {
  if (TheTopView) return TheTopView;
  TView* p = this;
  while (p && !(p->state & sfModal)) p = p->owner;
  return p;
}

void TView::handleEvent(TEvent& event) {
  if (event.what == evMouseDown) {
    if (!(state & (sfSelected | sfDisabled)) && (options & ofSelectable)) {
      select();
      // The click that selects a view is used up by that, unless `ofFirstClick` lets the view act
      // on it too.
      if (!(options & ofFirstClick)) clearEvent(event);
    }
  }
}

void TView::getEvent(TEvent& event) {
  if (owner)
    owner->getEvent(event);
  else
    event.what = evNothing;
}

void TView::putEvent(TEvent& event) {
  if (owner) owner->putEvent(event);
}

// Marks the event as handled. `message` returns the stored `this`, which tells the sender which
// view took it.
void TView::clearEvent(TEvent& event) {
  event.what = evNothing;
  event.message.infoPtr = this;
}

// Takes an event to see whether there is one, then puts it back so that the next reader still gets
// it.
Boolean TView::eventAvail() {
  TEvent event;
  getEvent(event);
  if (event.what != evNothing) putEvent(event);
  return event.what != evNothing;
}

// Waits for an event in `mask`, a button release or a key, and drops whatever else arrives. True
// means the tracking goes on. The view needs an owner chain that delivers events, as `evNothing`
// keeps the loop running. After a key, `event.what` remains `evKeyDown`, which `dragWindow`
// checks.
Boolean TView::mouseEvent(TEvent& event, ushort mask) {
  do {
    getEvent(event);
  } while (!(event.what & (mask | evMouseUp | evKeyDown)));
  if (event.what == evKeyDown) {
    // A key ends the tracking; it is kept for whoever reads next.
    putEvent(event);
    return False;
  }
  return event.what != evMouseUp;
}

void TView::keyEvent(TEvent& event) {
  do {
    getEvent(event);
  } while (event.what != evKeyDown);
}

// A plain view has no event loop, so running it modally ends at once with `cmCancel`.
ushort TView::execute() { return cmCancel; }

void TView::endModal(ushort command) {
  TView* top = TopView();
  // Comparing with `this` stops endless recursion when the request has already reached the top
  // view.
  if (top && top != this) top->endModal(command);
}

Boolean TView::valid(ushort) { return True; }

ushort TView::getHelpCtx() {
  if (state & sfDragging) return hcDragging;
  return helpCtx;
}

ushort TView::dataSize() { return 0; }
void TView::getData(void*) {}
void TView::setData(void*) {}

Boolean TView::commandEnabled(ushort command) {
  return command > 255 || curCommandSet.has(command);
}

void TView::enableCommand(ushort command) {
  if (!curCommandSet.has(command)) commandSetChanged = True;
  curCommandSet.enableCmd(command);
}

void TView::disableCommand(ushort command) {
  // `has` is true for commands above 255, which cannot be disabled, so the range test keeps them
  // from raising the flag.
  if (curCommandSet.has(command) && command <= 255) commandSetChanged = True;
  curCommandSet.disableCmd(command);
}

void TView::enableCommands(const TCommandSet& commands) {
  for (int i = 0; i < 256; ++i)
    if (commands.has(i)) enableCommand(static_cast<ushort>(i));
}

void TView::disableCommands(const TCommandSet& commands) {
  for (int i = 0; i < 256; ++i)
    if (commands.has(i)) disableCommand(static_cast<ushort>(i));
}

void TView::getCommands(TCommandSet& commands) { commands = curCommandSet; }

void TView::setCommands(const TCommandSet& commands) {
  if (commands != curCommandSet) commandSetChanged = True;
  curCommandSet = commands;
}

// Calls the receiver directly, past the event queue and the receiver's `eventMask`. The result is
// the `infoPtr` left by the handler that cleared the event, or null if nobody did or there is no
// receiver.
void* message(TView* receiver, ushort what, ushort command, void* infoPtr) {
  if (!receiver) return nullptr;
  TEvent event;
  event.what = what;
  event.message.command = command;
  event.message.infoPtr = infoPtr;
  receiver->handleEvent(event);
  if (event.what == evNothing) return event.message.infoPtr;
  return nullptr;
}

// ---- TGroup -------------------------------------------------------------------------

TGroup::TGroup(const TRect& bounds) : TView(bounds) {
  options |= ofSelectable | ofBuffered;
  // The group accepts every kind of event so that it can pass them on; `doHandleEvent` then
  // applies each child's own mask.
  eventMask = 0xFFFF;
}

TGroup::~TGroup() {
  if (owner) owner->remove(this);
  while (!subviews.empty()) {
    TView* p = subviews.back();
    // Unlinking first sets the child's owner to null, so its destructor does not call back into
    // this list.
    remove(p);
    delete p;
  }
}

// Unlike the destructor, this uses `destroy`, so each child's own `shutDown` runs before it is
// deleted.
void TGroup::shutDown() {
  while (!subviews.empty()) {
    TView* p = subviews.back();
    remove(p);
    TObject::destroy(p);
  }
  current = nullptr;
  TView::shutDown();
}

void TGroup::insert(TView* p) {
  // A view has at most one owner: null or a view that is already inserted is ignored. From here on
  // the group deletes the view, unless it is removed first.
  if (!p || p->owner) return;
  if (p->options & ofCenterX) p->origin.x = (size.x - p->size.x) / 2;
  if (p->options & ofCenterY) p->origin.y = (size.y - p->size.y) / 2;
  p->owner = this;
  subviews.push_back(p);
  if ((p->state & sfVisible) && (p->options & ofSelectable)) resetCurrent();
  drawView();
}

// Only unlinks the view; the caller owns it afterwards.
void TGroup::remove(TView* p) {
  auto it = std::find(subviews.begin(), subviews.end(), p);
  if (it == subviews.end()) return;
  if (current == p && (p->state & sfVisible) && (p->options & ofSelectable)) {
    // Hand the focus on, as hiding the view would.
    p->state &= static_cast<ushort>(~sfVisible);
    resetCurrent();
    p->state |= sfVisible;
  }
  // Looked up again, because `resetCurrent` runs focus and selection handlers that may have
  // changed the list and left the iterator stale.
  it = std::find(subviews.begin(), subviews.end(), p);
  subviews.erase(it);
  // The view can still be current here if it was hidden or not selectable, since the block above
  // was then skipped.
  if (current == p) current = nullptr;
  p->owner = nullptr;
  drawView();
  resetCursor();
}

// Runs `p` until it returns a command, then restores the options, top view, current view and
// command set, so that calls can nest. A view with no owner is inserted just for the run and still
// belongs to the caller afterwards.
ushort TGroup::execView(TView* p) {
  if (!p) return cmCancel;
  ushort saveOptions = p->options;
  TGroup* saveOwner = p->owner;
  TView* saveTopView = TheTopView;
  TView* saveCurrent = current;
  TCommandSet saveCommands;
  getCommands(saveCommands);
  TheTopView = p;
  // Without this flag `insert` does not choose a new current view; `setCurrent` below does it with
  // the mode needed here.
  p->options &= static_cast<ushort>(~ofSelectable);
  p->setState(sfModal, True);
  if (!saveOwner) insert(p);
  // `enterSelect` leaves the previous view marked as selected, and `leaveSelect` below relies on
  // that: it does not set the mark again.
  setCurrent(p, enterSelect);
  ushort retval = p->execute();
  setCurrent(saveCurrent, leaveSelect);
  if (!saveOwner) remove(p);
  p->setState(sfModal, False);
  p->options = saveOptions;
  TheTopView = saveTopView;
  // Undoes command changes made during the run, including those `TWindow::setState` makes when a
  // modal window is selected and deselected.
  setCommands(saveCommands);
  return retval;
}

// Handles events until `endModal` sets a nonzero `endState`. If `valid` then refuses that command,
// the state goes back to 0 and the loop continues. Events nobody handled go to `eventError`.
ushort TGroup::execute() {
  do {
    endState = 0;
    do {
      TEvent e;
      getEvent(e);
      handleEvent(e);
      if (e.what != evNothing) eventError(e);
    } while (endState == 0);
  } while (!valid(endState));
  return endState;
}

// Only a modal group stores the command; any other passes it to the top view. Zero means still
// running, so it cannot end the loop.
void TGroup::endModal(ushort command) {
  if (state & sfModal)
    endState = command;
  else
    TView::endModal(command);
}

Boolean TGroup::valid(ushort command) {
  for (TView* p : subviews)
    if (!p->valid(command)) return False;
  return True;
}

void TGroup::eventError(TEvent& event) {
  if (owner) owner->eventError(event);
}

// Searches in a circle for the next visible, enabled and selectable view. `forwards` steps down
// the list, towards the back: from index 0 of 4 it goes to (0 - 1 + 4) % 4 = 3. It returns
// straight after `select`, which may reorder the list and make the index meaningless.
void TGroup::selectNext(Boolean forwards) {
  if (!current || subviews.empty()) return;
  int n = static_cast<int>(subviews.size());
  auto it = std::find(subviews.begin(), subviews.end(), current);
  if (it == subviews.end()) return;
  int start = static_cast<int>(it - subviews.begin());
  int i = start;
  do {
    i = forwards ? (i - 1 + n) % n : (i + 1) % n;
    TView* p = subviews[i];
    if ((p->state & (sfVisible | sfDisabled)) == sfVisible && (p->options & ofSelectable)) {
      p->select();
      return;
    }
  } while (i != start);
}

// Only the current child of a focused group gets the focus, so it stays on one path down the tree.
void TGroup::focusView(TView* p, Boolean enable) {
  if ((state & sfFocused) && p) p->setState(sfFocused, enable);
}

// The old view is released before the new one is set up, so a window losing selection disables its
// commands before the next enables its own. `current` changes last, so handlers called on the way
// still see the old one. Null is allowed and leaves nothing current.
void TGroup::setCurrent(TView* p, selectMode mode) {
  if (current == p) return;
  focusView(current, False);
  if (mode != enterSelect && current) current->setState(sfSelected, False);
  if (mode != leaveSelect && p) p->setState(sfSelected, True);
  focusView(p, True);
  current = p;
}

// Tries the rearmost view first, then the others from front to back: indexes 0, 2, 1 in a list of
// three. With one view the loop does not run, so the unsigned index cannot wrap.
TView* TGroup::firstMatch(ushort aState, ushort aOptions) {
  if (subviews.empty()) return nullptr;
  auto matches = [&](TView* p) {
    return (p->state & aState) == aState && (p->options & aOptions) == aOptions;
  };
  if (matches(subviews.front())) return subviews.front();
  for (size_t i = subviews.size() - 1; i >= 1; --i)
    if (matches(subviews[i])) return subviews[i];
  return nullptr;
}

void TGroup::resetCurrent() { setCurrent(firstMatch(sfVisible, ofSelectable), normalSelect); }

void TGroup::redraw() { drawView(); }

void TGroup::draw() {
  // A copy: a view may change the list while it draws (it should not).
  std::vector<TView*> views = subviews;
  // `draw` is called directly because visibility further up was checked in `drawView`, and is
  // checked again for each cell.
  for (TView* p : views)
    if (p->state & sfVisible) p->draw();
}

void TGroup::doHandleEvent(TView* p, TEvent& event) {
  if (!p) return;
  // A disabled view misses positional and focused events but still receives the other kinds.
  if ((p->state & sfDisabled) && (event.what & (positionalEvents | focusedEvents))) return;
  switch (phase) {
    case phPreProcess:
      if (!(p->options & ofPreProcess)) return;
      break;
    case phPostProcess:
      if (!(p->options & ofPostProcess)) return;
      break;
    default:
      break;
  }
  if (event.what & p->eventMask) p->handleEvent(event);
}

// Focused events go to the pre-processing views, then to the current view, then to the
// post-processing views. Positional events go to one view under the mouse, and the rest go to all
// children. Each pass ends as soon as the event is cleared.
void TGroup::handleEvent(TEvent& event) {
  TView::handleEvent(event);
  if (event.what == evNothing) return;
  if (event.what & focusedEvents) {
    std::vector<TView*> views(subviews.rbegin(), subviews.rend());
    phase = phPreProcess;
    for (TView* p : views) {
      if (event.what == evNothing) break;
      // The loop runs over a copy, and a handler may have removed or deleted a view in it.
      // Comparing the pointer with the live list avoids calling such a view.
      if (std::find(subviews.begin(), subviews.end(), p) != subviews.end()) doHandleEvent(p, event);
    }
    phase = phFocused;
    if (event.what != evNothing) doHandleEvent(current, event);
    phase = phPostProcess;
    // Copied again, since the earlier handlers may have inserted or reordered views.
    views.assign(subviews.rbegin(), subviews.rend());
    for (TView* p : views) {
      if (event.what == evNothing) break;
      if (std::find(subviews.begin(), subviews.end(), p) != subviews.end()) doHandleEvent(p, event);
    }
    phase = phFocused;
  } else {
    phase = phFocused;
    if (event.what & positionalEvents) {
      // Searches from the front, so the topmost view under the mouse gets the event, and a
      // disabled one still blocks those behind it. Stopping right after the call also means the
      // iterator is not used once a handler has changed the list.
      for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if ((*it)->containsMouse(event)) {
          doHandleEvent(*it, event);
          break;
        }
      }
    } else {
      std::vector<TView*> views(subviews.rbegin(), subviews.rend());
      for (TView* p : views) {
        if (event.what == evNothing) break;
        if (std::find(subviews.begin(), subviews.end(), p) != subviews.end()) doHandleEvent(p, event);
      }
    }
  }
}

void TGroup::setState(ushort aState, Boolean enable) {
  TView::setState(aState, enable);
  // Active and dragging apply to every child, while focus below goes to the current one alone.
  if (aState & (sfActive | sfDragging)) {
    std::vector<TView*> views = subviews;
    for (TView* p : views) p->setState(aState & (sfActive | sfDragging), enable);
  }
  if ((aState & sfFocused) && current) current->setState(sfFocused, enable);
}

// The current child's context comes first, down to the innermost view; the group's own is the
// fallback.
ushort TGroup::getHelpCtx() {
  ushort h = hcNoContext;
  if (current) h = current->getHelpCtx();
  if (h == hcNoContext) h = TView::getHelpCtx();
  return h;
}

ushort TGroup::dataSize() {
  ushort n = 0;
  for (TView* p : subviews) n = static_cast<ushort>(n + p->dataSize());
  return n;
}

// Fields are packed in `subviews` order without padding: after a 2-byte field the next starts at
// offset 2. `setData` reads the same layout, so each view must write exactly `dataSize` bytes and
// the order must not change between the two calls.
void TGroup::getData(void* rec) {
  char* out = static_cast<char*>(rec);
  for (TView* p : subviews) {
    p->getData(out);
    out += p->dataSize();
  }
}

void TGroup::setData(void* rec) {
  char* in = static_cast<char*>(rec);
  for (TView* p : subviews) {
    p->setData(in);
    in += p->dataSize();
  }
}

void TGroup::changeBounds(const TRect& bounds) {
  // Taken before `setBounds`, which overwrites the old size. A pure move has a zero delta and
  // leaves the children's local positions alone.
  const TPoint delta = (bounds.b - bounds.a) - size;
  if (delta == TPoint{0, 0}) {
    TView::changeBounds(bounds);
    return;
  }
  // The new size must be in place before the loop, because `calcBounds` limits each child by its
  // owner's size.
  setBounds(bounds);
  std::vector<TView*> views = subviews;
  for (TView* p : views) {
    TRect r;
    p->calcBounds(r, delta);
    p->changeBounds(r);
  }
  if (owner)
    owner->drawView();
  else
    drawView();
}

// ---- TFrame -----------------------------------------------------------------------------

TFrame::TFrame(const TRect& bounds) : TView(bounds) {
  growMode = gfGrowHiX | gfGrowHiY;
  eventMask |= evBroadcast;
}

TPalette& TFrame::getPalette() const {
  static TPalette p("\x01\x01\x02\x02\x03", 5);
  return p;
}

// `draw` picks colours and border style from these two flags, so a change in either needs a
// repaint.
void TFrame::setState(ushort aState, Boolean enable) {
  TView::setState(aState, enable);
  if (aState & (sfActive | sfDragging)) drawView();
}

void TFrame::draw() {
  // Null when the frame sits in something other than a window; it then draws a plain border with
  // no title, number or icons.
  TWindow* w = dynamic_cast<TWindow*>(owner);
  bool active = (state & sfActive) != 0;
  ushort cFrame, cTitle;
  if (state & sfDragging) {
    cFrame = getColor(0x0505);
    cTitle = getColor(0x0005);
  } else if (active) {
    cFrame = getColor(0x0503);
    cTitle = getColor(0x0004);
  } else {
    cFrame = getColor(0x0101);
    cTitle = getColor(0x0002);
  }
  // The double border and the icons appear only on an active window that is not being dragged.
  bool dbl = active && !(state & sfDragging);
  const uchar tl = dbl ? 0xC9 : 0xDA, tr = dbl ? 0xBB : 0xBF, hz = dbl ? 0xCD : 0xC4,
              vt = dbl ? 0xBA : 0xB3, bl = dbl ? 0xC8 : 0xC0, br = dbl ? 0xBC : 0xD9;
  int width = size.x;
  uchar fa = cFrame & 0xFF;
  TDrawBuffer b;
  // top row
  b.moveChar(0, static_cast<char>(hz), fa, width);
  b.putChar(0, static_cast<char>(tl));
  b.putChar(width - 1, static_cast<char>(tr));
  if (w) {
    const char* title = w->getTitle(static_cast<short>(width - 10));
    if (title && *title) {
      // Ten columns are kept free for corners and icons. At width 40 a 12-character title starts
      // at (40 - 12) / 2 = 14, with blanks at 13 and 26.
      int l = std::max(0, std::min(static_cast<int>(std::strlen(title)), width - 10));
      int i = (width - l) / 2;
      b.moveChar(i - 1, ' ', cTitle & 0xFF, 1);
      b.moveBuf(i, title, cTitle & 0xFF, l);
      b.moveChar(i + l, ' ', cTitle & 0xFF, 1);
    }
    if (w->number != wnNoNumber && w->number < 10) {
      // The digit moves left to make room for the zoom icon: column 33 instead of 37 at width 40.
      // Numbers of 10 and above are not shown.
      int at = (w->flags & wfZoom) ? width - 7 : width - 3;
      b.putChar(at, static_cast<char>('0' + w->number));
    }
    if (dbl) {
      // The close icon fills columns 2..4 and the zoom icon width - 5..width - 3; `handleEvent`
      // tests the same columns, so change both together.
      if (w->flags & wfClose) b.moveCStr(2, "[~\xFE~]", cFrame);
      if (w->flags & wfZoom) b.moveCStr(width - 5, w->zoomed() ? "[~\x12~]" : "[~\x18~]", cFrame);
    }
  }
  writeLine(0, 0, width, 1, b);
  // sides and interior
  b.moveChar(0, ' ', fa, width);
  b.putChar(0, static_cast<char>(vt));
  b.putChar(width - 1, static_cast<char>(vt));
  // Also blanks the interior. `TWindow` inserts its frame first, so the window's other views lie
  // in front of it.
  if (size.y > 2) writeLine(0, 1, width, size.y - 2, b);
  // bottom row
  b.moveChar(0, static_cast<char>(hz), fa, width);
  b.putChar(0, static_cast<char>(bl));
  b.putChar(width - 1, static_cast<char>(br));
  if (w && dbl && (w->flags & wfGrow)) b.moveCStr(width - 2, "~\xC4\xD9~", cFrame);
  if (size.y > 1) writeLine(0, size.y - 1, width, 1, b);
}

void TFrame::handleEvent(TEvent& event) {
  TView::handleEvent(event);
  if (event.what != evMouseDown) return;
  TWindow* w = dynamic_cast<TWindow*>(owner);
  if (!w) return;
  const TPoint p = makeLocal(event.mouse.where);
  const bool active = (state & sfActive) != 0;
  // Posts the command instead of acting on it here, because closing deletes the window and this
  // frame while this method is still running. `infoPtr` names the window, so that others ignore
  // the command.
  auto command = [&](ushort cmd) {
    event.what = evCommand;
    event.message.command = cmd;
    event.message.infoPtr = owner;
    putEvent(event);
    clearEvent(event);
  };
  if (p.y == 0) {
    if (!active) return;
    // The order matters: the close icon is tested before the double click, and a press elsewhere
    // on the title row starts a move.
    if ((w->flags & wfClose) && p.x >= 2 && p.x <= 4)
      command(cmClose);
    else if ((w->flags & wfZoom) &&
             (event.mouse.doubleClick || (p.x >= size.x - 5 && p.x <= size.x - 3)))
      command(cmZoom);
    else if ((w->flags & wfMove) && w->owner)
      dragWindow(w, event, false);
  } else if (active && (w->flags & wfGrow) && w->owner && p.x >= size.x - 2 &&
             p.y >= size.y - 1) {
    dragWindow(w, event, true);
  }
}

// Follows the mouse until its button is let go: the title row moves the
// window inside its limits, the corner sizes it within its size limits.
void TFrame::dragWindow(TWindow* w, TEvent& event, bool grow) {
  const TPoint start = event.mouse.where;
  const TRect from = w->getBounds();
  const TRect lim = w->limits();
  TPoint min, max;
  w->sizeLimits(min, max);
  w->setState(sfDragging, True);
  while (mouseEvent(event, evMouseMove | evMouseAuto)) {
    // Measured from the starting point rather than the last step, so the window lines up with the
    // mouse again after being held at a limit.
    const TPoint d = event.mouse.where - start;
    TRect r = from;
    if (grow) {
      // The right edge also stays inside the limits. A window 30 wide at x 10 in an 80-column
      // area, dragged 60 to the right, asks for 90 and gets 80 - 10 = 70.
      r.b.x = from.a.x + withinLimits(from.b.x - from.a.x + d.x, min.x,
                                      std::min(max.x, lim.b.x - from.a.x));
      r.b.y = from.a.y + withinLimits(from.b.y - from.a.y + d.y, min.y,
                                      std::min(max.y, lim.b.y - from.a.y));
    } else {
      // The position is limited first and then turned back into an offset for `move`. A window
      // larger than the area sticks to its top left corner.
      r.move(withinLimits(from.a.x + d.x, lim.a.x, lim.b.x - w->size.x) - from.a.x,
             withinLimits(from.a.y + d.y, lim.a.y, lim.b.y - w->size.y) - from.a.y);
    }
    if (r == w->getBounds()) continue;
    if (grow)
      w->locate(r);
    else
      w->changeBounds(r);  // a move keeps the size, whatever it is
  }
  w->setState(sfDragging, False);
  // A key that ended the drag stays pending for whoever reads next.
  if (event.what != evKeyDown)
    clearEvent(event);
  else
    event.what = evNothing;
}

// ---- TScrollBar -------------------------------------------------------------------------

TScrollBar::TScrollBar(const TRect& bounds) : TView(bounds) {
  // It receives no events through its group and just shows the values given to `setParams`.
  eventMask = 0;
}

TPalette& TScrollBar::getPalette() const {
  static TPalette p("\x04\x05\x05", 3);
  return p;
}

void TScrollBar::setParams(int aValue, int aMin, int aMax, int aPgStep, int aArStep) {
  // `std::clamp` requires a lower bound that is not above the upper one, so a reversed range is
  // collapsed to `aMin` first.
  if (aMax < aMin) aMax = aMin;
  aValue = std::clamp(aValue, aMin, aMax);
  bool changed = aValue != value || aMin != minVal || aMax != maxVal;
  value = aValue;
  minVal = aMin;
  maxVal = aMax;
  pgStep = aPgStep;
  arStep = aArStep;
  if (changed) drawView();
}

void TScrollBar::draw() {
  bool vertical = size.x == 1;
  int n = vertical ? size.y : size.x;
  if (n < 2) return;
  uchar cPage = getColor(1) & 0xFF, cArrow = getColor(2) & 0xFF, cInd = getColor(3) & 0xFF;
  TDrawBuffer b;
  b.moveChar(0, static_cast<char>(vertical ? 0x1E : 0x11), cArrow, 1);
  // An empty range has no position to show, and this branch also avoids dividing by zero below.
  if (maxVal == minVal) {
    b.moveChar(1, static_cast<char>(0xB2), cPage, n - 2);
  } else {
    b.moveChar(1, static_cast<char>(0xB1), cPage, n - 2);
    if (n >= 3) {
      // Rounds to the nearest of the n - 2 cells between the arrows. With n = 13 and a range of
      // 0..100, value 50 gives (500 + 50) / 100 + 1 = 6, while 0 and 100 land on cells 1 and 11.
      int pos = ((value - minVal) * (n - 3) + (maxVal - minVal) / 2) / (maxVal - minVal) + 1;
      b.moveChar(pos, static_cast<char>(0xFE), cInd, 1);
    }
  }
  b.moveChar(n - 1, static_cast<char>(vertical ? 0x1F : 0x10), cArrow, 1);
  // The bar is composed as a row in either case; a vertical one is written out one cell per line.
  if (vertical)
    for (int i = 0; i < n; ++i) writeBuf(0, i, 1, 1, &b.data[i]);
  else
    writeLine(0, 0, n, 1, b);
}

// ---- TWindow -------------------------------------------------------------------------------

TWindow::TWindow(const TRect& bounds, const char* aTitle, short aNumber)
    : TGroup(bounds), zoomRect(getBounds()), number(aNumber),
      title(aTitle && *aTitle ? newStr(aTitle) : nullptr) {
  state |= sfShadow;
  options |= ofSelectable | ofTopSelect;
  // Inserted first, so it lies behind everything else in the window. The group deletes it as a
  // child, and `frame` is just a second pointer to it.
  frame = new TFrame(getExtent());
  insert(frame);
}

TWindow::~TWindow() { delete[] title; }

void TWindow::shutDown() {
  // `TGroup::shutDown` deletes the frame, so the pointer is dropped beforehand.
  frame = nullptr;
  TGroup::shutDown();
}

TRect TWindow::limits() { return owner ? owner->getExtent() : getBounds(); }

void TWindow::sizeLimits(TPoint& min, TPoint& max) {
  const TRect lim = limits();
  min = minWinSize;
  max = lim.b - lim.a;
}

// Compares size alone, so a window sized by hand to fill the whole area counts as zoomed too.
bool TWindow::zoomed() {
  TPoint min, max;
  sizeLimits(min, max);
  return size == max;
}

void TWindow::zoom() {
  if (!zoomed()) {
    // Remembers where to return to. Until the first zoom this holds the bounds the window was
    // created with.
    zoomRect = getBounds();
    TRect r = limits();
    locate(r);
  } else {
    TRect r = zoomRect;
    locate(r);
  }
}

TPalette& TWindow::getPalette() const {
  static TPalette blue("\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F", 8);
  static TPalette cyan("\x10\x11\x12\x13\x14\x15\x16\x17", 8);
  static TPalette gray("\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F", 8);
  // Any other palette value falls through to the first table.
  if (palette == wpCyanWindow) return cyan;
  if (palette == wpGrayWindow) return gray;
  return blue;
}

const char* TWindow::getTitle(short) { return title; }

// Any child can refuse through `valid`. Otherwise the window deletes itself, so it must come from
// `new` and must not be touched after this call.
void TWindow::close() {
  if (valid(cmClose)) TObject::destroy(this);
}

void TWindow::setState(ushort aState, Boolean enable) {
  TGroup::setState(aState, enable);
  if (aState & sfSelected) {
    // Selection also drives the active flag. The nested call carries no `sfSelected`, so it does
    // not come back into this block.
    setState(sfActive, enable);
    TCommandSet windowCommands;
    windowCommands.enableCmd(cmNext);
    windowCommands.enableCmd(cmPrev);
    if (flags & wfGrow) windowCommands.enableCmd(cmResize);
    if (flags & wfClose) windowCommands.enableCmd(cmClose);
    if (flags & wfZoom) windowCommands.enableCmd(cmZoom);
    if (enable)
      enableCommands(windowCommands);
    else
      disableCommands(windowCommands);
  }
}

void TWindow::handleEvent(TEvent& event) {
  TGroup::handleEvent(event);
  if (event.what == evCommand) {
    // A command without a sender is meant for whichever window gets it first; one posted by a
    // frame names its own window.
    const bool mine = event.message.infoPtr == nullptr || event.message.infoPtr == this;
    if (event.message.command == cmZoom && (flags & wfZoom) && mine) {
      zoom();
      clearEvent(event);
      return;
    }
    if (event.message.command == cmClose && (flags & wfClose) && mine) {
      // A modal window is still in use by `execView` and must not delete itself, so closing it is
      // turned into `cmCancel`.
      if (!(state & sfModal)) {
        // Must come before `close`, which deletes this object; that is also why the method returns
        // at once.
        clearEvent(event);
        close();
        return;
      }
      event.what = evCommand;
      event.message.command = cmCancel;
      event.message.infoPtr = nullptr;
      putEvent(event);
      clearEvent(event);
    }
  } else if (event.what == evKeyDown) {
    if (event.keyDown.keyCode == kbTab) {
      // Tab steps up the list, which is the order of insertion, and wraps round at the end. Keys
      // that a child has already handled do not get here.
      selectNext(False);
      clearEvent(event);
    } else if (event.keyDown.keyCode == kbShiftTab) {
      selectNext(True);
      clearEvent(event);
    }
  }
}

// Places the bar over the frame's border and clear of the corners: in a window 20 high a vertical
// bar covers rows 1..18. The window owns it, so the caller must not delete it.
TScrollBar* TWindow::standardScrollBar(ushort aOptions) {
  TRect r = getExtent();
  if (aOptions & sbVertical)
    r = TRect(r.b.x - 1, r.a.y + 1, r.b.x, r.b.y - 1);
  else
    r = TRect(r.a.x + 2, r.b.y - 1, r.b.x - 2, r.b.y);
  TScrollBar* s = new TScrollBar(r);
  // It stays on the frame's right or bottom edge as the window is sized.
  s->growMode = (aOptions & sbVertical) ? gfGrowLoX | gfGrowHiX | gfGrowHiY
                                        : gfGrowLoY | gfGrowHiX | gfGrowHiY;
  insert(s);
  return s;
}

// ---- TBackground, TDeskTop ----------------------------------------------------------------

TBackground::TBackground(const TRect& bounds, char aPattern) : TView(bounds), pattern(aPattern) {}

TPalette& TBackground::getPalette() const {
  static TPalette p("\x01", 1);
  return p;
}

void TBackground::draw() {
  TDrawBuffer b;
  b.moveChar(0, pattern, getColor(1), size.x);
  writeLine(0, 0, size.x, size.y, b);
}

const char TDeskTop::defaultBkgrnd = static_cast<char>(0xB0);

TDeskTop::TDeskTop(const TRect& bounds) : TGroup(bounds) {
  // Called from a constructor, so an override in a derived class is not reached. The background
  // goes in first to lie behind every window, and null means none.
  background = initBackground(getExtent());
  if (background) insert(background);
}

TBackground* TDeskTop::initBackground(TRect r) { return new TBackground(r, defaultBkgrnd); }

void TDeskTop::handleEvent(TEvent& event) {
  TGroup::handleEvent(event);
  if (event.what == evCommand) {
    if (event.message.command == cmNext) {
      // From the front window the search wraps to the back, passes over views that cannot be
      // selected and picks the rearmost window. If that has `ofTopSelect` it comes to the front,
      // so repeated use goes through all of them.
      selectNext(False);
      clearEvent(event);
    } else if (event.message.command == cmPrev) {
      selectNext(True);
      clearEvent(event);
    }
  }
}
