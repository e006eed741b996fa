// The help compiler and the help file reader: numbering, paragraphs, cross
// references, the index; the viewer's wrapping and keys; damaged files.
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/helpc/helpc.h"
#include "tv_fixture.h"

namespace {

helpc::Result compileText(const std::string& src) {
  std::istringstream in(src);
  return helpc::compile(in, "test.txt");
}

THelpFile fileOf(const helpc::Result& r) { return THelpFile(r.file); }

std::string allText(const THelpTopic& t) {
  std::string s;
  for (const TParagraph& p : t.paragraphs) s += p.text;
  return s;
}

std::vector<uint8_t> readFile(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// getTopic answers an unknown context with a placeholder topic, not null, so the tests recognise
// it by its content: one unwrapped paragraph holding noHelpText.
bool isNoHelp(THelpTopic* t) {
  return t->paragraphs.size() == 1 && t->paragraphs[0].text == noHelpText && !t->paragraphs[0].wrap;
}

}  // namespace

TEST(HelpCompiler, NumbersNamesFromTheCounter) {
  // First takes 3, the counter's starting value. Open=10 moves the counter, so its two further
  // names take 11 and 12, and Later goes on at 13. The upper-case .TOPIC must be accepted too.
  helpc::Result r = compileText(
      ".topic First\nOne\n.topic Open=10, OpenFile, FOpen\nTwo\n.TOPIC Later\nThree\n");
  ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
  THelpFile f = fileOf(r);
  EXPECT_EQ(f.indexSize(), 20);  // context 13 grows the index to 20 entries
  struct Case {
    int context;
    const char* text;
  };
  const Case cases[] = {{3, "One "}, {10, "Two "}, {11, "Two "}, {12, "Two "}, {13, "Three "}};
  for (const Case& c : cases) {
    THelpTopic* t = f.getTopic(c.context);
    EXPECT_EQ(allText(*t), c.text) << c.context;
    TObject::destroy(t);
  }
  // Contexts without a topic: unused entries inside the index (0 to 19), then 20, the first one
  // past it, a negative number and one far beyond.
  for (int ctx : {0, 1, 2, 4, 9, 14, 19, 20, -1, 5000}) {
    THelpTopic* t = f.getTopic(ctx);
    EXPECT_TRUE(isNoHelp(t)) << ctx;
    TObject::destroy(t);
  }
  // OpenFile (11) closes the list with a semicolon although Later has 13, so the constants are not
  // listed by number.
  EXPECT_NE(r.symbols.find("  hcFOpen              = 12,\n"), std::string::npos) << r.symbols;
  EXPECT_NE(r.symbols.find("  hcOpenFile           = 11;\n"), std::string::npos) << r.symbols;
}

TEST(HelpCompiler, ErrorsAndWarnings) {
  struct Case {
    std::string src;
    const char* message;
  };
  // Only the first error is compared, and as a substring, so text around the message may change.
  // After an error the result must hold no file bytes at all.
  const Case cases[] = {
      {"text first\n.topic A\nx\n", "TOPIC expected"},
      {".topic A\nx\n.bogus\n", "TOPIC expected"},
      {".topic A, A\nx\n", "Redefinition of A"},
      {".topic A\nsee {B\n", "Unterminated topic reference"},
      {".topic A=99999\nx\n", "Topic number too large"},
      {".topic A\n" + std::string(300, 'x') + "\n", "Line too long"},
      {"", "No topics"},
  };
  for (const Case& c : cases) {
    helpc::Result r = compileText(c.src);
    EXPECT_FALSE(r.ok) << c.src;
    ASSERT_FALSE(r.errors.empty()) << c.src;
    EXPECT_NE(r.errors[0].find(c.message), std::string::npos) << r.errors[0];
    EXPECT_TRUE(r.file.empty());
  }
  // A reference to an unknown topic is only a warning: the file is still written, and the
  // reference stays in the topic with -1 as its target.
  helpc::Result r = compileText(".topic A\nsee {nowhere}\n");
  EXPECT_TRUE(r.ok);
  ASSERT_EQ(r.warnings.size(), 1u);
  THelpFile f = fileOf(r);
  THelpTopic* t = f.getTopic(3);
  ASSERT_EQ(t->getNumCrossRefs(), 1);
  EXPECT_EQ(t->crossRefs[0].ref, -1);
  TObject::destroy(t);
}

TEST(HelpCompiler, ParagraphsBlankLinesAndCrossReferences) {
  helpc::Result r = compileText(
      ".topic Main=0\r\n"
      "\r\n"
      " Title line\r\n"
      "\r\n"
      "First line of text\r\n"
      "goes on with {Other} and {a link:Other}.\r\n"
      "  fixed one\r\n"
      "  fixed two\r\n"
      "\r\n"
      "\r\n"
      ".topic Other\r\n"
      "Back to {Main}.\r\n");
  ASSERT_TRUE(r.ok);
  THelpFile f = fileOf(r);
  THelpTopic* t = f.getTopic(0);
  ASSERT_EQ(t->paragraphs.size(), 3u);
  EXPECT_FALSE(t->paragraphs[0].wrap);
  // The blank line above a paragraph becomes its leading newline. Indented lines stay as they are
  // and unwrapped.
  EXPECT_EQ(t->paragraphs[0].text, "\n Title line\n");
  EXPECT_TRUE(t->paragraphs[1].wrap);
  // Source lines of a wrapped paragraph are joined by one blank, and a blank also ends it. The
  // blank inside a reference's text becomes 0xFF, so wrapping cannot split the reference.
  EXPECT_EQ(t->paragraphs[1].text, "\nFirst line of text goes on with Other and a\xFFlink. ");
  // The two blank lines before the next .topic are dropped, not added to this paragraph.
  EXPECT_EQ(t->paragraphs[2].text, "  fixed one\n  fixed two\n");
  ASSERT_EQ(t->getNumCrossRefs(), 2);
  std::string all = allText(*t);
  EXPECT_EQ(t->crossRefs[0].ref, 1);  // Main=0 set the counter to 0
  // Offsets count from 1 through the text of all paragraphs together, hence the - 1 for substr.
  EXPECT_EQ(all.substr(t->crossRefs[0].offset - 1, t->crossRefs[0].length), "Other");
  EXPECT_EQ(all.substr(t->crossRefs[1].offset - 1, t->crossRefs[1].length), "a\xFFlink");
  t->setWidth(46);
  EXPECT_EQ(t->getLine(1), "");
  EXPECT_EQ(t->getLine(2), " Title line");
  EXPECT_EQ(t->getLine(3), "");
  // This line takes 42 columns with its blank; the 7 characters of the link and its full stop
  // would make 49, over the width of 46, so they move down together.
  EXPECT_EQ(t->getLine(4), "First line of text goes on with Other and ");
  EXPECT_EQ(t->getLine(5), "a\xFFlink. ");
  EXPECT_EQ(t->getLine(6), "  fixed one");
  EXPECT_EQ(t->numLines(), 7);
  TPoint loc;
  uchar len;
  int ref;
  t->getCrossRef(1, loc, len, ref);
  EXPECT_EQ(loc, (TPoint{0, 5}));
  EXPECT_EQ(len, 6);
  t->getCrossRef(0, loc, len, ref);
  EXPECT_EQ(loc, (TPoint{32, 4}));
  TObject::destroy(t);
}

TEST(HelpTopic, WrapsAtTheLastBlankAndBreaksLongWordsHard) {
  THelpTopic t;
  t.addParagraph(true,
                 "A file viewer views the contents of a text file. You can use the arrow keys "
                 "to move about in the file. A file is loaded via the File\xB3Open menu item. ");
  t.setWidth(46);
  EXPECT_EQ(t.getLine(1), "A file viewer views the contents of a text ");
  // The words fill exactly 46 columns. The blank after "about" is the 47th character and still
  // belongs to this line, so a trailing blank does not count against the width.
  EXPECT_EQ(t.getLine(2), "file. You can use the arrow keys to move about ");
  EXPECT_EQ(t.getLine(3), "in the file. A file is loaded via the ");
  EXPECT_EQ(t.getLine(4), "File\xB3Open menu item. ");
  EXPECT_EQ(t.numLines(), 4);
  THelpTopic u;
  // 50 letters at width 20 are cut into 20, 20 and 10, and the next word goes on behind the last
  // piece.
  u.addParagraph(true, std::string(50, 'x') + " y ");
  u.setWidth(20);
  EXPECT_EQ(u.getLine(1), std::string(20, 'x'));
  EXPECT_EQ(u.getLine(2), std::string(20, 'x'));
  EXPECT_EQ(u.getLine(3), std::string(10, 'x') + " y ");
}

TEST(HelpFile, TheProgramsHelpFileHasEveryContext) {
  THelpFile f(readFile(KS_HELP_FILE));
  ASSERT_GT(f.indexSize(), 23);
  // The loop runs past 23, so a topic added to the help file at 24 to 30 fails here until the
  // expected range is changed with it.
  for (int ctx = 0; ctx <= 30; ++ctx) {
    THelpTopic* t = f.getTopic(ctx);
    bool expected = ctx == 0 || (ctx >= 5 && ctx <= 23);
    EXPECT_EQ(!isNoHelp(t), expected) << ctx;
    TObject::destroy(t);
  }
  // Missing file: an empty stream reader.
  THelpFile none(new std::ifstream("/nonexistent/KSSYSHLP.HLP", std::ios::binary));
  EXPECT_EQ(none.indexSize(), 0);
  THelpTopic* t = none.getTopic(0);
  EXPECT_TRUE(isNoHelp(t));
  TObject::destroy(t);
}

// The player game status topic says which games the walk changes: every
// game of the player except those Deleted, Join or Completed.
TEST(HelpFile, ThePlayerGameStatusTopicNamesTheGamesItLeavesAlone) {
  THelpFile f(readFile(KS_HELP_FILE));
  THelpTopic* t = f.getTopic(22);
  // The width must be set before lines are counted or read. Joining the wrapped lines lets a
  // phrase be found even where it runs over a line end.
  t->setWidth(60);
  std::string text;
  for (int i = 1; i <= t->numLines(); ++i) text += t->getLine(i);  // each line keeps its last blank
  TObject::destroy(t);
  EXPECT_NE(text.find("The player game status dialog"), std::string::npos) << text;
  EXPECT_NE(text.find("except the games that are Deleted (D), Join (J) or Completed (C)"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("each game"), std::string::npos) << text;
}

TEST(HelpFile, DamagedCopiesNeverCrash) {
  const std::vector<uint8_t> good = readFile(KS_HELP_FILE);
  ASSERT_GT(good.size(), 100u);
  // Makes every call a viewer would make on a topic and checks no result: damaged bytes may give
  // any text, but each call has to return.
  auto readAll = [](std::vector<uint8_t> bytes) {
    THelpFile f(std::move(bytes));
    for (int ctx = 0; ctx < 26; ++ctx) {
      THelpTopic* t = f.getTopic(ctx);
      t->setWidth(46);
      for (int i = 0; i < t->getNumCrossRefs(); ++i) {
        TPoint loc;
        uchar len;
        int ref;
        t->getCrossRef(i, loc, len, ref);
      }
      (void)t->numLines();
      TObject::destroy(t);
    }
  };
  // First the file cut short at every seventh length, starting with no bytes at all, then the
  // whole file with all bits of one byte inverted, for each byte in turn. Each round copies the
  // file, so the time grows with the square of its size.
  for (size_t n = 0; n < good.size(); n += 7) readAll(std::vector<uint8_t>(good.begin(), good.begin() + n));
  for (size_t i = 0; i < good.size(); ++i) {
    std::vector<uint8_t> bad = good;
    bad[i] ^= 0xFF;
    readAll(bad);
  }
  // Hand-made damage: counts and offsets that point outside the file.
  auto patch32 = [](std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (size_t k = 0; k < 4; ++k) v.at(at + k) = static_cast<uint8_t>(x >> (8 * k));
  };
  std::vector<uint8_t> b = good;
  // Offset 8 holds the position of the index. The largest positive 32-bit number and then
  // 0xFFFFFFF0, which is -16 when read as signed, must both leave an empty index.
  patch32(b, 8, 0x7FFFFFFF);
  THelpFile f1(b);
  EXPECT_EQ(f1.indexSize(), 0);
  b = good;
  patch32(b, 8, 0xFFFFFFF0);
  THelpFile f2(b);
  EXPECT_EQ(f2.indexSize(), 0);
  b = good;
  size_t indexPos = good[8] | good[9] << 8 | good[10] << 16 | good[11] << 24;
  b[indexPos + 13] = 0xFF;  // entry count 0xFFxx: more entries than bytes
  b[indexPos + 14] = 0xFF;
  THelpFile f3(b);
  EXPECT_EQ(f3.indexSize(), 0);
  b = good;
  patch32(b, indexPos + 15, 0x00FFFFFF);  // context 0 points beyond the end
  THelpFile f4(b);
  THelpTopic* t = f4.getTopic(0);
  EXPECT_TRUE(isNoHelp(t));
  TObject::destroy(t);
  b = good;
  // Only the low two bytes of context 0's position are read, so topic 0 has to start below 65536
  // for the next write to land in it.
  size_t topic0 = static_cast<size_t>(good.at(indexPos + 15)) | static_cast<size_t>(good.at(indexPos + 16)) << 8;
  b.at(topic0 + 15) = 0xFF;  // first paragraph's size: 0xFFxx bytes
  THelpFile f5(b);
  t = f5.getTopic(0);
  EXPECT_TRUE(isNoHelp(t));
  TObject::destroy(t);
}

namespace {

// An application with the help colours appended to its palette.
class HelpApp : public TApplication {
 public:
  // TProgInit is a virtual base, so the most derived class has to construct it; the arguments
  // TApplication would pass are ignored here.
  HelpApp() : TProgInit(&TApplication::initStatusLine, &TApplication::initMenuBar, &TApplication::initDeskTop) {}
  TPalette& getPalette() const override {
    // Static because a reference to it is returned. The length is given explicitly since the
    // string contains zero bytes: 15 + 16 + 16 + 16 + 8 = 71, to be changed together with the
    // string.
    static TPalette p(
        "\x71\x70\x78\x74\x20\x28\x24\x17\x1F\x1A\x31\x31\x1E\x71\x00"
        "\x37\x3F\x3A\x13\x13\x3E\x21\x00\x70\x7F\x7A\x13\x13\x70\x7F\x00"
        "\x70\x7F\x7A\x13\x13\x70\x70\x7F\x7E\x20\x2B\x2F\x78\x2E\x70\x30"
        "\x3F\x3E\x1F\x2F\x1A\x20\x72\x31\x31\x30\x2F\x3E\x31\x13\x00\x00"
        "\x37\x3F\x3A\x13\x13\x30\x3E\x1E",
        71);
    return p;
  }
};

class HelpWindowTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The headless display has to be in place before the application is created and draws on it.
    // The fixture keeps only its address; TearDown destroys the application alone, so each test
    // destroys its own window.
    hd = &pc::installHeadless();
    app = new HelpApp;
    app->drawView();
  }
  void TearDown() override { TObject::destroy(app); }
  pc::HeadlessDisplay* hd;
  HelpApp* app;
};

}  // namespace

