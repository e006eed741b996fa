/*
 * Builds menu trees and status line definitions, draws them, and turns keys and clicks into
 * evCommand events. An idle bar hands an event to doSelect, which puts it back and runs execute as
 * a modal loop; that loop opens a box for a submenu, and a box opens further boxes the same way. A
 * chosen command travels back as the return value of each execute until doSelect posts it. An
 * event meant for a menu higher up is put back before the box closes, so the next loop out reads
 * it. The status line picks its items by the current help context.
 */
#include "platform/tv/menus.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/tv/app.h"

// ---- menu data ------------------------------------------------------------------

TMenuItem::TMenuItem(const char* aName, ushort aCommand, ushort aKeyCode, ushort aHelpCtx,
                     const char* p, TMenuItem* aNext)
    : next(aNext), name(newStr(aName)), command(aCommand),
      disabled(!TView::commandEnabled(aCommand)), keyCode(aKeyCode), helpCtx(aHelpCtx) {
  param = newStr(p);
}

TMenuItem::TMenuItem(const char* aName, ushort aKeyCode, TMenu* aSubMenu, ushort aHelpCtx,
                     TMenuItem* aNext)
    : next(aNext), name(newStr(aName)), command(0), disabled(False), keyCode(aKeyCode),
      helpCtx(aHelpCtx) {
  subMenu = aSubMenu;
}

namespace {

// The last node of a chain linked by next.
template <class T>
T* lastOf(T* p) {
  while (p->next) p = static_cast<T*>(p->next);
  return p;
}

}  // namespace

TMenuItem::~TMenuItem() {
  // A named item with command 0 holds a submenu; the others hold a parameter text. A separator
  // also has command 0 but no name, so it takes the param branch, where its pointer is null. A
  // named item built with the text constructor therefore needs a non-zero command.
  if (command == 0 && name)
    delete subMenu;
  else
    delete[] param;
  delete[] name;
}

// Links at the end of the chain, so items already following this one are kept.
void TMenuItem::append(TMenuItem* aNext) {
  lastOf(this)->next = aNext;
}

TMenuItem& newLine() { return *new TMenuItem(nullptr, 0, 0, hcNoContext, nullptr, nullptr); }

TSubMenu::TSubMenu(const char* nm, ushort key, ushort helpCtx)
    : TMenuItem(nm, key, static_cast<TMenu*>(nullptr), helpCtx) {}

// Adds the item to the last submenu of the chain, not to s itself. In a + x + b + y, evaluated
// left to right, x lands in a, then b is linked after a, and y lands in b. The first item creates
// the TMenu.
TSubMenu& operator+(TSubMenu& s, TMenuItem& i) {
  TSubMenu* sub = lastOf(&s);
  if (!sub->subMenu)
    sub->subMenu = new TMenu(i);
  else
    lastOf(sub->subMenu->items)->next = &i;
  return s;
}

// Puts s2 beside s1 as a further title. To nest a submenu inside another, pass it as a TMenuItem&
// so that the other overload is taken.
TSubMenu& operator+(TSubMenu& s1, TSubMenu& s2) {
  lastOf(static_cast<TMenuItem*>(&s1))->next = &s2;
  return s1;
}

// An item's destructor frees its submenu but not its next, so the siblings are walked here. next
// must be read before the item is deleted.
TMenu::~TMenu() {
  while (items) {
    TMenuItem* p = items;
    items = items->next;
    delete p;
  }
}

// ---- TMenuView -------------------------------------------------------------------------

TMenuView::TMenuView(const TRect& bounds, TMenu* aMenu, TMenuView* aParent)
    : TView(bounds), parentMenu(aParent), menu(aMenu) {
  eventMask |= evBroadcast;
}

TPalette& TMenuView::getPalette() const {
  static TPalette p("\x02\x03\x04\x05\x06\x07", 6);
  return p;
}

