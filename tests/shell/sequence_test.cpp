// Command sequences with the real tables and browsers, in a fresh home
// directory: what the operator sees between the commands.
#include "db/DBASERTN.h"
#include "screen/BROWSE.h"
#include "shell_fixture.h"

namespace {

bool desktopRow(int row) { return pc::screenRow(row) == std::string(80, '\xB0'); }

}  // namespace

class SequenceTest : public ShellTest {
 public:
  void SetUp() override {
    ShellTest::SetUp();
    ks::InitCodeBase();
    start();
    app->probe = false;
  }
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
