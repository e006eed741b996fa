// Command sequences with the real tables and browsers, in a fresh home
// directory: what the operator sees between the commands.
#include "door/DBASERTN.h"
#include "door/REPORT.h"
#include "screen/BROWSE.h"
#include "shell_fixture.h"

namespace {

bool desktopRow(int row) { return pc::screenRow(row) == std::string(80, '\xB0'); }

}  // namespace

class SequenceTest : public ShellTest {
 public:
  void SetUp() override {
    ShellTest::SetUp();
    ks::InitBrowse();
    // The steps of a run as the full-screen program shows them.
    ks::report::setListener(&onScreen_);
    ks::InitCodeBase();
    start();
    app->probe = false;
  }
  void TearDown() override {
    ks::report::setListener(nullptr);
    ShellTest::TearDown();
  }

 private:
  ks::report::ScreenListener onScreen_;
};

TEST_F(SequenceTest, BrowseAreaThenEscReturnsToTheMenu) {
  keys({kbEnter, kbAltB});
  at([] { EXPECT_FALSE(desktopRow(12)) << pc::screenDump(); });  // the browser is up
  keys({kbEsc});
  at([] {
    EXPECT_EQ(ks::TRECNO, 0);
    EXPECT_TRUE(desktopRow(12)) << pc::screenDump();
    EXPECT_EQ(pc::screenText(0, 0, 7), "  Area ");
  });
  keys({kbAltX});
  app->run();
}

TEST_F(SequenceTest, CancelledConfirmationsStartNothing) {
  for (ushort key : {kbAltT, kbAltC}) {
    ks::TRECNO = 77;
    keys({kbEnter, key});
    at([] { EXPECT_EQ(pc::screenText(6, 6, 31), " Are you sure you want to " + std::string(pc::screenText(32, 6, 5))); });
    keys({kbEsc});
    at([] {
      EXPECT_EQ(ks::TRECNO, 77);  // no area browser ran
      EXPECT_TRUE(desktopRow(12)) << pc::screenDump();
      EXPECT_EQ(ks::myval, cmCancel);
    });
    keys({kbAltX});
    app->run();
    TObject::destroy(app);
    app = nullptr;
    start();
    app->probe = false;
  }
}

TEST_F(SequenceTest, AreaChoiceEscSkipsTheSecondBrowserAndTheDialog) {
  for (ushort key : {kbAltS, ushort(0)}) {
    keys({kbEnter});
    if (key)
      keys({key});
    else
      keys({kbAltP, kbUp, kbUp, kbEnter});  // Player Base Stats Adds
    keys({kbEsc});  // leaves the area browser
    at([] {
      EXPECT_EQ(ks::TRECNO, 0);
      EXPECT_TRUE(desktopRow(12)) << pc::screenDump();
    });
    keys({kbAltX});
    app->run();
    TObject::destroy(app);
    app = nullptr;
    start();
    app->probe = false;
  }
}

TEST_F(SequenceTest, BatchStepsReachTheTerminalOverTheDesktopWhileTheyWork) {
  // What the terminal shows during the run, which reads no key: every frame
  // presented while a step's message is up.
  std::vector<std::string> shown;
  bool dialogUnder = false, desktopUnder = true;
  keys({kbEnter, kbAltC});
  at([this] { EXPECT_NE(hd->frameText(6, 6, 12), std::string(12, '\xB0')); });  // the question
  keys({'y'});
  at([this] { hd->onPresent = nullptr; });
  hd->onPresent = [&] {
    const std::string box = hd->frameText(15, 10, 40);
    if (box.substr(0, 2) != "\xBA ") return;
    shown.push_back(box.substr(2, box.find(" \xBA") - 2));
    for (int r = 1; r < 24; ++r)
      if (hd->frameText(0, r, 80).find("Are you sure") != std::string::npos) dialogUnder = true;
    desktopUnder = desktopUnder && hd->frameText(0, 6, 80) == std::string(80, '\xB0');
  };
  keys({kbAltX});
  app->run();
  const std::vector<std::string> steps = {"Resetting original Ratings", "Recalculating Area Stats",
                                          "Calculating All Ratings"};
  std::vector<std::string> distinct;
  for (const std::string& s : shown)
    if (distinct.empty() || distinct.back() != s) distinct.push_back(s);
  EXPECT_EQ(distinct, steps);
  EXPECT_FALSE(dialogUnder);
  EXPECT_TRUE(desktopUnder);
}

TEST_F(SequenceTest, TheBrowserShowsNoCursorAfterADialogWithAnInputLine) {
  // Browse Player on the new table's one row; Enter opens the player dialog.
  keys({kbEnter, kbAltP, kbDown, kbDown, kbEnter});
  at([this] { EXPECT_FALSE(hd->frameCursor().visible) << "the browser"; });
  keys({kbEnter});
  at([this] { EXPECT_TRUE(hd->frameCursor().visible) << "the dialog's input line"; });
  keys({kbEsc});
  at([this] {
    EXPECT_FALSE(desktopRow(12)) << pc::screenDump();  // the browser again
    EXPECT_FALSE(hd->frameCursor().visible) << "the browser after the dialog";
  });
  keys({kbDown, kbPgDn});
  at([this] { EXPECT_FALSE(hd->frameCursor().visible) << "after Down and PgDn"; });
  keys({kbDel});
  at([this] { EXPECT_FALSE(hd->frameCursor().visible) << "the delete question"; });
  keys({'n', kbEsc, kbAltX});
  app->run();
}

TEST_F(SequenceTest, AnErrorBoxDuringAStepLeavesTheTerminalOnceAnswered) {
  UseScreenReports();
  app->drawView();
  ks::report::Step("Working on the tables");
  keys({kbEnter});  // OK
  ks::report::Error(0, "PSTATS.DBF", "cannot be read");
  // The step goes on without reading a key: the terminal shows its message
  // again, not the answered box.
  EXPECT_EQ(hd->frameText(15, 10, 25), "\xBA Working on the tables \xBA");
  for (int r = 8; r <= 16; ++r)
    EXPECT_EQ(hd->frameText(0, r, 80).find("Error"), std::string::npos) << r;
  ks::report::StepDone();
  ks::report::setListener(nullptr);
}
