// The application object: start-up screen, mouse filter, context help, the
// menu keys and which command each reaches, the confirmation dialog.
#include <fstream>

#include "shell_fixture.h"

namespace {

std::string padded(const std::string& s, size_t w) { return s + std::string(w - s.size(), ' '); }

}  // namespace

TEST_F(ShellTest, AboutBoxFirstOverTheDesktopWithClockAndFreeMemory) {
  start();
  at([this] { app->idle(); });  // the clock and the indicator get their first figures
  snap();                      // 0: before any key
  keys({kbEnter});
  snap();                      // 1: About closed
  keys({kbAltX});
  app->run();
  // messageBox of the desktop: screen rows 8-16, columns 20-59
  EXPECT_EQ(snapText(0, 20, 8, 40), std::string("\xC9\xCD[\xFE]") + std::string(8, '\xCD') +
                                        " Information " + std::string(13, '\xCD') + "\xBB");
  EXPECT_EQ(snapText(0, 21, 10, 38), "             Kestrova! 2.30           ");
  EXPECT_EQ(snapText(0, 21, 11, 38), "           Data Base Manager          ");
  EXPECT_EQ(snapText(0, 35, 14, 10), "    OK   \xDC");
  EXPECT_EQ(snapAttr(0, 39, 14), 0x2F);  // OK focused
  EXPECT_EQ(snapAttr(0, 40, 14), 0x2E);  // its shortcut letter
  // menu bar, clock, status line, indicator
  EXPECT_EQ(snapText(0, 0, 0, 38), "  Area  Players  Maintenance  Utility ");
  EXPECT_EQ(snapAttr(0, 2, 0), 0x74);
  EXPECT_EQ(snapAttr(0, 3, 0), 0x70);
  EXPECT_EQ(snapText(0, 71, 0, 9), "12:34:56 ");
  EXPECT_EQ(snapAttr(0, 71, 0), 0x70);
  EXPECT_EQ(snapText(0, 0, 24, 30), " F1 Help  Alt-X Exit  F10 Menu");
  EXPECT_EQ(snapText(0, 67, 24, 13), "   123456789 ");
  EXPECT_EQ(snapAttr(0, 1, 24), 0x74);
  // the desktop comes back empty
  EXPECT_EQ(snapText(1, 0, 12, 80), std::string(80, '\xB0'));
  EXPECT_EQ(snapAttr(1, 30, 12), 0x71);
}

TEST_F(ShellTest, RightClickIsIgnoredLeftClickOpensTheMenu) {
  start();
  keys({kbEnter});
  mouse(pc::EventKind::MouseDown, 3, 0, pc::kRightButton);
  mouse(pc::EventKind::MouseUp, 3, 0, 0);
  snap();  // 0: nothing opened
  mouse(pc::EventKind::MouseDown, 3, 0, pc::kLeftButton | pc::kRightButton);
  mouse(pc::EventKind::MouseUp, 3, 0, 0);
  snap();  // 1: two buttons: nothing either
  mouse(pc::EventKind::MouseDown, 3, 0, pc::kLeftButton);
  mouse(pc::EventKind::MouseUp, 3, 0, 0);
  snap();  // 2: the Area menu
  mouse(pc::EventKind::MouseDown, 5, 6, pc::kLeftButton);  // "Game Maintenance"
  mouse(pc::EventKind::MouseUp, 5, 6, 0);
  keys({kbAltX});
  app->run();
  EXPECT_EQ(snapText(0, 0, 1, 4), "\xB0\xB0\xB0\xB0");
  EXPECT_EQ(snapText(1, 0, 1, 4), "\xB0\xB0\xB0\xB0");
  EXPECT_EQ(snapText(2, 0, 1, 4), " \xDA\xC4\xC4");
  EXPECT_EQ(app->seen, std::vector<ushort>{cmGameMaint});
}