ushort TMenuView::getHelpCtx() {
  TMenuView* c = this;
  // Climbs from this menu towards the bar until a level has a named current item with a help
  // context of its own; failing that, the view's own helpCtx is used.
  while (c && (!c->current || c->current->helpCtx == hcNoContext || !c->current->name))
    c = c->parentMenu;
  return c ? c->current->helpCtx : helpCtx;
}

TMenuItem* TMenuView::findItem(char ch) {
  if (!menu || ch == 0) return nullptr;
  // The cast to uchar keeps characters above 127 from reaching toupper as negative values, which
  // is undefined.
  ch = static_cast<char>(std::toupper(static_cast<uchar>(ch)));
  // Disabled items are passed over, so a later enabled item with the same letter can still match.
  // The :: is needed because the member hotKey hides the global function.
  for (TMenuItem* p = menu->items; p; p = p->next)
    if (p->name && !p->disabled && ::hotKey(p->name) == ch) return p;
  return nullptr;
}

// Searches depth first, so the first enabled match in menu order wins. Items without a key hold
// kbNoKey and must not match a keyCode of that value.
TMenuItem* TMenuView::findHotKey(TMenuItem* p, ushort keyCode) {
  for (; p; p = p->next) {
    if (!p->name) continue;
    if (p->command == 0) {
      if (p->subMenu)
        if (TMenuItem* t = findHotKey(p->subMenu->items, keyCode)) return t;
    } else if (!p->disabled && p->keyCode != kbNoKey && p->keyCode == keyCode) {
      return p;
    }
  }
  return nullptr;
}

// Shared by the bar and its boxes, so a press that began on the bar still counts as held when the
// pointer is dragged into a box with its own loop.
bool TMenuView::leftHeld = false;

// Tells whether a mouse event may act on a menu. Moves count only while the left button is held,
// and a press only when left is the sole button. It also updates leftHeld, so call it once per
// event.
bool TMenuView::mouseForMenu(const TEvent& e) {
  switch (e.what) {
    case evMouseDown:
      if (e.mouse.buttons != mbLeftButton) return false;
      leftHeld = true;
      return true;
    case evMouseMove:
    case evMouseAuto:
      return leftHeld;
    case evMouseUp:
      // Another button let go while the left one is still held is no choice.
      if (!leftHeld || (e.mouse.buttons & mbLeftButton)) return false;
      leftHeld = false;
      return true;
    default:
      return true;
  }
}

TMenuView* TMenuView::topMenu() {
  TMenuView* p = this;
  while (p->parentMenu) p = p->parentMenu;
  return p;
}

// Searches from the top menu, so a shortcut works from any open box, even for an item in a
// different drop-down.
TMenuItem* TMenuView::hotKey(ushort keyCode) {
  TMenuView* top = topMenu();
  return top->menu ? findHotKey(top->menu->items, keyCode) : nullptr;
}

// An empty rectangle holds no point, so itemAt finds nothing unless a derived class overrides
// this.
TRect TMenuView::getItemRect(TMenuItem*) { return TRect(0, 0, 0, 0); }

// Can return a separator, which has a row of its own in a box; callers must check name before
// using the item.
TMenuItem* TMenuView::itemAt(TPoint local) {
  if (!menu) return nullptr;
  for (TMenuItem* p = menu->items; p; p = p->next)
    if (getItemRect(p).contains(local)) return p;
  return nullptr;
}

// Runs the submenu as a nested modal view and returns its command, or 0 if it closed without a
// choice or could not open. The box is placed in the owner's coordinates and destroyed here; the
// TMenu it shows still belongs to the item.
ushort TMenuView::openBox(TMenuItem* item) {
  if (!item || item->command != 0 || !item->subMenu || !owner) return 0;
  TRect ir = getItemRect(item);
  TPoint p;
  // Under a bar the box starts one column left of the title, on the row below it. From another box
  // it starts two columns in from that box's edge, just below the item.
  if (dynamic_cast<TMenuBar*>(this)) {
    p = TPoint{origin.x + ir.a.x - 1, origin.y + ir.b.y};
  } else {
    p = TPoint{origin.x + 2, origin.y + ir.b.y};
  }
  TRect r = TMenuBox::boxRect(item->subMenu, p, owner->getExtent());
  TMenuBox* box = new TMenuBox(r, item->subMenu, this);
  ushort cmd = owner->execView(box);
  TObject::destroy(box);
  return cmd;
}

