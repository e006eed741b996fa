// The player dialog: add players, or walk the player table and edit its rows,
// with the base rating kept in the rating base.
#include "door/DBASERTN.h"
#include "shell/KSSYS.h"
#include "shell/dialog_util.h"

namespace ks {

namespace {

// The position is the number stored, in the order of the ANSI colours: Blue is 4, where a PC text
// attribute has it as 1. Blue's hot key is l because Black has B.
TSItem* colourItems() {
  return new TSItem("~B~lack", new TSItem("~R~ed", new TSItem("~G~reen", new TSItem("~Y~ellow",
         new TSItem("B~l~ue", new TSItem("~M~agenta", new TSItem("~C~yan", new TSItem("~W~hite", 0))))))));
}

// Space stores 0, the tiles marked 1 to 3 store those numbers and High stores 4. The tile bytes
// are not in ascending order; sorting them would change what a saved number means.
TSItem* tileItems() {
  return new TSItem("~S~pace", new TSItem("~1~\xB1\xB1\xB1\xB1", new TSItem("~2~\xB0\xB0\xB0\xB0",
         new TSItem("~3~\xB2\xB2\xB2\xB2", new TSItem("~H~igh", 0)))));
}

// The player's name, ratings, class, record and the door's fields.
void insertPlayerFields(TDialog* d) {
  inputWithLabel(d, TRect(2, 1, 8, 2), "Name", TRect(2, 2, 24, 3), 21);
  inputWithLabel(d, TRect(26, 1, 33, 2), "Rating", TRect(26, 2, 33, 3), 5);
  inputWithLabel(d, TRect(34, 1, 41, 2), "Base", TRect(34, 2, 41, 3), 5);
  // The class comes fourth in PlayerRecord, after 21 + 5 + 5 = 31 bytes of name and ratings and
  // before the wins, so it is inserted here although it stands at the right of the screen. The
  // ranges are label text: typing another rating does not move the button.
  clusterWithLabel(d, TRect(42, 2, 67, 10),
                   new TSItem("~M~ Master  2200 up", new TSItem("~X~ Expert  2000-2199",
                   new TSItem("~A~ Class   1800-1999", new TSItem("~B~ Class   1600-1799",
                   new TSItem("~C~ Class   1400-1599", new TSItem("~D~ Class   1200-1399",
                   new TSItem("~E~ Class   1199 down", new TSItem("~P~ Provisional", 0)))))))),
                   TRect(42, 1, 55, 2), "Rating Class");
  inputWithLabel(d, TRect(2, 3, 9, 4), "Wins", TRect(2, 4, 9, 5), 5);
  inputWithLabel(d, TRect(12, 3, 21, 4), "Losses", TRect(12, 4, 19, 5), 5);
  inputWithLabel(d, TRect(22, 3, 30, 4), "Draws", TRect(22, 4, 29, 5), 5);
  inputWithLabel(d, TRect(2, 5, 13, 6), "Accesses", TRect(2, 6, 10, 7), 6);
  inputWithLabel(d, TRect(12, 5, 21, 6), "Date", TRect(12, 6, 23, 7), 9);
  inputWithLabel(d, TRect(2, 8, 10, 9), "Status", TRect(2, 9, 8, 10), 3);
  inputWithLabel(d, TRect(10, 8, 19, 9), "Door Id", TRect(10, 9, 22, 10), 9);
  inputWithLabel(d, TRect(24, 8, 37, 9), "Description", TRect(24, 9, 41, 10), 21);
}

// The player's screen: monitor and intensity.
void insertScreenChoices(TDialog* d) {
  // Each cluster takes one 16-bit value, the position of its chosen button: Mono 0, Color 1,
  // Laptop 2.
  clusterWithLabel(d, TRect(68, 2, 79, 5),
                   new TSItem("~M~ono", new TSItem("~C~olor", new TSItem("~L~aptop", 0))),
                   TRect(68, 1, 79, 2), "Monitor");
  clusterWithLabel(d, TRect(68, 7, 79, 9), new TSItem("~N~ormal", new TSItem("~H~igh", 0)),
                   TRect(68, 6, 79, 7), "Intensity");
}

// The board's squares: the white square's tile and colours, then the black's.
void insertSquares(TDialog* d) {
  // The order of inserts is tile, foreground, background for the white square, then the same for
  // the black one. Swapping two of these clusters would still run but would store each one's value
  // in the other's field.
  clusterWithLabel(d, TRect(3, 12, 14, 17), tileItems(), TRect(3, 11, 14, 12), "Tile");
  d->insert(new TStaticText(TRect(3, 10, 40, 11), "------------ White Square -----------"));
  clusterWithLabel(d, TRect(15, 12, 27, 20), colourItems(), TRect(15, 11, 27, 12), "Foreground");
  clusterWithLabel(d, TRect(28, 12, 40, 20), colourItems(), TRect(28, 11, 40, 12), "Background");
  clusterWithLabel(d, TRect(41, 12, 52, 17), tileItems(), TRect(41, 11, 52, 12), "Tile");
  d->insert(new TStaticText(TRect(41, 10, 78, 11), "------------ Black Square -----------"));
  clusterWithLabel(d, TRect(53, 12, 65, 20), colourItems(), TRect(53, 11, 65, 12), "Foreground");
  clusterWithLabel(d, TRect(66, 12, 78, 20), colourItems(), TRect(66, 11, 78, 12), "Background");
}

// Menu and Save; Next and Prev only when walking the rows.
void insertPlayerButtons(TDialog* d, bool adding) {
  // No button here is the default, so Enter pressed in a field does not close the dialog.
  d->insert(new TButton(TRect(2, 21, 12, 23), "~M~enu", cmCancel, bfNormal));
  d->insert(new TButton(TRect(14, 21, 24, 23), "~S~ave", cmOK, bfNormal));
  if (!adding) {
    d->insert(new TButton(TRect(26, 21, 36, 23), "~N~ext", cmNo, bfNormal));
    d->insert(new TButton(TRect(38, 21, 48, 23), "~P~rev", cmYes, bfNormal));
  }
}

}  // namespace

}  // namespace ks