TEST_F(ShellTest, MenuKeysFollowTheShadowingRule) {
  struct Case {
    std::vector<ushort> keys;
    std::vector<ushort> commands;
  };
  const Case cases[] = {
      {{kbAltB}, {cmBrowseArea}},   {{kbAltS}, {cmPstatsMaint}}, {{kbAltG}, {cmGameMaint}},
      {{kbAltC}, {cmCalcRatings}},  {{kbAltT}, {cmPairings}},    {{kbAltE}, {cmBBSName}},
      // Alt-A, Alt-P, Alt-M open menus instead; Enter takes their first item
      {{kbAltA, kbEnter}, {cmAreaMaint}},
      {{kbAltP, kbEnter}, {cmPlayerMaint}},
      {{kbAltM, kbEnter}, {cmCalcRatings}},
      {{kbAltU, kbDown, kbEnter}, {cmBBSName}},
      // an item key with a menu open
      {{kbAltP, kbAltB}, {cmBrowseArea}},
      // F10, Right, Down, Enter: the Players menu's first item
      {{kbF10, kbRight, kbDown, kbEnter}, {cmPlayerMaint}},
      // Esc in a drop-down leaves the menu: the second Enter does nothing
      {{kbAltA, kbEsc, kbEnter}, {}},
      // Left wraps from Area to Utility
      {{kbAltA, kbLeft, kbEnter}, {cmPairings}},
      {{kbAltP, kbDown, kbDown, kbDown, kbEnter}, {cmPstatsMaint}},
      {{kbAltP, kbUp, kbEnter}, {cmPbaseMaint}},
      {{kbAltX}, {}},
  };
  for (const Case& c : cases) {
    start();
    keys({kbEnter});
    for (ushort k : c.keys) hd->pushKey(k);
    keys({kbAltX});
    app->run();
    EXPECT_EQ(app->seen, c.commands) << "case " << (&c - cases);
    TObject::destroy(app);
    app = nullptr;
  }
}

TEST_F(ShellTest, StatusLineClicksSendTheirCommands) {
  start();
  keys({kbEnter});
  mouse(pc::EventKind::MouseDown, 24, 24, pc::kLeftButton);  // "F10 Menu"
  mouse(pc::EventKind::MouseUp, 24, 24, 0);
  keys({kbRight, kbDown});
  at([] { EXPECT_EQ(pc::screenText(8, 2, 14), " Player Maint "); });
  keys({kbEsc});
  mouse(pc::EventKind::MouseDown, 12, 24, pc::kRightButton);  // a right click: nothing
  mouse(pc::EventKind::MouseUp, 12, 24, 0);
  bool stillRunning = false;
  at([&] { stillRunning = true; });
  mouse(pc::EventKind::MouseDown, 12, 24, pc::kLeftButton);  // "Alt-X Exit"
  mouse(pc::EventKind::MouseMove, 40, 24, pc::kLeftButton);  // released elsewhere: nothing
  mouse(pc::EventKind::MouseUp, 40, 24, 0);
  at([this] { EXPECT_TRUE(app->seen.empty()); });
  mouse(pc::EventKind::MouseDown, 12, 24, pc::kLeftButton);
  mouse(pc::EventKind::MouseUp, 12, 24, 0);
  app->run();  // ends: the quit command came from the click
  EXPECT_TRUE(stillRunning);
}

TEST_F(ShellTest, RightAndMiddleClicksInAnOpenMenuRunNoItem) {
  start();
  keys({kbEnter});
  // Exit, then Calculate Ratings/Stats, under a right and a middle click.
  const struct {
    ushort menu;
    int x, y;
  } items[] = {{kbAltA, 5, 10}, {kbAltM, 20, 2}};
  for (const auto& it : items)
    for (uint8_t button : {pc::kRightButton, pc::kMiddleButton}) {
      keys({it.menu});
      if (it.menu == kbAltA) keys({kbEnd});
      mouse(pc::EventKind::MouseDown, it.x, it.y, button);
      mouse(pc::EventKind::MouseUp, it.x, it.y, 0);
      keys({kbEsc});
    }
  bool stillRunning = false;
  at([&] { stillRunning = true; });
  keys({kbAltX});
  app->run();
  EXPECT_TRUE(stillRunning);
  EXPECT_TRUE(app->seen.empty());
}