// ---- TMenuBar ----------------------------------------------------------------------------

TMenuBar::TMenuBar(const TRect& bounds, TSubMenu& aMenu)
    : TMenuView(bounds, new TMenu(aMenu)) {
  options |= ofPreProcess;
}

TMenuBar::TMenuBar(const TRect& bounds, TMenu* aMenu) : TMenuView(bounds, aMenu) {
  options |= ofPreProcess;
}

// Frees the whole tree, since each item with a submenu deletes that in turn.
TMenuBar::~TMenuBar() { delete menu; }

// Must lay titles out exactly as draw does: from column 1, each as wide as its text plus a blank
// on either side. With "~F~ile" first, the tildes are not counted, so it covers columns 1 to 6 and
// the next title starts at 7. Separators take no width.
TRect TMenuBar::getItemRect(TMenuItem* item) {
  int x = 1;
  if (!menu) return TRect(0, 0, 0, 0);
  for (TMenuItem* p = menu->items; p; p = p->next) {
    int l = p->name ? cstrlen(p->name) + 2 : 0;
    if (p == item) return TRect(x, 0, x + l, 1);
    x += l;
  }
  return TRect(0, 0, 0, 0);
}

void TMenuBar::draw() {
  // Each pair holds the text colour in the low byte and the hot letter's colour in the high byte.
  // moveCStr takes the pair; plain fills take only the low byte.
  ushort cNormal = getColor(0x0301), cSelect = getColor(0x0604),
         cNormDisabled = getColor(0x0202), cSelDisabled = getColor(0x0505);
  TDrawBuffer b;
  b.moveChar(0, ' ', cNormal & 0xFF, size.x);
  if (menu) {
    int x = 1;
    for (TMenuItem* p = menu->items; p; p = p->next) {
      if (!p->name) continue;
      int l = cstrlen(p->name);
      if (x + l < size.x) {
        ushort color = p->disabled ? (p == current ? cSelDisabled : cNormDisabled)
                                   : (p == current ? cSelect : cNormal);
        b.moveChar(x, ' ', color & 0xFF, 1);
        b.moveCStr(x + 1, p->name, color);
        b.moveChar(x + l + 1, ' ', color & 0xFF, 1);
      }
      x += l + 2;
    }
  }
  writeLine(0, 0, size.x, 1, b);
}

void TMenuBar::doSelect(TEvent& event) {
  // Put back so that execute reads the same event as its first one: a press selects the title
  // under it, an Alt letter opens its menu, and cmMenu only highlights the bar.
  putEvent(event);
  ushort cmd = owner ? owner->execView(this) : 0;
  // With 0 nothing is posted, which leaves in place any event that execute put back when it ended.
  if (cmd != 0 && commandEnabled(cmd)) {
    event.what = evCommand;
    event.message.command = cmd;
    event.message.infoPtr = nullptr;
    putEvent(event);
  }
  clearEvent(event);
}

