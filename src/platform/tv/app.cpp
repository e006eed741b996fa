/*
 * Runs the root view group of a text-mode program and feeds it events. Construction builds and
 * inserts the desktop, status line and menu bar, and keeps pointers to them in statics that other
 * code tests for null. run() draws the tree and enters the modal loop, which draws its events from
 * getEvent(): the pending slot first, then input already waiting, then idle() and a timed wait. A
 * cmQuit command that comes back from the views ends that loop.
 */
#include "platform/tv/app.h"

#include "platform/pc/input.h"
#include "platform/pc/video.h"

TProgram* TProgram::application = nullptr;
TStatusLine* TProgram::statusLine = nullptr;
TMenuBar* TProgram::menuBar = nullptr;
TDeskTop* TProgram::deskTop = nullptr;
int TProgram::appPalette = apColor;
int TProgram::idleWaitMs = 100;
// Queue of a single event; evNothing means it is empty.
TEvent TProgram::pending = {};
uchar TProgram::mouseButtons = 0;
TPoint TProgram::lastMouse = {0, 0};

// TProgInit is a virtual base, so these factories count only when TProgram is the complete object.
// A derived class must name its own, as TApplication does.
TProgram::TProgram()
    : TProgInit(&TProgram::initStatusLine, &TProgram::initMenuBar, &TProgram::initDeskTop),
      TGroup(TRect(0, 0, pc::kScreenCols, pc::kScreenRows)) {
  application = this;
  pending.what = evNothing;
  mouseButtons = 0;
  initScreen();
  state = sfVisible | sfSelected | sfFocused | sfModal | sfExposed;
  options = 0;
  // Each factory gets the full screen rectangle and cuts its own strip from it. One that returns
  // null leaves its pointer null and nothing is inserted.
  if (createDeskTop && (deskTop = createDeskTop(getExtent())) != nullptr) insert(deskTop);
  if (createStatusLine && (statusLine = createStatusLine(getExtent())) != nullptr) insert(statusLine);
  if (createMenuBar && (menuBar = createMenuBar(getExtent())) != nullptr) insert(menuBar);
}

TProgram::~TProgram() {
  // Nothing is drawn while the views go.
  application = nullptr;
  statusLine = nullptr;
  menuBar = nullptr;
  deskTop = nullptr;
  pending.what = evNothing;
}

void TProgram::shutDown() {
  statusLine = nullptr;
  menuBar = nullptr;
  deskTop = nullptr;
  TGroup::shutDown();
}

void TProgram::initScreen() { appPalette = apColor; }

TPalette& TProgram::getPalette() const {
  // The length is passed explicitly because the string has zero bytes in it.
  static TPalette color(
      "\x71\x70\x78\x74\x20\x28\x24\x17\x1F\x1A\x31\x31\x1E\x71\x00"
      "\x37\x3F\x3A\x13\x13\x3E\x21\x00\x70\x7F\x7A\x13\x13\x70\x7F\x00"
      "\x70\x7F\x7A\x13\x13\x70\x70\x7F\x7E\x20\x2B\x2F\x78\x2E\x70\x30"
      "\x3F\x3E\x1F\x2F\x1A\x20\x72\x31\x31\x30\x2F\x3E\x31\x13\x00\x00",
      63);
  return color;
}

TStatusLine* TProgram::initStatusLine(TRect r) {
  r.a.y = r.b.y - 1;
  // Items with null text show nothing but still bind their key to a command.
  return new TStatusLine(r, *new TStatusDef(0, 0xFFFF) +
                                *new TStatusItem("~Alt-X~ Exit", kbAltX, cmQuit) +
                                *new TStatusItem(nullptr, kbF10, cmMenu) +
                                *new TStatusItem(nullptr, kbAltF3, cmClose) +
                                *new TStatusItem(nullptr, kbF5, cmZoom) +
                                *new TStatusItem(nullptr, kbCtrlF5, cmResize));
}

TMenuBar* TProgram::initMenuBar(TRect r) {
  r.b.y = r.a.y + 1;
  return new TMenuBar(r, static_cast<TMenu*>(nullptr));
}

TDeskTop* TProgram::initDeskTop(TRect r) {
  // On a 25-row screen this leaves rows 1 to 23, between menu bar and status line.
  r.a.y++;
  r.b.y--;
  return new TDeskTop(r);
}