TEST_F(ShellTest, AltXEndsTheProgramWithAMenuOpenAndExitByItsHotLetter) {
  start();
  keys({kbEnter, kbAltA, kbAltX});
  app->run();  // returns: the quit command ended it
  TObject::destroy(app);
  app = nullptr;
  start();
  keys({kbEnter, kbAltA});
  hd->pushKey(pc::key::ofChar('x'));
  app->run();
  EXPECT_TRUE(app->seen.empty());
}

TEST_F(ShellTest, MenuBoxLayoutAndTheTrailingBlankOfBaseStatsAdds) {
  start();
  keys({kbEnter, kbAltP});
  snap();
  keys({kbEsc, kbAltA});
  snap();
  keys({kbEsc, kbAltX});
  app->run();
  // Players box: bar item " Players " at columns 7..15, box from column 6;
  // width 23 + 6 + 2 (an empty shortcut text) = 31.
  EXPECT_EQ(snapText(0, 6, 1, 31), " \xDA" + std::string(27, '\xC4') + "\xBF ");
  EXPECT_EQ(snapText(0, 6, 2, 31), " \xB3 " + padded("Player Maint", 26) + "\xB3 ");
  EXPECT_EQ(snapText(0, 6, 8, 31), " \xB3 " + padded("Player Base Stats Adds ", 26) + "\xB3 ");
  EXPECT_EQ(snapText(0, 6, 9, 31), " \xB3 " + padded("Player Base Stats Maint", 26) + "\xB3 ");
  EXPECT_EQ(snapAttr(0, 8, 2), 0x20);  // the first item highlighted
  EXPECT_EQ(snapAttr(0, 8, 3), 0x70);
  EXPECT_EQ(snapAttr(0, 9, 0), 0x20);  // "Players" selected on the bar
  EXPECT_EQ(snapAttr(0, 37, 5), 0x08); // the box's shadow
  // Area box: Exit with its shortcut text at the right
  EXPECT_EQ(snapText(1, 0, 10, 26), " \xB3 Exit           ALT+X \xB3 ");
  EXPECT_EQ(snapAttr(1, 4, 10), 0x74);  // the hot letter x
}

namespace {

struct RecordingDialog : TDialog {
  RecordingDialog() : TDialog(TRect(0, 0, 30, 6), "x") {}
  void handleEvent(TEvent& e) override {
    if (e.what == evCommand) seen.push_back(e.message.command);
    TDialog::handleEvent(e);
  }
  std::vector<ushort> seen;
};

}  // namespace

TEST_F(ShellTest, StatusLineKeysBecomeCommandsInsideDialogs) {
  start();
  RecordingDialog* d = new RecordingDialog;
  keys({kbAltX, kbF10, kbEsc});
  EXPECT_EQ(TProgram::deskTop->execView(d), cmCancel);
  // The About command the constructor posted is still pending: it comes first.
  EXPECT_EQ(d->seen, (std::vector<ushort>{cmAbout, cmQuit, cmMenu, cmCancel}));
  TObject::destroy(d);
}