void TMenuBar::handleEvent(TEvent& event) {
  TMenuView::handleEvent(event);
  switch (event.what) {
    case evMouseDown:
      if (event.mouse.buttons == mbLeftButton && menu && menu->items) doSelect(event);
      break;
    case evKeyDown:
      // A key that is not an Alt combination gives 0 here, for which findItem returns null, and
      // the shortcut search follows.
      if (findItem(getAltChar(event.keyDown.keyCode))) {
        doSelect(event);
      } else if (TMenuItem* p = hotKey(event.keyDown.keyCode)) {
        // The disabled flag that hotKey tests is a stored copy, so the command set itself is asked
        // before the command is posted.
        if (commandEnabled(p->command)) {
          event.what = evCommand;
          event.message.command = p->command;
          event.message.infoPtr = nullptr;
          putEvent(event);
          clearEvent(event);
        }
      }
      break;
    case evCommand:
      if (event.message.command == cmMenu && menu && menu->items) doSelect(event);
      break;
    case evBroadcast:
      if (event.message.command == cmCommandSetChanged && menu) {
        bool changed = false;
        // Brings the stored disabled flags of the whole tree into line with the command set.
        // Submenu titles have no command of their own and are only descended into. The bar is
        // redrawn only if some flag changed.
        struct Walk {
          static void run(TMenuItem* p, bool& changed) {
            for (; p; p = p->next) {
              if (!p->name) continue;
              if (p->command == 0) {
                if (p->subMenu) run(p->subMenu->items, changed);
              } else {
                Boolean d = !commandEnabled(p->command);
                if (d != p->disabled) {
                  p->disabled = d;
                  changed = true;
                }
              }
            }
          }
        };
        Walk::run(menu->items, changed);
        if (changed) drawView();
      }
      break;
    default:
      break;
  }
}

void TMenuBar::step(int delta) {
  if (!menu || !menu->items) return;
  std::vector<TMenuItem*> items;
  for (TMenuItem* p = menu->items; p; p = p->next)
    if (p->name) items.push_back(p);
  if (items.empty()) return;
  auto it = std::find(items.begin(), items.end(), current);
  int i = it == items.end() ? 0 : static_cast<int>(it - items.begin());
  int n = static_cast<int>(items.size());
  // The double modulo keeps the index in range when delta is negative: with 4 titles at index 0, a
  // step of -1 gives (-1 % 4 + 4) % 4 = 3, the last one.
  current = items[((i + delta) % n + n) % n];
}

// Only changes the selection or the loop state; execute opens the box afterwards. autoOpen stays
// set, so once a drop-down has been opened, left and right open the neighbouring one at once.
void TMenuBar::keyDown(TEvent& e, Loop& loop) {
  ushort key = e.keyDown.keyCode;
  switch (ctrlToArrow(key)) {
    case kbLeft:
      step(-1);
      return;
    case kbRight:
      step(1);
      return;
    case kbDown:
      if (current && current->command == 0) loop.autoOpen = true;
      return;
    case kbEnter:
      if (current && current->command == 0)
        loop.autoOpen = true;
      else if (current && !current->disabled)
        loop.choose(current->command);
      return;
    case kbEsc:
      loop.done = true;
      return;
    default:
      break;
  }
  TMenuItem* p = findItem(getAltChar(key));
  // A plain letter is tried only if the key is no Alt combination, so an Alt letter that matches
  // no title goes on to the shortcut search.
  if (!p && getAltChar(key) == 0) p = findItem(static_cast<char>(e.keyDown.charScan.charCode));
  if (p) {
    current = p;
    if (p->command == 0)
      loop.autoOpen = true;
    else
      loop.choose(p->command);
    return;
  }
  if (TMenuItem* h = hotKey(key)) loop.choose(h->command);
}

void TMenuBar::mouse(TEvent& e, Loop& loop) {
  if (!mouseForMenu(e)) return;
  if (e.what == evMouseUp) {
    // A release chooses only a title that is itself a command. Over a submenu title it does
    // nothing, so a click leaves the drop-down open.
    if (!mouseInView(e.mouse.where)) return;
    TMenuItem* p = itemAt(makeLocal(e.mouse.where));
    if (p && p->name && p->command != 0 && !p->disabled) loop.choose(p->command);
    return;
  }
  if (mouseInView(e.mouse.where)) {
    TMenuItem* p = itemAt(makeLocal(e.mouse.where));
    if (p && p->name) {
      current = p;
      loop.autoOpen = true;
    }
  } else if (e.what == evMouseDown) {
    loop.done = true;  // a press outside every menu ends it, unseen below
  }
}

