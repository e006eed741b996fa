// Dialogs and their controls: focus order, default button, hot keys, input
// line editing, clusters, data records, modal end commands, palettes.
#include <cstring>

#include "tv_fixture.h"

namespace {

#pragma pack(push, 1)
// The byte layout that setData and getData exchange with the dialog: 21 bytes for the input line,
// whose limit is 21, then two for the radio buttons. Fields follow the order in which the controls
// are inserted.
struct Rec {
  char name[21];
  uint16_t status;
};
#pragma pack(pop)
// 21 + 2 bytes. Without the packing, status would move to offset 22 and no longer line up with
// what the dialog reads and writes.
static_assert(sizeof(Rec) == 23);

// The dialog of the framework reference's worked example, at (10, 3) on the
// desktop, so screen = dialog + (10, 4).
struct Example {
  TDialog* d;
  TInputLine* name;
  TRadioButtons* status;
  TButton* ok;
  TButton* cancel;
  TLabel* nameLabel;
};

// Insertion order matters here: it sets the Tab order (name, status, OK, Cancel) and the order of
// the data record. The labels take their linked control as an argument, so that control has to
// exist first.
Example makeExample() {
  Example e;
  e.d = new TDialog(TRect(10, 3, 50, 16), "Example");
  e.name = new TInputLine(TRect(3, 2, 25, 3), 21);
  e.d->insert(e.name);
  e.nameLabel = new TLabel(TRect(2, 1, 10, 2), "~N~ame", e.name);
  e.d->insert(e.nameLabel);
  e.status = new TRadioButtons(TRect(3, 5, 20, 8),
                               new TSItem("~A~ctive", new TSItem("~S~uspended",
                                                                 new TSItem("~D~eleted", 0))));
  e.d->insert(e.status);
  e.d->insert(new TLabel(TRect(2, 4, 12, 5), "S~t~atus", e.status));
  e.ok = new TButton(TRect(3, 9, 13, 11), "O~K~", cmOK, bfDefault);
  e.d->insert(e.ok);
  e.cancel = new TButton(TRect(15, 9, 25, 11), "Cancel", cmCancel, bfNormal);
  e.d->insert(e.cancel);
  // Brings the focus from the controls inserted later round to the name line, where the scripts of
  // the tests start.
  e.d->selectNext(False);
  // Zeroed first, so the bytes after "Smith" are defined when the whole record is handed over.
  Rec r{};
  std::strcpy(r.name, "Smith");
  r.status = 1;
  e.d->setData(&r);
  return e;
}

// The dialog's top is row 3 of the desktop, which itself begins one row down, under the menu bar.
constexpr int X0 = 10, Y0 = 4;  // dialog origin on the screen

}  // namespace