TEST_F(ShellTest, IsItOkGeometryAndAnswers) {
  start();
  snap();
  keys({kbEsc});
  EXPECT_EQ(app->IsItOk("Save"), -1);
  EXPECT_EQ(ks::myval, cmCancel);
  // (4, 2, 39, 10) on the desktop: screen columns 4..38, rows 3..10
  EXPECT_EQ(snapText(0, 4, 3, 35), "\xC9\xCD[\xFE]" + std::string(29, '\xCD') + "\xBB");
  EXPECT_EQ(snapText(0, 38, 3, 1), "\xBB");
  EXPECT_EQ(snapText(0, 4, 10, 1), "\xC8");
  // the label (2, 3, 33, 4): text from column 1 of it
  EXPECT_EQ(snapText(0, 6, 6, 31), " Are you sure you want to Save ");
  EXPECT_EQ(snapText(0, 6, 8, 10), "   Yes   \xDC");
  EXPECT_EQ(snapText(0, 18, 8, 10), "  Cancel \xDC");
  // Cancel, inserted last, has the focus and with it the default role.
  EXPECT_EQ(snapAttr(0, 8, 8), 0x20);
  EXPECT_EQ(snapAttr(0, 19, 8), 0x2F);
  EXPECT_EQ(snapAttr(0, 20, 8), 0x2E);

  struct Case {
    std::vector<ushort> keys;
    int16_t result;
    int16_t myval;
  };
  const Case cases[] = {
      {{kbAltY}, 0, cmYes},
      {{pc::key::ofChar('y')}, 0, cmYes},
      {{kbAltC}, -1, cmCancel},
      {{kbEsc}, -1, cmCancel},
      // Cancel, inserted last, has the focus: Enter presses it
      {{kbEnter}, -1, cmCancel},
      {{kbShiftTab, kbEnter}, 0, cmYes},
  };
  for (const Case& c : cases) {
    for (ushort k : c.keys) hd->pushKey(k);
    EXPECT_EQ(app->IsItOk("Re-Calculate Ratings"), c.result);
    EXPECT_EQ(ks::myval, c.myval);
  }
}

TEST_F(ShellTest, CommandsNotInTheTableStayUncleared) {
  start();
  app->probe = false;
  for (ushort cmd : {cmFindArea, ushort(215), ushort(208), ushort(300)}) {
    TEvent e;
    e.what = evCommand;
    e.message.command = cmd;
    e.message.infoPtr = nullptr;
    app->handleEvent(e);
    EXPECT_EQ(e.what, evCommand) << cmd;
    EXPECT_EQ(e.message.command, cmd);
  }
}

TEST_F(ShellTest, HelpShowsTheTopicOfTheHighlightedItem) {
  installHelp();
  struct Case {
    std::vector<ushort> keys;
    const char* firstLine;
  };
  const Case cases[] = {
      {{kbAltM, kbF1}, " Calculate Ratings/Stats"},
      {{kbAltA, kbEnd, kbF1}, " Kestrova! Data Base Manager"},  // Exit: no context
      {{kbAltA, kbDown, kbDown, kbF1}, " Browse Area"},
      {{kbAltU, kbEnd, kbF1}, " Enter Your BBS Name"},
      {{kbF1}, " Kestrova! Data Base Manager"},                 // the menu bar at rest
  };
  for (const Case& c : cases) {
    start();
    keys({kbEnter});
    for (ushort k : c.keys) hd->pushKey(k);
    snap();
    keys({kbF1});  // nothing while the help is open
    snap();
    keys({kbEsc});
    snap();  // help closed, the menu (if one was open) still there
    keys({kbEsc, kbEsc, kbAltX});
    size_t base = snaps.size();
    app->run();
    // the help window: 50 x 18 at (15, 3); its viewer at (17, 4)
    EXPECT_EQ(snapText(base, 15, 3, 50),
              "\xC9\xCD[\xFE]" + std::string(17, '\xCD') + " Help " + std::string(17, '\xCD') +
                  "[\x18]\xCD\xBB");
    EXPECT_EQ(snapText(base, 17, 4, 46), padded(c.firstLine, 46)) << c.firstLine;
    EXPECT_EQ(snapAttr(base, 17, 4), 0x30);
    EXPECT_EQ(snapAttr(base, 15, 3), 0x3F);
    EXPECT_EQ(snapText(base + 1, 17, 4, 46), padded(c.firstLine, 46));
    EXPECT_NE(snapText(base + 2, 15, 3, 50).substr(0, 2), "\xC9\xCD");
    EXPECT_TRUE(app->seen.empty());
    TObject::destroy(app);
    app = nullptr;
  }
}