// The bar's own loop while it is active: the item highlighted, its
// drop-down open or not. Returns the command chosen, or 0.
ushort TMenuBar::execute() {
  if (!menu || !menu->items) return 0;
  current = menu->deflt ? menu->deflt : menu->items;
  leftHeld = false;  // a press that opened the bar is read again below
  Loop loop;
  while (!loop.done) {
    drawView();
    // Tested on each pass, so a title reached by key or by mouse gets its box before the next
    // event is read.
    if (loop.autoOpen && current && current->command == 0 && current->subMenu && !current->disabled) {
      ushort cmd = openBox(current);
      if (cmd != 0) {
        loop.result = cmd;
        break;
      }
      // The box closed without a choice; the event that closed it (if it
      // was not its own) is pending and read below.
    }
    TEvent e;
    getEvent(e);
    switch (e.what) {
      case evKeyDown:
        keyDown(e, loop);
        break;
      case evCommand:
        // cmMenu with a drop-down open arrives here after the box has put it back; the bar stays
        // active with only its title highlighted. Any other command ends the menu and stays
        // pending.
        if (e.message.command == cmMenu) {
          loop.autoOpen = false;
        } else {
          putEvent(e);
          loop.done = true;
        }
        break;
      case evMouseDown:
      case evMouseMove:
      case evMouseUp:
        mouse(e, loop);
        break;
      default:
        break;
    }
  }
  // Remembered so the next activation starts at the same title. current must then be cleared, or
  // the idle bar would still show a highlight and report that item's help context.
  if (current) menu->deflt = current;
  current = nullptr;
  drawView();
  return loop.result;
}

// ---- TMenuBox ---------------------------------------------------------------------------

TRect TMenuBox::boxRect(TMenu* aMenu, TPoint p, const TRect& limits) {
  // Two rows are for the frame. A named item needs its text plus 6 columns, 3 more for a submenu
  // arrow, or the parameter's length plus 2. "~O~pen" with "F3" needs 4 + 6 + 2 + 2 = 14. A
  // separator adds only a row.
  int w = 10, h = 2;
  if (aMenu) {
    for (TMenuItem* it = aMenu->items; it; it = it->next) {
      if (it->name) {
        int l = cstrlen(it->name) + 6;
        if (it->command == 0)
          l += 3;
        else if (it->param)
          l += static_cast<int>(std::strlen(it->param)) + 2;
        w = std::max(w, l);
      }
      ++h;
    }
  }
  TRect r(p.x, p.y, p.x + w, p.y + h);
  // Right and bottom are corrected before left and top, so a box larger than the limits keeps its
  // top left corner in view and overflows at the other end.
  if (r.b.x > limits.b.x) r.move(limits.b.x - r.b.x, 0);
  if (r.b.y > limits.b.y) r.move(0, limits.b.y - r.b.y);
  if (r.a.x < limits.a.x) r.move(limits.a.x - r.a.x, 0);
  if (r.a.y < limits.a.y) r.move(0, limits.a.y - r.a.y);
  return r;
}

TMenuBox::TMenuBox(const TRect& bounds, TMenu* aMenu, TMenuView* aParentMenu)
    : TMenuView(bounds, aMenu, aParentMenu) {
  state |= sfShadow;
  options |= ofPreProcess;
}

// Row 0 is the frame, so items count from 1, separators included, in step with the rows draw
// writes.
TRect TMenuBox::getItemRect(TMenuItem* item) {
  int y = 1;
  if (menu)
    for (TMenuItem* p = menu->items; p; p = p->next, ++y)
      if (p == item) return TRect(2, y, size.x - 2, y + 1);
  return TRect(0, 0, 0, 0);
}