void TProgram::updateCursor() {
  // Follows the chain of current views down to the innermost one.
  TView* v = this;
  while (TGroup* g = dynamic_cast<TGroup*>(v)) {
    if (!g->current) break;
    v = g->current;
  }
  if (v != this && (v->state & (sfCursorVis | sfFocused)) == (sfCursorVis | sfFocused)) {
    int x = v->cursor.x, y = v->cursor.y;
    bool shadow;
    if (v->screenCell(x, y, shadow)) {
      pc::setCursor(x, y);
      pc::showCursor(true);
      return;
    }
  }
  pc::showCursor(false);
}

bool TProgram::readInput(TEvent& event, int timeoutMs) {
  pc::InputEvent in;
  if (!pc::waitEvent(in, timeoutMs)) {
    // A poll with timeout 0 gives no evMouseAuto; a timed wait that runs out with a button held
    // does. Views that track the mouse rely on this to keep scrolling while it rests.
    if (timeoutMs != 0 && mouseButtons != 0) {
      event.what = evMouseAuto;
      event.mouse.buttons = mouseButtons;
      event.mouse.doubleClick = false;
      event.mouse.where = lastMouse;
      return true;
    }
    return false;
  }
  switch (in.kind) {
    case pc::EventKind::Key:
      event.what = evKeyDown;
      event.keyDown.keyCode = in.keyCode;
      return true;
    case pc::EventKind::MouseDown:
    case pc::EventKind::MouseUp:
    case pc::EventKind::MouseMove:
      event.what = in.kind == pc::EventKind::MouseDown ? evMouseDown
                   : in.kind == pc::EventKind::MouseUp ? evMouseUp
                                                        : evMouseMove;
      event.mouse.buttons = in.buttons;
      event.mouse.doubleClick = in.doubleClick;
      event.mouse.where = TPoint{in.x, in.y};
      // After a release: the buttons still held, if any.
      mouseButtons = in.buttons;
      lastMouse = event.mouse.where;
      return true;
    default:
      return false;
  }
}

void TProgram::getEvent(TEvent& event) {
  if (pending.what != evNothing) {
    event = pending;
    pending.what = evNothing;
  } else {
    event.what = evNothing;
    updateCursor();
    if (!readInput(event, 0)) {
      idle();
      // idle() may have changed focus or cursor, so the cursor is placed again before the wait.
      updateCursor();
      if (!readInput(event, idleWaitMs)) event.what = evNothing;
    }
  }
  if (statusLine) {
    bool toStatus = (event.what & evKeyDown) != 0;
    if (!toStatus && (event.what & evMouseDown)) {
      // The first view found from the back that contains the mouse decides, so a view lying over
      // the status line keeps its click.
      for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if ((*it)->containsMouse(event)) {
          toStatus = *it == statusLine;
          break;
        }
      }
    }
    if (toStatus) statusLine->handleEvent(event);
  }
}

// A second put before the next getEvent() replaces the first.
void TProgram::putEvent(TEvent& event) { pending = event; }

void TProgram::eventError(TEvent&) {}

void TProgram::handleEvent(TEvent& event) {
  if (event.what == evKeyDown) {
    char c = getAltChar(event.keyDown.keyCode);
    if (c >= '1' && c <= '9') {
      // Alt-3 broadcasts the number 3; a non-null answer means a window took it.
      if (message(deskTop, evBroadcast, cmSelectWindowNum,
                  reinterpret_cast<void*>(static_cast<long>(c - '0'))) != nullptr)
        clearEvent(event);
    }
  }
  TGroup::handleEvent(event);
  // Tested after the views have had the event, so one of them can clear cmQuit first.
  if (event.what == evCommand && event.message.command == cmQuit) {
    endModal(cmQuit);
    clearEvent(event);
  }
}

void TProgram::idle() {
  if (statusLine) statusLine->update();
  // Several command changes between two idle turns give one broadcast, which buttons use to update
  // their disabled state.
  if (commandSetChanged) {
    message(this, evBroadcast, cmCommandSetChanged, nullptr);
    commandSetChanged = False;
  }
}

void TProgram::outOfMemory() {}

void TProgram::run() {
  drawView();
  execute();
}

TView* TProgram::validView(TView* p) {
  if (!p) return nullptr;
  if (!p->valid(cmValid)) {
    TObject::destroy(p);
    return nullptr;
  }
  return p;
}

TApplication::TApplication()
    : TProgInit(&TApplication::initStatusLine, &TApplication::initMenuBar,
                &TApplication::initDeskTop) {}

TApplication::~TApplication() = default;
