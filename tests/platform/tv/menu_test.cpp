// Menus and the status line at the framework level: item search, disabled
// commands, nested boxes, Home/End, the box at the right edge of the screen.
#include "tv_fixture.h"

namespace {

constexpr ushort cmOne = 100, cmTwo = 101, cmThree = 102, cmDeep = 103, cmFar = 104;

class MenuApp : public TApplication {
 public:
  MenuApp()
      : TProgInit(&TApplication::initStatusLine, &MenuApp::initMenuBar, &TApplication::initDeskTop) {}
  static TMenuBar* initMenuBar(TRect r) {
    r.b.y = r.a.y + 1;
    return new TMenuBar(
        r, *new TSubMenu("~F~ile", kbAltF) +
               *new TMenuItem("~O~ne", cmOne, kbF2, hcNoContext, "F2") +
               *new TMenuItem("~T~wo", cmTwo, kbF3) +
               newLine() +
               *new TMenuItem("~M~ore", kbNoKey,
                              new TMenu(*new TMenuItem("~D~eep", cmDeep, kbF4)), hcNoContext) +
               *new TMenuItem("T~h~ree", cmThree, kbF2) +
           *new TSubMenu("~W~ide menu at the end", kbAltW) +
               *new TMenuItem("A rather long item text here", cmFar, kbNoKey));
  }
  void handleEvent(TEvent& e) override {
    if (e.what == evCommand && e.message.command >= 100 && e.message.command < 200) {
      seen.push_back(e.message.command);
      clearEvent(e);
      return;
    }
    TApplication::handleEvent(e);
  }
  std::vector<ushort> seen;
};

class MenuTest : public TvTest {
 public:
  void SetUp() override {
    hd = &pc::installHeadless();
    app = menuApp = new MenuApp;
    app->drawView();
  }
  MenuApp* menuApp;
};

}  // namespace

TEST_F(MenuTest, ItemKeysHotLettersNestedBoxesAndDisabledCommands) {
  struct Case {
    std::vector<ushort> keys;
    std::vector<ushort> commands;
  };
  const Case cases[] = {
      {{kbF2}, {cmOne}},                                    // the first item with F2 wins
      {{kbF3, kbF4}, {cmTwo, cmDeep}},                      // a nested item's key too
      {{kbAltF, 't'}, {cmTwo}},                             // hot letter inside the box
      {{kbAltF, kbEnd, kbEnter}, {cmThree}},
      {{kbAltF, kbEnd, kbHome, kbEnter}, {cmOne}},
      {{kbAltF, kbUp, kbUp, kbEnter, kbEnter}, {cmDeep}},   // Up skips the separator
      {{kbAltF, 'm', kbEsc, kbEsc}, {}},                    // Esc in a nested box closes it only
      {{kbAltF, 'm', 'd'}, {cmDeep}},
  };
  for (const Case& c : cases) {
    for (ushort k : c.keys) hd->pushKey(k < 0x100 ? pc::key::ofChar(static_cast<uchar>(k)) : k);
    keys({kbAltX});
    menuApp->seen.clear();
    app->run();
    EXPECT_EQ(menuApp->seen, c.commands) << "case " << (&c - cases);
  }
  // A disabled command: drawn dark grey, never chosen, its key passes to Three.
  TView::disableCommand(cmOne);
  at([this] { app->idle(); });  // broadcasts the change
  keys({kbAltF});
  at([] {
    EXPECT_EQ(pc::screenAttr(3, 2), 0x78);  // One: disabled
    EXPECT_EQ(pc::screenAttr(4, 3), 0x70);  // Two: normal
    EXPECT_EQ(pc::screenAttr(4, 5), 0x20);  // More: remembered from the last run
  });
  keys({kbHome});
  at([] {
    EXPECT_EQ(pc::screenAttr(4, 2), 0x28);  // One: selected and disabled
  });
  keys({kbEnter, kbEsc, kbF2, kbAltX});
  menuApp->seen.clear();
  app->run();
  EXPECT_EQ(menuApp->seen, std::vector<ushort>{cmThree});
}