// Keys, snapshots and the at() checks are queued first and run in that order inside execView, so
// the snapshots can only be examined after it returns.
TEST_F(TvTest, WorkedExampleKeyByKeyEndsWithTheFocusedButton) {
  Example e = makeExample();
  EXPECT_EQ(e.d->dataSize(), sizeof(Rec));
  snap();                     // 0
  // The name is still selected, so "J" replaces "Smith"; the "t" after it is inserted normally.
  text("J");
  snap();                     // 1
  text("t");
  snap();                     // 2
  keys({kbAltT});
  at([&] { EXPECT_EQ(e.d->current, e.status); });
  // The record set status to 1, so Down gives 2. The plain "a" then picks Active, item 0, because
  // the cluster has the focus; in the input line it would be typed as text.
  keys({kbDown});
  at([&] { EXPECT_EQ(e.status->value, 2); });
  text("a");
  at([&] { EXPECT_EQ(e.status->value, 0); });
  keys({kbTab});
  snap();                     // 3: OK focused
  keys({kbTab});
  snap();                     // 4: Cancel focused, OK normal
  // Cancel has the focus and has taken the default role from OK, so Enter ends the dialog with
  // cmCancel.
  keys({kbEnter});
  ushort r = TProgram::deskTop->execView(e.d);
  EXPECT_EQ(r, cmCancel);

  // 0: the name selected, its label light, OK in the default colour.
  EXPECT_EQ(snapText(0, X0 + 3, Y0 + 2, 7), " Smith ");
  // An input line keeps one column free at its left edge: the line starts at dialog column 3, its
  // text at 4. "Smith" covers 4 to 8 in the selection colour, and column 9 is back to the plain
  // one.
  EXPECT_EQ(snapAttr(0, X0 + 4, Y0 + 2), 0x2F);
  EXPECT_EQ(snapAttr(0, X0 + 9, Y0 + 2), 0x1F);
  EXPECT_EQ(snapAttr(0, X0 + 3, Y0 + 1), 0x7E);   // "N": label shortcut
  EXPECT_EQ(snapAttr(0, X0 + 4, Y0 + 1), 0x7F);   // label "Name" light
  EXPECT_EQ(snapAttr(0, X0 + 3 + 4, Y0 + 9), 0x2B);  // "O" of OK: default text
  EXPECT_EQ(snapAttr(0, X0 + 3 + 5, Y0 + 9), 0x2E);  // "K": shortcut
  EXPECT_EQ(snapText(1, X0 + 4, Y0 + 2, 3), "J  ");
  EXPECT_EQ(snapText(2, X0 + 4, Y0 + 2, 3), "Jt ");
  // The same cell of OK in its other two states: focused in snapshot 3, then normal in snapshot 4,
  // when Cancel is the button Enter would press.
  EXPECT_EQ(snapAttr(3, X0 + 3 + 4, Y0 + 9), 0x2F);  // OK focused
  EXPECT_EQ(snapAttr(4, X0 + 3 + 4, Y0 + 9), 0x20);  // OK normal
  EXPECT_EQ(snapAttr(4, X0 + 15 + 3, Y0 + 9), 0x2F); // Cancel focused
  TObject::destroy(e.d);
}

TEST_F(TvTest, WorkedExampleBackToTheClusterEnterPressesTheDefaultButton) {
  Example e = makeExample();
  text("Jt");
  keys({kbAltT, kbDown});
  text("a");
  // From the cluster the two Tabs go to OK and Cancel, and the two Shift-Tabs return by way of OK
  // to the cluster. No button is focused at Enter, so it falls to OK, the default.
  keys({kbTab, kbTab, kbShiftTab, kbShiftTab, kbEnter});
  EXPECT_EQ(TProgram::deskTop->execView(e.d), cmOK);
  Rec r;
  // A filler that is neither a terminator nor a valid status, so the checks below pass only if
  // getData really wrote those bytes.
  std::memset(&r, 0x55, sizeof r);
  e.d->getData(&r);
  EXPECT_EQ(std::memcmp(r.name, "Jt\0", 3), 0);
  EXPECT_EQ(static_cast<int>(r.status), 0);
  TObject::destroy(e.d);
}

TEST_F(TvTest, PlainLettersGoToTheInputLineAltLettersToTheControls) {
  Example e = makeExample();
  // Both letters are hot keys or parts of button texts, yet without Alt they just replace the
  // selected "Smith".
  text("ok");          // typed into the input line, no button pressed
  keys({kbAltK});      // Alt-K presses OK from anywhere
  EXPECT_EQ(TProgram::deskTop->execView(e.d), cmOK);
  Rec r{};
  e.d->getData(&r);
  EXPECT_STREQ(r.name, "ok");
  TObject::destroy(e.d);
}