void TMenuBox::draw() {
  ushort cNormal = getColor(0x0301), cSelect = getColor(0x0604),
         cNormDisabled = getColor(0x0202), cSelDisabled = getColor(0x0505);
  uchar n = cNormal & 0xFF;
  TDrawBuffer b;
  // Fills one row: columns 0 and size.x - 1 stay blank, the frame sits at 1 and size.x - 2, and
  // the fill lies between. At width 14 the sides are at 1 and 12 with 10 cells inside.
  auto frameLine = [&](uchar left, uchar fill, uchar right) {
    b.moveChar(0, ' ', n, size.x);
    b.moveChar(1, static_cast<char>(left), n, 1);
    b.moveChar(2, static_cast<char>(fill), n, size.x - 4);
    b.moveChar(size.x - 2, static_cast<char>(right), n, 1);
  };
  int y = 0;
  frameLine(0xDA, 0xC4, 0xBF);
  writeLine(0, y++, size.x, 1, b);
  if (menu) {
    for (TMenuItem* p = menu->items; p; p = p->next) {
      if (!p->name) {
        frameLine(0xC3, 0xC4, 0xB4);
      } else {
        ushort color = p->disabled ? (p == current ? cSelDisabled : cNormDisabled)
                                   : (p == current ? cSelect : cNormal);
        frameLine(0xB3, ' ', 0xB3);
        b.moveChar(2, ' ', color & 0xFF, size.x - 4);
        b.moveCStr(3, p->name, color);
        if (p->command == 0)
          b.moveChar(size.x - 4, '\x10', color & 0xFF, 1);
        else if (p->param)
          b.moveStr(size.x - 3 - static_cast<int>(std::strlen(p->param)), p->param, color & 0xFF);
      }
      writeLine(0, y++, size.x, 1, b);
    }
  }
  frameLine(0xC0, 0xC4, 0xD9);
  writeLine(0, y, size.x, 1, b);
}

// Moves over named items, disabled ones included, and wraps at both ends. With nothing current, a
// forward step takes the first and a backward step the last; Home and End clear current to use
// this.
void TMenuBox::step(int delta) {
  if (!menu || !menu->items) return;
  std::vector<TMenuItem*> items;
  for (TMenuItem* p = menu->items; p; p = p->next)
    if (p->name) items.push_back(p);
  if (items.empty()) return;
  auto it = std::find(items.begin(), items.end(), current);
  int n = static_cast<int>(items.size());
  if (it == items.end()) {
    current = delta > 0 ? items.front() : items.back();
    return;
  }
  int i = static_cast<int>(it - items.begin());
  current = items[((i + delta) % n + n) % n];
}

void TMenuBox::choose(TMenuItem* p, Loop& loop) {
  if (!p || !p->name) return;
  current = p;
  if (p->command == 0) {
    // Drawn before the nested loop starts, so that this item shows as current while its own box is
    // open.
    drawView();
    ushort cmd = openBox(p);
    // A 0 keeps this box running; an event the inner box put back is then read by this loop.
    if (cmd != 0) loop.choose(cmd);
  } else if (!p->disabled) {
    loop.choose(p->command);
  }
}

void TMenuBox::keyDown(TEvent& e, Loop& loop) {
  ushort key = e.keyDown.keyCode;
  switch (ctrlToArrow(key)) {
    case kbUp:
      step(-1);
      return;
    case kbDown:
      step(1);
      return;
    case kbHome:
      current = nullptr;
      step(1);
      return;
    case kbEnd:
      current = nullptr;
      step(-1);
      return;
    case kbEnter:
      choose(current, loop);
      return;
    case kbEsc:
      if (dynamic_cast<TMenuBar*>(parentMenu)) putEvent(e);  // a first-level box: the bar is left too
      loop.done = true;
      return;
    case kbLeft:
    case kbRight:
      // Handed up level by level: each box closes and puts the key back until the bar reads it and
      // steps to the next title.
      putEvent(e);
      loop.done = true;
      return;
    default:
      break;
  }
  char alt = getAltChar(key);
  if (alt != 0) {
    TMenuView* top = topMenu();
    // An Alt letter of a bar title leaves the box so the bar can switch to it. Alt letters are not
    // matched against this box's own items; those answer to the plain letter.
    if (top != this && top->findItem(alt)) {
      putEvent(e);
      loop.done = true;
      return;
    }
  } else if (TMenuItem* p = findItem(static_cast<char>(e.keyDown.charScan.charCode))) {
    choose(p, loop);
    return;
  }
  if (TMenuItem* h = hotKey(key)) loop.choose(h->command);
}