TEST_F(HelpWindowTest, TabSelectsReferencesEnterFollowsAndKeysScroll) {
  std::string src = ".topic Main=0\nSee {Second} or {Third}.\n";
  for (int i = 0; i < 30; ++i) src += " line " + std::to_string(i) + "\n";
  src += ".topic Second\nThe second topic.\n.topic Third\nThe third.\n";
  helpc::Result r = compileText(src);
  ASSERT_TRUE(r.ok);
  // The window is given the help file, and the test never deletes it.
  THelpWindow* w = new THelpWindow(new THelpFile(r.file), 0);
  std::vector<std::string> rows;
  std::vector<uint8_t> at;
  // Each call adds one row but two attributes, so call n has its row in rows[n] and its colours in
  // at[2n] and at[2n + 1]. The text starts at column 17: "Second" follows "See " at 21 and "Third"
  // comes 10 further on.
  auto grab = [&] {
    rows.push_back(pc::screenText(17, 4, 46));
    at.push_back(pc::screenAttr(21, 4));  // "Second"
    at.push_back(pc::screenAttr(31, 4));  // "Third"
  };
  // Nothing runs while the queue is filled. execView takes the keys and actions in this order, so
  // each grab sees the screen as the keys before it left it, and the queue has to end with a key
  // that closes the window.
  hd->pushAction(grab);                      // 0
  hd->pushKey(kbTab);
  hd->pushAction(grab);                      // 1: Third selected
  // With two references, this Tab goes round from Third to Second, and the Shift-Tab further down
  // goes round the other way; Enter opens Third only if both do.
  hd->pushKey(kbTab);
  hd->pushKey(kbDown);
  hd->pushKey(kbDown);
  hd->pushAction(grab);                      // 2: scrolled two lines
  hd->pushKey(kbCtrlPgDn);
  hd->pushAction(grab);                      // 3: bottom
  hd->pushKey(kbCtrlPgUp);
  hd->pushKey(kbShiftTab);                   // back to Third
  hd->pushKey(kbEnter);
  hd->pushAction(grab);                      // 4: the third topic
  hd->pushKey(kbEsc);
  EXPECT_EQ(app->execView(w), cmClose);
  TObject::destroy(w);
  EXPECT_EQ(rows[0].substr(0, 21), "See Second or Third. ");
  EXPECT_EQ(at[0], 0x1E);  // reference 1 selected
  EXPECT_EQ(at[1], 0x3E);
  EXPECT_EQ(at[2], 0x3E);
  EXPECT_EQ(at[3], 0x1E);
  EXPECT_EQ(rows[2].substr(0, 8), " line 1 ");
  EXPECT_EQ(rows[3].substr(0, 9), " line 14 ");  // 31 lines, 16 shown: top line 16
  EXPECT_EQ(rows[4].substr(0, 10), "The third.");
  EXPECT_EQ(pc::screenAttr(17, 4), 0x71);  // the window is gone: desktop again
}