TEST_F(TvTest, ModalEndCommands) {
  struct Case {
    const char* what;
    std::function<void(TvTest&)> script;
    ushort expected;
  };
  // The OK button is two rows high, with its face on dialog row 9 and its shadow on row 10. The
  // shadow case adds Esc because that click must leave the dialog open: cmCancel shows that the
  // click did not press OK.
  const Case cases[] = {
      {"Esc", [](TvTest& t) { t.keys({kbEsc}); }, cmCancel},
      {"close icon", [](TvTest& t) { t.click(X0 + 3, Y0); }, cmCancel},
      {"click on OK", [](TvTest& t) { t.click(X0 + 3 + 4, Y0 + 9); }, cmOK},
      {"click on the shadow row of OK", [](TvTest& t) { t.click(X0 + 3 + 4, Y0 + 10); t.keys({kbEsc}); }, cmCancel},
      {"Enter on the input line: the default button", [](TvTest& t) { t.keys({kbEnter}); }, cmOK},
  };
  for (const Case& c : cases) {
    // Every case gets its own dialog, since a script changes the focus and the contents.
    Example e = makeExample();
    c.script(*this);
    EXPECT_EQ(TProgram::deskTop->execView(e.d), c.expected) << c.what;
    TObject::destroy(e.d);
  }
}

TEST_F(TvTest, ButtonsSendTheirCommandAndOnlyTheFourStandardOnesEndTheDialog) {
  TDialog* d = new TDialog(TRect(0, 0, 40, 8), nullptr);
  TButton* find = new TButton(TRect(2, 2, 12, 4), "~F~ind", 211, bfNormal);
  d->insert(find);
  d->insert(new TButton(TRect(14, 2, 24, 4), "~N~ext", cmNo, bfNormal));
  d->selectNext(False);
  // Alt-F sends 211, which leaves the dialog running, and Alt-N then ends it. Were 211 to end it
  // too, execView would return 211 instead of cmNo.
  keys({kbAltF, kbAltN});
  EXPECT_EQ(TProgram::deskTop->execView(d), cmNo);
  TObject::destroy(d);
}

TEST_F(TvTest, LabelClickFocusesItsLinkAndLightsUp) {
  Example e = makeExample();
  click(X0 + 3, Y0 + 4);  // the Status label
  at([&] { EXPECT_EQ(e.d->current, e.status); });
  snap();
  keys({kbEsc});
  TProgram::deskTop->execView(e.d);
  EXPECT_EQ(snapAttr(0, X0 + 2 + 1, Y0 + 4), 0x7F);  // "S" of Status light
  EXPECT_EQ(snapAttr(0, X0 + 2 + 2, Y0 + 4), 0x7E);  // "t": shortcut
  // This cell was 0x7F while the name line had the focus; a label is lit only as long as its
  // linked control is focused.
  EXPECT_EQ(snapAttr(0, X0 + 4, Y0 + 1), 0x70);      // Name no longer light
  TObject::destroy(e.d);
}

TEST_F(TvTest, InputLineEditingAndLengthLimit) {
  struct Case {
    const char* what;
    std::vector<ushort> keys;
    const char* start;
    const char* result;
  };
  const ushort ctrlY = pc::key::ctrl('y');
  // setData leaves the text selected with the cursor at its end. Left on "abc" therefore drops the
  // selection and stops before "c", and X gives "abXc". An empty key list stands for the typing
  // test of the length limit.
  const Case cases[] = {
      {"first key replaces the selection", {'x'}, "abc", "x"},
      {"limit of maxLen - 1 characters", {}, "", "abcdefgh"},
      {"Left cancels the selection, then inserts", {kbLeft, 'X'}, "abc", "abXc"},
      {"Home, Del", {kbHome, kbDel}, "abc", "bc"},
      {"Backspace removes one character even when all is selected", {kbBack}, "abc", "ab"},
      {"Del removes the selection", {kbDel}, "abc", ""},
      {"Ins: overwrite", {kbHome, kbIns, 'X', 'Y'}, "abc", "XYc"},
      {"Ctrl-Y clears", {kbHome, ctrlY}, "abc", ""},
      {"End, Backspace twice", {kbEnd, kbBack, kbBack}, "abcd", "ab"},
      {"WordStar Ctrl-S is Left", {pc::key::ctrl('s'), 'Z'}, "ab", "aZb"},
  };
  for (const Case& c : cases) {
    TDialog* d = new TDialog(TRect(0, 0, 40, 6), "T");
    // A limit of 9 counts the terminator: eight characters fit, and both buffers of the test are 9
    // bytes long.
    TInputLine* in = new TInputLine(TRect(2, 2, 14, 3), 9);
    d->insert(in);
    char buf[9] = {};
    std::strcpy(buf, c.start);
    d->setData(buf);
    // Values below 0x100 are characters and go through ofChar; larger ones are key codes already
    // and are pushed unchanged.
    for (ushort k : c.keys) hd->pushKey(k < 0x100 ? pc::key::ofChar(static_cast<uchar>(k)) : k);
    if (c.keys.empty()) text("abcdefghijk");
    // There is no button for Enter to press, so Esc ends the loop. Cancelling does not undo the
    // edits: getData still reads the text as it was left.
    keys({kbEnter, kbEsc});
    TProgram::deskTop->execView(d);
    char out[9];
    d->getData(out);
    EXPECT_STREQ(out, c.result) << c.what;
    TObject::destroy(d);
  }
}