void TMenuBox::mouse(TEvent& e, Loop& loop) {
  if (!mouseForMenu(e)) return;
  if (e.what == evMouseUp) {
    if (mouseInView(e.mouse.where)) choose(itemAt(makeLocal(e.mouse.where)), loop);
    return;
  }
  if (mouseInView(e.mouse.where)) {
    TMenuItem* p = itemAt(makeLocal(e.mouse.where));
    if (p && p->name) current = p;
  } else if (parentMenu && parentMenu->mouseInView(e.mouse.where)) {
    TMenuItem* p = parentMenu->itemAt(parentMenu->makeLocal(e.mouse.where));
    // Over the title or item that opened this box nothing happens; otherwise the box would close
    // and open again on each move. Another item of the parent takes over through the event put
    // back.
    if (p && p != parentMenu->current) {
      putEvent(e);
      loop.done = true;
    }
  } else if (e.what == evMouseDown) {
    putEvent(e);
    loop.done = true;
  }
}

// A drop-down's loop. Returns the command chosen, or 0 when it closed; an
// event it does not handle itself (a move to another bar item, a command,
// a press outside) is left pending for the menu above it.
ushort TMenuBox::execute() {
  if (!menu || !menu->items) return 0;
  // Starts at the item used last time in this menu, or at the first named one. A menu with
  // separators only leaves current null.
  current = menu->deflt;
  if (!current || !current->name) {
    current = nullptr;
    step(1);
  }
  Loop loop;
  while (!loop.done) {
    drawView();
    TEvent e;
    getEvent(e);
    switch (e.what) {
      case evKeyDown:
        keyDown(e, loop);
        break;
      case evCommand:
        putEvent(e);
        loop.done = true;
        break;
      case evMouseDown:
      case evMouseMove:
      case evMouseUp:
        mouse(e, loop);
        break;
      default:
        break;
    }
  }
  // Kept in the TMenu because the box itself is destroyed after each use.
  if (current) menu->deflt = current;
  return loop.result;
}

// ---- status line ------------------------------------------------------------------------

TStatusItem::TStatusItem(const char* aText, ushort key, ushort cmd, TStatusItem* aNext)
    : next(aNext), text(newStr(aText)), keyCode(key), command(cmd) {}

TStatusItem::~TStatusItem() { delete[] text; }

// Frees the items of this definition only; the following definitions are deleted by the status
// line.
TStatusDef::~TStatusDef() {
  while (items) {
    TStatusItem* p = items;
    items = items->next;
    delete p;
  }
}

// As with menus, the item goes to the last definition of the chain, so items are written after the
// definition they belong to.
TStatusDef& operator+(TStatusDef& s1, TStatusItem& s2) {
  TStatusDef* def = lastOf(&s1);
  if (!def->items)
    def->items = &s2;
  else
    lastOf(def->items)->next = &s2;
  return s1;
}

TStatusDef& operator+(TStatusDef& s1, TStatusDef& s2) {
  lastOf(&s1)->next = &s2;
  return s1;
}

// Takes over the chain of definitions, which must be allocated with new because the destructor
// deletes each one.
TStatusLine::TStatusLine(const TRect& bounds, TStatusDef& aDefs) : TView(bounds), defs(&aDefs) {
  options |= ofPreProcess;
  eventMask |= evBroadcast;
  findItems();
}

TStatusLine::~TStatusLine() {
  while (defs) {
    TStatusDef* p = defs;
    defs = defs->next;
    delete p;
  }
}

TPalette& TStatusLine::getPalette() const {
  static TPalette p("\x02\x03\x04\x05\x06\x07", 6);
  return p;
}

void TStatusLine::draw() { drawSelect(nullptr); }