TEST_F(ShellTest, TheHelpWindowZoomsAndSizesOverTheDesktopOnly) {
  installHelp();
  start();
  keys({kbEnter, kbAltM, kbF1});
  mouse(pc::EventKind::MouseDown, 61, 3, pc::kLeftButton);  // its zoom icon
  mouse(pc::EventKind::MouseUp, 61, 3, 0);
  snap();  // 0: zoomed
  mouse(pc::EventKind::MouseDown, 79, 23, pc::kLeftButton);  // the corner, dragged
  mouse(pc::EventKind::MouseMove, 30, 10, pc::kLeftButton);
  mouse(pc::EventKind::MouseUp, 30, 10, 0);
  snap();  // 1: 31 x 10
  keys({kbEsc});
  snap();  // 2: closed, the menu still open
  keys({kbEsc, kbAltX});
  app->run();
  EXPECT_EQ(snapText(0, 0, 1, 5), "\xC9\xCD[\xFE]");
  EXPECT_EQ(snapText(0, 75, 1, 5), "[\x12]\xCD\xBB");
  EXPECT_EQ(snapText(0, 2, 2, 24), " Calculate Ratings/Stats");
  EXPECT_EQ(snapText(0, 78, 23, 2), "\xC4\xD9");
  EXPECT_EQ(snapText(1, 0, 1, 31), "\xC9\xCD[\xFE]" + std::string(7, '\xCD') + " Help " +
                                       std::string(8, '\xCD') + "[\x18]\xCD\xBB");
  EXPECT_EQ(snapText(1, 29, 10, 2), "\xC4\xD9");
  for (size_t i : {0, 1, 2}) {
    EXPECT_EQ(snapText(i, 0, 24, 30), " F1 Help  Alt-X Exit  F10 Menu") << i;
    EXPECT_EQ(snapText(i, 0, 0, 16), "  Area  Players ") << i;
  }
  EXPECT_EQ(snapText(2, 16, 2, 25), "\xB3 Calculate Ratings/Stats");
}

TEST_F(ShellTest, HelpInTheAboutBoxAndInADialogUsesTheirContexts) {
  installHelp();
  start();
  keys({kbF1});
  snap();
  keys({kbEsc, kbEnter, kbAltX});
  app->run();
  EXPECT_EQ(snapText(0, 17, 4, 28), " Kestrova! Data Base Manager");
  // a dialog with help context 16
  TObject::destroy(app);
  app = nullptr;
  start();
  TDialog* d = new TDialog(TRect(0, 0, 30, 6), "x");
  d->helpCtx = hcCalcRatings;
  keys({kbF1});
  snap();
  keys({kbEsc, kbEsc});
  TProgram::deskTop->execView(d);
  TObject::destroy(d);
  EXPECT_EQ(snapText(1, 17, 4, 24), " Calculate Ratings/Stats");
}

TEST_F(ShellTest, MissingOrDamagedHelpFileShowsNoHelp) {
  const std::string none = padded("", 46);
  const std::string sentence = padded(" No help available in this context.", 46);
  for (int variant = 0; variant < 3; ++variant) {
    if (variant == 1) {
      std::ofstream(home + "/KSSYSHLP.HLP", std::ios::binary) << "FBHF\x01\x02\x03\x04\xFF\xFF\xFF\x7F";
    } else if (variant == 2) {
      std::filesystem::remove(home + "/KSSYSHLP.HLP");
      std::ofstream(home + "/kssyshlp.hlp", std::ios::binary) << "not a help file";
    }
    start();
    keys({kbEnter, kbAltM, kbF1});
    snap();
    keys({kbEsc, kbEsc, kbAltX});
    size_t base = snaps.size();
    app->run();
    EXPECT_EQ(snapText(base, 17, 4, 46), none) << variant;
    EXPECT_EQ(snapText(base, 17, 5, 46), sentence) << variant;
    TObject::destroy(app);
    app = nullptr;
  }
}