TEST_F(TvTest, InputLineScrollsAndShowsArrows) {
  TDialog* d = new TDialog(TRect(0, 0, 40, 6), "T");
  TInputLine* in = new TInputLine(TRect(2, 2, 10, 3), 21);  // 8 wide: 6 shown
  d->insert(in);
  char buf[21] = "abcdefghijkl";
  d->setData(buf);
  // The cursor stands after the twelfth character, so the view is scrolled by seven: "hijkl" and
  // the cursor's cell fill the six text columns, and the right arrow's column stays blank.
  snap();                  // at the end, scrolled: left arrow
  keys({kbHome});
  snap();                  // at the start: right arrow
  keys({kbEsc});
  TProgram::deskTop->execView(d);
  // the dialog is at (0, 0) of the desktop: screen row 3, columns 2..9
  EXPECT_EQ(snapText(0, 2, 3, 8), std::string("\x11") + "hijkl  ");
  EXPECT_EQ(snapAttr(0, 2, 3), 0x1A);
  EXPECT_EQ(snapText(1, 2, 3, 8), std::string(" abcdef\x10"));
  EXPECT_EQ(snapAttr(1, 9, 3), 0x1A);
  TObject::destroy(d);
}

TEST_F(TvTest, RadioButtonsKeysAndColumns) {
  // 5 items in 3 rows: columns at 0 and 9 + 6 = 15.
  struct Case {
    std::vector<ushort> keys;
    ushort value;
  };
  // All cases start at item 1, with items 0 to 2 in the first column and 3 and 4 in the second. Up
  // wraps from 0 to 4. Right goes from 1 to 4, then on to 2, the next row of the first column.
  // Left goes from 1 to 3, then 0, then 4.
  const Case cases[] = {
      {{kbDown}, 2},           {{kbUp, kbUp}, 4},      {{kbUp, kbUp, kbUp}, 3},
      {{kbRight}, 4},          {{kbRight, kbRight}, 2}, {{kbLeft}, 3},
      {{kbLeft, kbLeft}, 0},   {{kbLeft, kbLeft, kbLeft}, 4},
      {{'b'}, 4},              {{kbAltG}, 3},
      {{kbDown, kbDown, kbDown, kbDown}, 0},
  };
  for (const Case& c : cases) {
    TDialog* d = new TDialog(TRect(0, 0, 40, 8), "T");
    TRadioButtons* r = new TRadioButtons(
        TRect(2, 2, 36, 5),
        new TSItem("~A~ctive", new TSItem("~S~uspended", new TSItem("~D~eleted",
                   new TSItem("~G~uest", new TSItem("~B~anned", 0))))));
    d->insert(r);
    ushort v = 1;
    d->setData(&v);
    for (ushort k : c.keys) hd->pushKey(k < 0x100 ? pc::key::ofChar(static_cast<uchar>(k)) : k);
    // Only the first case takes a snapshot, so index 0 below means the state after its single
    // Down.
    if (&c == &cases[0]) snap();
    keys({kbEsc});
    TProgram::deskTop->execView(d);
    d->getData(&v);
    EXPECT_EQ(v, c.value);
    if (&c == &cases[0]) {
      // screen row 3 (dialog row 2): " ( ) Active     ( ) Guest"
      EXPECT_EQ(snapText(0, 2, 3, 25), " ( ) Active     ( ) Guest");
      EXPECT_EQ(snapText(0, 2, 5, 25), std::string(" (\x07) Deleted") + std::string(13, ' '));
      EXPECT_EQ(snapAttr(0, 2, 5), 0x3F);   // the cursor item, selected cluster
      EXPECT_EQ(snapAttr(0, 2, 3), 0x30);
      // The item text follows the five cells of " ( ) ", so the "A" of Active is at column 2 + 5 =
      // 7.
      EXPECT_EQ(snapAttr(0, 7, 3), 0x3E);   // hot letter
    }
    TObject::destroy(d);
  }
}