TEST_F(HelpWindowTest, CloseIconEndsTheHelpWindow) {
  // Without a help file the window must still open, show the built-in text and close normally.
  THelpWindow* w = new THelpWindow(nullptr, 0);
  hd->pushAction([] {
    EXPECT_EQ(pc::screenText(17, 5, 35), " No help available in this context.");
    EXPECT_EQ(pc::screenAttr(17, 5), 0x30);
  });
  // The window's corner is at (15, 3), and its title row begins with two frame characters and a
  // bracket, which puts the icon 3 columns in.
  hd->pushMouse(pc::EventKind::MouseDown, 15 + 3, 3, pc::kLeftButton);
  hd->pushMouse(pc::EventKind::MouseUp, 15 + 3, 3, 0);
  EXPECT_EQ(app->execView(w), cmClose);
  TObject::destroy(w);
}

TEST_F(HelpWindowTest, ZoomsByItsIconAndCommandAndSizesByItsCornerWithinTheDesktop) {
  // One paragraph of 30 numbered words: how it wraps shows the viewer's width.
  std::string para;
  for (int i = 10; i < 40; ++i) para += "w" + std::to_string(i) + " ";
  helpc::Result r = compileText(".topic Main=0\n" + para + "\n");
  ASSERT_TRUE(r.ok);
  THelpWindow* w = new THelpWindow(new THelpFile(r.file), 0);
  struct Seen {
    TRect bounds;
    std::string title, firstLine, bottomRight;
  };
  std::vector<Seen> seen;
  // Runs inside execView, while the window exists; its results are compared after the window is
  // destroyed. The text is read 2 columns in from either side, so it is 4 narrower than the
  // window.
  auto grab = [&] {
    TRect b = w->getBounds();
    seen.push_back({b, pc::screenText(b.a.x, b.a.y, b.b.x - b.a.x),
                    pc::screenText(b.a.x + 2, b.a.y + 1, b.b.x - b.a.x - 4),
                    pc::screenText(b.b.x - 3, b.b.y - 1, 3)});
    EXPECT_EQ(pc::screenText(0, 24, 12), " Alt-X Exit ");  // the status line stays
    EXPECT_EQ(pc::screenAttr(0, 0), 0x70);                 // and the menu bar
  };
  auto press = [&](int x, int y, bool dbl = false) {
    hd->pushMouse(pc::EventKind::MouseDown, x, y, pc::kLeftButton, dbl);
    hd->pushMouse(pc::EventKind::MouseUp, x, y, 0);
  };
  // The move carries the pressed button, as a real drag does; the release comes at the end point.
  auto drag = [&](int x0, int y0, int x1, int y1) {
    hd->pushMouse(pc::EventKind::MouseDown, x0, y0, pc::kLeftButton);
    hd->pushMouse(pc::EventKind::MouseMove, x1, y1, pc::kLeftButton);
    hd->pushMouse(pc::EventKind::MouseUp, x1, y1, 0);
  };
  hd->pushAction(grab);  // 0: 50 x 18 at (15, 3)
  // The icon sits 4 columns left of the window's right edge: 65 - 4 = 61 here, and 80 - 4 = 76
  // once the window fills the desktop.
  press(61, 3);          // the zoom icon
  hd->pushAction(grab);  // 1: the whole desktop
  press(76, 1);          // the un-zoom icon
  hd->pushAction(grab);  // 2: back
  hd->pushKey(kbF5);     // the zoom command
  hd->pushAction(grab);  // 3
  press(30, 1, true);    // a double click on the title row
  hd->pushAction(grab);  // 4: back
  // The corner cell is one inside the exclusive bounds (65, 21). Moving it by (-24, -8) gives (41,
  // 13). Each later drag has to start at the corner the one before it left.
  drag(64, 20, 40, 12);  // the resize corner, 24 left and 8 up
  hd->pushAction(grab);  // 5: 26 x 10
  drag(40, 12, 0, 0);    // far up and left: the smallest window
  hd->pushAction(grab);  // 6: 16 x 6
  // The move of (49, 22) would take the corner bounds from (31, 9) to (80, 31); the desktop ends
  // at row 24, so the height is cut there.
  drag(30, 8, 79, 30);   // beyond the desktop: up to its edges
  hd->pushAction(grab);  // 7
  hd->pushKey(kbEsc);
  EXPECT_EQ(app->execView(w), cmClose);
  TObject::destroy(w);

  ASSERT_EQ(seen.size(), 8u);
  const TRect expect[] = {TRect(15, 3, 65, 21), TRect(0, 1, 80, 24), TRect(15, 3, 65, 21),
                          TRect(0, 1, 80, 24),  TRect(15, 3, 65, 21), TRect(15, 3, 41, 13),
                          TRect(15, 3, 31, 9),  TRect(15, 3, 80, 24)};
  for (size_t i = 0; i < seen.size(); ++i) {
    const Seen& s = seen[i];
    const int width = s.bounds.b.x - s.bounds.a.x;
    EXPECT_EQ(s.bounds, expect[i]) << i;
    EXPECT_EQ(s.title.substr(0, 5), "\xC9\xCD[\xFE]") << i;
    // The zoom icon shows which way it goes; the resize corner follows the size.
    EXPECT_EQ(s.title.substr(width - 5, 5), width == 80 ? "[\x12]\xCD\xBB" : "[\x18]\xCD\xBB") << i;
    EXPECT_EQ(s.bottomRight, "\x10\xC4\xD9") << i;
  }
  // The text wraps to the viewer's width: 46, 76, 22, 12 and 61 columns.
  EXPECT_EQ(seen[0].firstLine, "w10 w11 w12 w13 w14 w15 w16 w17 w18 w19 w20   ");
  EXPECT_EQ(seen[1].firstLine.substr(0, 76),
            "w10 w11 w12 w13 w14 w15 w16 w17 w18 w19 w20 w21 w22 w23 w24 w25 w26 w27 w28 ");
  EXPECT_EQ(seen[5].firstLine, "w10 w11 w12 w13 w14   ");
  EXPECT_EQ(seen[6].firstLine, "w10 w11 w12 ");
  EXPECT_EQ(seen[7].firstLine.substr(0, 61),
            "w10 w11 w12 w13 w14 w15 w16 w17 w18 w19 w20 w21 w22 w23 w24  ");
}