TEST_F(MenuTest, BoxesStayOnTheScreenAndShowSubmenuMarkersAndShortcutTexts) {
  keys({kbAltF});
  at([] {
    // " File " at 1..6: box from column 0; "One" + 6 + "F2" + 2 = 13,
    // "More" + 6 + 3 for the submenu marker = 13, "Three" + 6 = 11
    EXPECT_EQ(pc::screenText(0, 1, 13), " \xDA" + std::string(9, '\xC4') + "\xBF ");
    EXPECT_EQ(pc::screenText(0, 2, 13), " \xB3 One  F2 \xB3 ");
    EXPECT_EQ(pc::screenText(0, 5, 13), " \xB3 More  \x10 \xB3 ");
    EXPECT_EQ(pc::screenText(0, 4, 13), " \xC3" + std::string(9, '\xC4') + "\xB4 ");
    EXPECT_EQ(pc::screenAttr(1, 1), 0x70);
    EXPECT_EQ(pc::screenAttr(13, 3), 0x08);  // shadow
  });
  keys({kbRight});
  at([] { EXPECT_EQ(pc::screenText(6, 1, 3), " \xDA\xC4"); });
  keys({kbEsc, kbAltX});
  app->run();
  // A box that would pass the right or bottom edge is moved back inside.
  TMenu m(*new TMenuItem("A rather long item text here", cmFar, kbNoKey));
  EXPECT_EQ(TMenuBox::boxRect(&m, TPoint{70, 1}, TRect(0, 0, 80, 25)), TRect(46, 1, 80, 4));
  EXPECT_EQ(TMenuBox::boxRect(&m, TPoint{0, 24}, TRect(0, 0, 80, 25)), TRect(0, 22, 34, 25));
}

TEST_F(MenuTest, OnlyTheReleaseOfALeftPressTheMenuSawPicksAnItem) {
  enum Act { Click, ReleaseOnly };
  struct Case {
    uint8_t button;
    Act act;
    int x, y;
    std::vector<ushort> commands;
    bool stillOpen;
  };
  constexpr int kTwoX = 4, kTwoY = 3;  // "Two" in the open File box
  const Case cases[] = {
      {pc::kLeftButton, Click, kTwoX, kTwoY, {cmTwo}, false},
      {pc::kRightButton, Click, kTwoX, kTwoY, {}, true},
      {pc::kMiddleButton, Click, kTwoX, kTwoY, {}, true},
      {pc::kLeftButton | pc::kRightButton, Click, kTwoX, kTwoY, {}, true},
      {pc::kLeftButton, ReleaseOnly, kTwoX, kTwoY, {}, true},  // its press came before
      {pc::kLeftButton, Click, 40, 12, {}, false},             // outside: the menu closes
      {pc::kRightButton, Click, 40, 12, {}, true},
      {pc::kMiddleButton, Click, 40, 12, {}, true},
  };
  for (const Case& c : cases) {
    const size_t i = &c - cases;
    keys({kbAltF});
    if (c.act == Click) hd->pushMouse(pc::EventKind::MouseDown, c.x, c.y, c.button);
    hd->pushMouse(pc::EventKind::MouseUp, c.x, c.y, 0);
    bool open = false;
    at([&] { open = pc::screenText(1, 1, 1) == "\xDA"; });
    keys({kbEsc, kbAltX});  // Esc leaves an open menu; on the desktop it does nothing
    menuApp->seen.clear();
    app->run();
    EXPECT_EQ(menuApp->seen, c.commands) << "case " << i;
    EXPECT_EQ(open, c.stillOpen) << "case " << i;
  }
  // On the bar: only a left press opens a menu, and a press dragged into the
  // box picks the item it is let go over.
  for (uint8_t button : {pc::kRightButton, pc::kMiddleButton}) {
    hd->pushMouse(pc::EventKind::MouseDown, 3, 0, button);
    hd->pushMouse(pc::EventKind::MouseUp, 3, 0, 0);
    at([] { EXPECT_NE(pc::screenText(1, 1, 1), "\xDA"); });
  }
  hd->pushMouse(pc::EventKind::MouseDown, 3, 0, pc::kLeftButton);
  hd->pushMouse(pc::EventKind::MouseMove, kTwoX, kTwoY, pc::kLeftButton);
  hd->pushMouse(pc::EventKind::MouseUp, kTwoX, kTwoY, 0);
  keys({kbAltX});
  menuApp->seen.clear();
  app->run();
  EXPECT_EQ(menuApp->seen, std::vector<ushort>{cmTwo});
}