TEST_F(TvTest, ClusterMouseClickMarksTheItem) {
  TDialog* d = new TDialog(TRect(0, 0, 40, 8), "T");
  TRadioButtons* r = new TRadioButtons(TRect(2, 2, 20, 4),
                                       new TSItem("~Y~es", new TSItem("~N~o", 0)));
  d->insert(r);
  // Column 2 + 3 is inside the cluster; the row adds up the desktop's offset 1, the cluster's top
  // 2 and one for the second item.
  click(2 + 3, 1 + 2 + 1);  // the second item
  keys({kbEsc});
  TProgram::deskTop->execView(d);
  EXPECT_EQ(r->value, 1);
  TObject::destroy(d);
}

TEST_F(TvTest, PaletteChainGivesTheStandardAttributes) {
  TDialog* d = new TDialog(TRect(0, 0, 40, 10), "Colours");
  TStaticText* st = new TStaticText(TRect(2, 1, 20, 2), "Static");
  d->insert(st);
  TButton* b = new TButton(TRect(2, 6, 12, 8), "~B~utton", 100, bfNormal);
  d->insert(b);
  d->insert(new TInputLine(TRect(2, 3, 20, 4), 10));
  // Colours are looked up through the chain of owners, so the dialog must be on the desktop before
  // the values below can be resolved.
  TProgram::deskTop->insert(d);
  EXPECT_EQ(st->getColor(1), 0x70);
  // Two indexes are mapped in one call, each byte by itself: 5 gives the 0x2E in the high byte, 1
  // gives the 0x20 in the low byte.
  EXPECT_EQ(b->getColor(0x0501), 0x2E20);
  EXPECT_EQ(b->getColor(0x0602), 0x2E2B);
  EXPECT_EQ(b->getColor(8), 0x70);
  EXPECT_EQ(b->getColor(9), 0xCF);                 // beyond the button's palette
  EXPECT_EQ(d->getColor(31), 0xCF);                // reserved entry (0)
  EXPECT_EQ(TProgram::deskTop->getColor(1), 0x71); // the desktop passes through
  TWindow* w = new TWindow(TRect(0, 0, 30, 8), "Blue", wnNoNumber);
  TButton* wb = new TButton(TRect(2, 2, 12, 4), "X", 100, bfNormal);
  w->insert(wb);
  // The button's palette refers to entries of a dialog, which the shorter palette of a plain
  // window does not have, so the lookup ends in the error attribute.
  EXPECT_EQ(wb->getColor(1), 0xCF);                // a dialog control in a plain window
  TProgram::deskTop->insert(w);
  EXPECT_EQ(w->frame->getColor(0x0503), 0x1A1F);
  TObject::destroy(w);
  TObject::destroy(d);
}

