// Menus (bar, drop-down boxes, items) and the status line.
#pragma once

#include "platform/tv/views.h"

class TMenu;

class TMenuItem {
 public:
  TMenuItem(const char* aName, ushort aCommand, ushort aKeyCode,
            ushort aHelpCtx = hcNoContext, const char* p = nullptr,
            TMenuItem* aNext = nullptr);
  TMenuItem(const char* aName, ushort aKeyCode, TMenu* aSubMenu,
            ushort aHelpCtx = hcNoContext, TMenuItem* aNext = nullptr);
  virtual ~TMenuItem();
  TMenuItem(const TMenuItem&) = delete;
  TMenuItem& operator=(const TMenuItem&) = delete;
  void append(TMenuItem* aNext);

  TMenuItem* next;
  const char* name;  // null: a separator
  ushort command;    // 0: opens subMenu
  Boolean disabled;
  ushort keyCode;
  ushort helpCtx;
  union {
    const char* param;
    TMenu* subMenu;
  };
};

// A separator.
TMenuItem& newLine();

class TSubMenu : public TMenuItem {
 public:
  TSubMenu(const char* nm, ushort key, ushort helpCtx = hcNoContext);
};

// Appends an item to the last submenu of the chain; appends a submenu.
TSubMenu& operator+(TSubMenu& s, TMenuItem& i);
TSubMenu& operator+(TSubMenu& s1, TSubMenu& s2);

class TMenu {
 public:
  TMenu() : items(nullptr), deflt(nullptr) {}
  explicit TMenu(TMenuItem& itemList) : items(&itemList), deflt(&itemList) {}
  TMenu(TMenuItem& itemList, TMenuItem& theDefault) : items(&itemList), deflt(&theDefault) {}
  ~TMenu();
  TMenu(const TMenu&) = delete;
  TMenu& operator=(const TMenu&) = delete;
  TMenuItem* items;
  TMenuItem* deflt;
};

class TMenuView : public TView {
 public:
  TMenuView(const TRect& bounds, TMenu* aMenu, TMenuView* aParent = nullptr);
  ushort getHelpCtx() override;
  TPalette& getPalette() const override;
  // The item whose hot letter is ch (enabled, named), or null.
  TMenuItem* findItem(char ch);
  // The first enabled command item with this key code, depth first.
  TMenuItem* hotKey(ushort keyCode);
  virtual TRect getItemRect(TMenuItem* item);
  // The item at a local point, or null.
  TMenuItem* itemAt(TPoint local);

  TMenuView* parentMenu;
  TMenu* menu;
  TMenuItem* current = nullptr;

 protected:
  // The mouse in a menu loop answers the left button alone: its press
  // highlights, moves while it is held follow, and only the release of a
  // press the menus saw picks an item. Presses of any other button, and
  // releases of presses made elsewhere, are passed over. False: the loop
  // ignores the event. One state for the whole chain of open menus.
  static bool mouseForMenu(const TEvent& e);
  static bool leftHeld;
  static TMenuItem* findHotKey(TMenuItem* p, ushort keyCode);
  void drawItems(bool bar);
  TMenuView* topMenu();
  // Runs a drop-down for item (a submenu) below or beside it; its command
  // or 0.
  ushort openBox(TMenuItem* item);
  // Where a menu's loop stands: the command chosen, whether the loop ends,
  // and (the bar) whether the highlighted item's drop-down is to open.
  struct Loop {
    ushort result = 0;
    bool done = false;
    bool autoOpen = false;
    void choose(ushort command) {
      result = command;
      done = true;
    }
  };
};

class TMenuBar : public TMenuView {
 public:
  TMenuBar(const TRect& bounds, TSubMenu& aMenu);
  TMenuBar(const TRect& bounds, TMenu* aMenu);
  ~TMenuBar() override;
  void draw() override;
  ushort execute() override;
  TRect getItemRect(TMenuItem* item) override;
  void handleEvent(TEvent& event) override;

 private:
  void doSelect(TEvent& event);
  void step(int delta);
  // A key and a mouse event in the bar's loop.
  void keyDown(TEvent& e, Loop& loop);
  void mouse(TEvent& e, Loop& loop);
};

class TMenuBox : public TMenuView {
 public:
  TMenuBox(const TRect& bounds, TMenu* aMenu, TMenuView* aParentMenu);
  void draw() override;
  ushort execute() override;
  TRect getItemRect(TMenuItem* item) override;
  // The rectangle a box for aMenu takes with its top-left corner near p,
  // kept inside limits.
  static TRect boxRect(TMenu* aMenu, TPoint p, const TRect& limits);

 private:
  void step(int delta);
  // A key and a mouse event in the box's loop.
  void keyDown(TEvent& e, Loop& loop);
  void mouse(TEvent& e, Loop& loop);
  // Item p picked: its command, or its own drop-down run.
  void choose(TMenuItem* p, Loop& loop);
};

// ---- status line ----------------------------------------------------------------

class TStatusItem {
 public:
  TStatusItem(const char* aText, ushort key, ushort cmd, TStatusItem* aNext = nullptr);
  ~TStatusItem();
  TStatusItem(const TStatusItem&) = delete;
  TStatusItem& operator=(const TStatusItem&) = delete;
  TStatusItem* next;
  char* text;
  ushort keyCode;
  ushort command;
};

class TStatusDef {
 public:
  TStatusDef(ushort aMin, ushort aMax, TStatusItem* someItems = nullptr,
             TStatusDef* aNext = nullptr)
      : next(aNext), min(aMin), max(aMax), items(someItems) {}
  ~TStatusDef();
  TStatusDef(const TStatusDef&) = delete;
  TStatusDef& operator=(const TStatusDef&) = delete;
  TStatusDef* next;
  ushort min, max;
  TStatusItem* items;
};

TStatusDef& operator+(TStatusDef& s1, TStatusItem& s2);
TStatusDef& operator+(TStatusDef& s1, TStatusDef& s2);

class TStatusLine : public TView {
 public:
  TStatusLine(const TRect& bounds, TStatusDef& aDefs);
  ~TStatusLine() override;
  void draw() override;
  TPalette& getPalette() const override;
  void handleEvent(TEvent& event) override;
  virtual const char* hint(ushort aHelpCtx);
  // Re-selects the items for the top view's help context.
  void update();

  TStatusItem* items = nullptr;
  TStatusDef* defs;

 private:
  void drawSelect(TStatusItem* selected);
  void findItems();
  TStatusItem* itemMouseIsIn(TPoint mouse);
};