void TStatusLine::drawSelect(TStatusItem* selected) {
  ushort cNormal = getColor(0x0301), cSelect = getColor(0x0604),
         cNormDisabled = getColor(0x0202), cSelDisabled = getColor(0x0505);
  TDrawBuffer b;
  b.moveChar(0, ' ', cNormal & 0xFF, size.x);
  int i = 0;
  for (TStatusItem* t = items; t; t = t->next) {
    // An item without text takes no room and cannot be clicked, but handleEvent still answers its
    // key.
    if (!t->text || !*t->text) continue;
    int l = cstrlen(t->text);
    if (i + l < size.x) {
      ushort color = commandEnabled(t->command) ? (t == selected ? cSelect : cNormal)
                                                : (t == selected ? cSelDisabled : cNormDisabled);
      b.moveChar(i, ' ', color & 0xFF, 1);
      b.moveCStr(i + 1, t->text, color);
      b.moveChar(i + l + 1, ' ', color & 0xFF, 1);
    }
    i += l + 2;
  }
  if (i < size.x - 2) {
    const char* h = hint(helpCtx);
    if (h && *h) {
      b.moveStr(i, "\xB3 ", cNormal & 0xFF);
      b.moveStr(i + 2, h, cNormal & 0xFF);
    }
  }
  writeLine(0, 0, size.x, 1, b);
}

// Takes the first definition whose range, both ends included, holds helpCtx, so a narrow range
// must come before a wide one that covers it. If none fits, items is null and the line has no
// items or keys.
void TStatusLine::findItems() {
  TStatusDef* p = defs;
  while (p && (helpCtx < p->min || helpCtx > p->max)) p = p->next;
  items = p ? p->items : nullptr;
}

TStatusItem* TStatusLine::itemMouseIsIn(TPoint mouse) {
  if (mouse.y != 0) return nullptr;
  int i = 0;
  for (TStatusItem* t = items; t; t = t->next) {
    if (!t->text || !*t->text) continue;
    // Uses the same widths as drawSelect: text plus two blanks, end excluded. A first item "~F1~
    // Help" counts 7 letters and covers columns 0 to 8; the next starts at 9.
    int k = i + cstrlen(t->text) + 2;
    if (mouse.x >= i && mouse.x < k) return t;
    i = k;
  }
  return nullptr;
}

void TStatusLine::handleEvent(TEvent& event) {
  TView::handleEvent(event);
  switch (event.what) {
    case evMouseDown: {
      // Only a plain left click presses an item; other presses are left as
      // they are for the application to filter.
      if (event.mouse.buttons != mbLeftButton) break;
      TStatusItem* t = nullptr;
      // Follows the pointer while the button is down and redraws only when the item under it
      // changes, null included, so sliding off removes the highlight.
      do {
        TStatusItem* m = itemMouseIsIn(makeLocal(event.mouse.where));
        if (m != t) drawSelect(t = m);
      } while (mouseEvent(event, evMouseMove));
      if (event.what == evMouseUp) {
        // Looked up again at the point of release, so letting go outside the items chooses
        // nothing.
        t = itemMouseIsIn(makeLocal(event.mouse.where));
        if (t && commandEnabled(t->command)) {
          event.what = evCommand;
          event.message.command = t->command;
          event.message.infoPtr = nullptr;
          putEvent(event);
        }
      }
      if (event.what != evKeyDown) clearEvent(event);
      else event.what = evNothing;
      drawView();
      break;
    }
    case evKeyDown:
      for (TStatusItem* t = items; t; t = t->next) {
        if (event.keyDown.keyCode == t->keyCode && commandEnabled(t->command)) {
          // The key event is turned into the command in place and not cleared, so the views after
          // this one receive the command instead of the key.
          event.what = evCommand;
          event.message.command = t->command;
          event.message.infoPtr = nullptr;
          return;
        }
      }
      break;
    case evBroadcast:
      if (event.message.command == cmCommandSetChanged) drawView();
      break;
    default:
      break;
  }
}

const char* TStatusLine::hint(ushort) { return ""; }

// Compares the top view's help context with the last one seen and changes items only when it
// differs. With a menu open, getHelpCtx reports the highlighted item, so the line can follow the
// selection.
void TStatusLine::update() {
  TView* p = TopView();
  ushort h = p ? p->getHelpCtx() : hcNoContext;
  if (helpCtx != h) {
    helpCtx = h;
    findItems();
    drawView();
  }
}