TEST_F(TvTest, DialogFrameTitleShadowAndDesktop) {
  TDialog* d = new TDialog(TRect(10, 5, 50, 14), "Confirm");
  snap();
  keys({kbEsc});
  TProgram::deskTop->execView(d);
  // screen origin (10, 6); 40 wide: title at 16 with blanks at 15 and 23
  std::string top = snapText(0, 10, 6, 40);
  // 5 cells up to the close icon's bracket, 10 of frame, 9 for the title with its blanks, 15 of
  // frame and the corner make the 40 columns.
  EXPECT_EQ(top, std::string("\xC9\xCD[\xFE]\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD Confirm ") +
                     std::string(15, '\xCD') + "\xBB");
  EXPECT_EQ(snapAttr(0, 10, 6), 0x7F);
  EXPECT_EQ(snapAttr(0, 13, 6), 0x7A);      // the close icon's centre
  EXPECT_EQ(snapAttr(0, 20, 8), 0x7F);      // interior: frame colour
  EXPECT_EQ(snapText(0, 10, 14, 1), "\xC8");
  // shadow: 2 columns right (rows 7..15), one row below (columns 12..51)
  EXPECT_EQ(snapAttr(0, 50, 7), 0x08);
  EXPECT_EQ(snapAttr(0, 51, 15), 0x08);
  EXPECT_EQ(snapAttr(0, 12, 15), 0x08);
  // Two cells just outside the shadow, left of its bottom row and above its right side, keep the
  // desktop's colour; they pin down the offset of the shadow.
  EXPECT_EQ(snapAttr(0, 11, 15), 0x71);
  EXPECT_EQ(snapAttr(0, 50, 6), 0x71);
  EXPECT_EQ(snapText(0, 50, 7, 1), "\xB0");  // the pattern stays under the shadow
  // the desktop and the empty menu bar / status line of a plain application
  EXPECT_EQ(snapText(0, 0, 1, 3), "\xB0\xB0\xB0");
  EXPECT_EQ(snapAttr(0, 0, 1), 0x71);
  EXPECT_EQ(snapText(0, 0, 24, 14), " Alt-X Exit   ");
  EXPECT_EQ(snapAttr(0, 1, 24), 0x74);
  TObject::destroy(d);
}

TEST_F(TvTest, MessageBoxGeometryAndFirstButtonActsAsDefault) {
  at([] {});
  snap();
  keys({kbEnter});
  // The first \x03 is a literal of its own because the D of "Delete" is a hex digit and would be
  // taken into the escape. The T of "This" is not, so there the two can stay together.
  ushort r = messageBox("\x03" "Delete the selected record?\n\x03This cannot be undone.",
                        mfConfirmation | mfYesNoCancel);
  EXPECT_EQ(r, cmYes);
  EXPECT_EQ(snapText(0, 20, 8, 40), std::string("\xC9\xCD[\xFE]") + std::string(10, '\xCD') +
                                        " Confirm " + std::string(15, '\xCD') + "\xBB");
  EXPECT_EQ(snapText(0, 20, 10, 40),
            "\xBA      Delete the selected record?     \xBA");
  EXPECT_EQ(snapText(0, 20, 11, 40),
            "\xBA        This cannot be undone.        \xBA");
  // row 14 from column 23 (the first button's shadow column)
  const uint8_t row14[] = {0x70, 0x2F, 0x2F, 0x2E, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x70,
                           0x7F, 0x7F, 0x70, 0x20, 0x20, 0x20, 0x2E, 0x20, 0x20, 0x20,
                           0x20, 0x70, 0x7F, 0x7F, 0x70, 0x20, 0x20, 0x20, 0x20, 0x20,
                           0x20, 0x20, 0x20, 0x70};
  // Each button is a column of 0x70, eight cells of face and another 0x70, with two cells of 0x7F
  // between buttons. Yes has the focus (0x2F), and the 0x2E cells are the hot letters Y and N.
  for (int i = 0; i < 34; ++i) EXPECT_EQ(snapAttr(0, 23 + i, 14), row14[i]) << "column " << 23 + i;
  EXPECT_EQ(snapText(0, 20, 14, 40), "\xBA     Yes   \xDC      No   \xDC    Cancel \xDC  \xBA");
  EXPECT_EQ(snapText(0, 20, 15, 40), "\xBA    " + std::string(8, '\xDF') + "    " +
                                         std::string(8, '\xDF') + "    " + std::string(8, '\xDF') +
                                         "  \xBA");
  EXPECT_EQ(snapAttr(0, 60, 9), 0x08);
}