void TMyApp::AddPlayerDialog() {
  using namespace ks;
  PlayerRecord rec{};
  // Fixed when the dialog opens; it decides the starting record, the buttons and whether the loop
  // can step.
  const bool adding = DoWhat != 0;
  if (adding) {
    InitPlayerData(&rec);
  } else {
    ReadPlayerRecord(&rec, 0);
    // The row number is tested after the read: below 1 means that there is no row to edit, and no
    // dialog is built.
    if (PLRECNO < 1) {
      noRowsMessage("There are no players to maintain.\nUse Player Addition first.");
      return;
    }
  }

  TDialog* d = new TDialog(TRect(0, 0, 80, 23), "Player Maintenance");
  if (!validView(d)) return;

  insertPlayerFields(d);
  insertScreenChoices(d);
  insertSquares(d);
  insertPlayerButtons(d, adding);

  d->helpCtx = hcPlayerDialog;
  // The last button inserted is current until now; stepping back wraps to the first field, Name.
  d->selectNext(False);
  d->setData(&rec);

  DialogLoop loop;
  // declined keeps its default, Keep, so answering no leaves the typed values in the views, unlike
  // the game dialog.
  loop.confirm = [this] { return IsItOk("Save") == 0; };
  loop.show = [&] { d->setData(&rec); };
  loop.save = [&] {
    d->getData(&rec);
    // AddPlayerRecord is not given the fields; they reach the table through the write below, so
    // the add must come first. The dialog stays open after Save, and while adding, a second Save
    // adds again.
    if (DoWhat == 1) AddPlayerRecord();
    bool written = writeOrShowNew([&] { return WritePlayerRecord(&rec); }, catalogue::kPlayer,
                                  [&] { ReadPlayerRecord(&rec, 0); });
    // After a write the views already hold what rec holds. Only a row read again has to be put
    // into them.
    return written ? Then::Keep : Then::Show;
  };
  // Left null while adding, so that a Next or Prev command would do nothing rather than replace
  // the new player's fields with a row read from the table.
  if (!adding)
    loop.step = [&](long by) {
      ReadPlayerRecord(&rec, by);
      return Then::Show;
    };
  // The callbacks refer to rec and d in this function, so the dialog is destroyed only after the
  // loop has ended.
  runDialog(d, loop);
  TObject::destroy(d);
}