TEST_F(TvTest, StaticTextWrapsCentresAndSwallowsASecondLineFeed) {
  TDialog* d = new TDialog(TRect(0, 0, 30, 8), nullptr);
  // The view is 10 columns wide. Only the line that starts with \x03 is centred; the rest is set
  // left, broken at the blank before "ijklmnopqrs", and that word of 11 letters is cut after the
  // tenth.
  d->insert(new TStaticText(TRect(1, 1, 11, 5), "\x03" "ab\n\ncd efgh ijklmnopqrs"));
  snap();
  keys({kbEsc});
  TProgram::deskTop->execView(d);
  EXPECT_EQ(snapText(0, 1, 2, 10), "    ab    ");
  EXPECT_EQ(snapText(0, 1, 3, 10), "cd efgh   ");
  EXPECT_EQ(snapText(0, 1, 4, 10), "ijklmnopqr");
  EXPECT_EQ(snapText(0, 1, 5, 10), "s         ");
  // no title: the top row is plain frame
  EXPECT_EQ(snapText(0, 5, 1, 20), std::string(20, '\xCD'));
  TObject::destroy(d);
}

TEST_F(TvTest, TitleRowDragMovesTheDialogInsideTheDesktop) {
  TDialog* d = new TDialog(TRect(10, 5, 40, 12), "Drag");
  // The pointer moves by (5, 3) with the button held, so the origin goes from (10, 5) to (15, 8);
  // the release ends the drag before the check runs.
  hd->pushMouse(pc::EventKind::MouseDown, 20, 6, pc::kLeftButton);  // title row on the screen
  hd->pushMouse(pc::EventKind::MouseMove, 25, 9, pc::kLeftButton);
  hd->pushMouse(pc::EventKind::MouseUp, 25, 9, 0);
  at([&] {
    EXPECT_EQ(d->origin, (TPoint{15, 8}));
    EXPECT_EQ(pc::screenText(15, 9, 2), "\xC9\xCD");
    EXPECT_EQ(pc::screenText(10, 6, 2), "\xB0\xB0");  // the old place shows the desktop
  });
  hd->pushMouse(pc::EventKind::MouseDown, 25, 9, pc::kLeftButton);
  // A move of (54, 15) would put the origin at (69, 23), partly off the desktop, so it is held
  // back on both axes.
  hd->pushMouse(pc::EventKind::MouseMove, 79, 24, pc::kLeftButton);
  hd->pushMouse(pc::EventKind::MouseUp, 79, 24, 0);
  at([&] { EXPECT_EQ(d->origin, (TPoint{50, 16})); });  // 80 - 30, 23 - 7
  keys({kbEsc});
  EXPECT_EQ(TProgram::deskTop->execView(d), cmCancel);
  TObject::destroy(d);
}

TEST_F(TvTest, InputLineClickPlacesTheCursorDoubleClickSelectsAll) {
  TDialog* d = new TDialog(TRect(0, 0, 40, 8), "T");
  TInputLine* a = new TInputLine(TRect(2, 2, 20, 3), 21);
  TInputLine* b = new TInputLine(TRect(2, 4, 20, 5), 21);
  d->insert(a);
  d->insert(b);
  char rec[42] = "abcdef";
  // The record is two fields of 21 bytes in insertion order, so the text of b starts at offset 21.
  std::strcpy(rec + 21, "uvwxyz");
  d->setData(rec);
  d->selectNext(False);  // focus on a
  // a click on b's 'x' (dialog column 3 + 3, screen row 5): focus, cursor there
  click(2 + 1 + 3, 1 + 4);
  // The click also dropped the selection that b would otherwise have on getting the focus, so Q
  // goes in before the "x" and replaces nothing.
  text("Q");
  // a double click on a: everything selected, the next key replaces it
  click(2 + 5, 1 + 2, true);
  text("Z");
  keys({kbEsc});
  TProgram::deskTop->execView(d);
  char out[42];
  d->getData(out);
  EXPECT_STREQ(out, "Z");
  EXPECT_STREQ(out + 21, "uvwQxyz");
  TObject::destroy(d);
}
