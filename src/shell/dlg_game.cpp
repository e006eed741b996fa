// The game dialog: edit the games of the current area one row at a time.
#include <cstdio>

#include "door/DBASERTN.h"
#include "shell/KSSYS.h"
#include "shell/dialog_util.h"

namespace ks {

namespace {

// The position in the chain is the value stored, so No is 0 and Yes is 1; the area dialog lists
// Yes first, so the chains are not interchangeable. A cluster frees the items it is given, hence a
// new chain for each call.
TSItem* noYes() { return new TSItem("~N~o", new TSItem("~Y~es", 0)); }

// "[ Game# %7u ]" with the low 16 bits of the row number.
void insertGameNumber(TDialog* d) {
  char text[32];
  // Row 65537 shows as 1. The text is 17 characters long (8 + 7 + 2), exactly the width of the
  // rectangle below.
  std::snprintf(text, sizeof text, "[ Game# %7u ]", static_cast<unsigned>(static_cast<std::uint16_t>(GMRECNO)));
  // A later call lays a new text over the former one, which stays in the dialog until it is
  // destroyed. Static text carries no data, so the extra views do not shift the fields that
  // setData and getData walk.
  d->insert(new TStaticText(TRect(2, 0, 19, 1), text));
}

// The players' names and ratings, with the game number between them.
void insertPlayers(TDialog* d) {
  // setData and getData match controls to GameRecord purely by insertion order, so the inserts
  // from here to insertMoves must follow its layout. An input line takes its len in bytes: these
  // four take 21 + 5 + 21 + 5 = 52.
  TInputLine* il = new TInputLine(TRect(2, 2, 24, 3), 21);
  d->insert(new TLabel(TRect(2, 1, 16, 2), "White Player", il));
  d->insert(il);
  insertGameNumber(d);
  inputWithLabel(d, TRect(26, 1, 33, 2), "Rating", TRect(26, 2, 33, 3), 5);
  inputWithLabel(d, TRect(35, 1, 49, 2), "Black Player", TRect(35, 2, 57, 3), 21);
  inputWithLabel(d, TRect(59, 1, 66, 2), "Rating", TRect(59, 2, 66, 3), 5);
}

// The game's state: disposition, who moves, status and the flags.
void insertGameState(TDialog* d) {
  clusterWithLabel(d, TRect(2, 5, 17, 10),
                   new TSItem("~A~ctive", new TSItem("~C~ompleted", new TSItem("~J~oin",
                   new TSItem("~D~eleted", new TSItem("~S~uspend", 0))))),
                   TRect(2, 4, 14, 5), "Disposition");
  clusterWithLabel(d, TRect(2, 11, 17, 13), new TSItem("~W~hite", new TSItem("~B~lack", 0)),
                   TRect(2, 10, 13, 11), "Who Moves");
  // The digit in each label equals the button's position and so the value stored: Drawn Game is 3.
  // A new status can only go at the end.
  clusterWithLabel(d, TRect(18, 5, 41, 13),
                   new TSItem("~0~ Active", new TSItem("~1~ Black is Mated",
                   new TSItem("~2~ White is Mated", new TSItem("~3~ Drawn Game",
                   new TSItem("~4~ White Resigned", new TSItem("~5~ Black Resigned",
                   new TSItem("~6~ White Defaulted", new TSItem("~7~ Black Defaulted", 0)))))))),
                   TRect(18, 4, 30, 5), "Game Status");
  clusterWithLabel(d, TRect(42, 5, 57, 7), noYes(), TRect(42, 4, 56, 5), "Notify White");
  clusterWithLabel(d, TRect(42, 8, 57, 10), noYes(), TRect(42, 7, 56, 8), "Notify Black");
  clusterWithLabel(d, TRect(42, 11, 57, 13), new TSItem("~0~ Offline", new TSItem("~1~ Online", 0)),
                   TRect(42, 10, 56, 11), "Online Play");
  clusterWithLabel(d, TRect(58, 5, 69, 7), noYes(), TRect(58, 4, 69, 5), "Stats Upd");
  clusterWithLabel(d, TRect(58, 8, 69, 11),
                   new TSItem("~N~one", new TSItem("~W~hite", new TSItem("~B~lack", 0))),
                   TRect(58, 7, 69, 8), "Short MSG");
}

// One side's move date and clock on row y, its name (side) before them.
void insertSideClock(TDialog* d, int y, const char* side) {
  TInputLine* il = new TInputLine(TRect(10, y, 21, y + 1), 9);
  d->insert(new TLabel(TRect(10, y - 1, 21, y), "Move Date", il));
  // A second label on the same input line: choosing either the side's name or Move Date moves the
  // focus to the date.
  d->insert(new TLabel(TRect(2, y, 9, y + 1), side, il));
  d->insert(il);
  inputWithLabel(d, TRect(23, y - 1, 34, y), "Clock", TRect(23, y, 34, y + 1), 9);
  inputWithLabel(d, TRect(36, y - 1, 41, y), "Hrs", TRect(36, y, 41, y + 1), 3);
  inputWithLabel(d, TRect(43, y - 1, 48, y), "Min", TRect(43, y, 48, y + 1), 3);
  inputWithLabel(d, TRect(50, y - 1, 55, y), "Sec", TRect(50, y, 55, y + 1), 3);
}

void insertMoves(TDialog* d) {
  inputWithLabel(d, TRect(2, 14, 8, 15), "Move#", TRect(2, 15, 8, 16), 4);
  inputWithLabel(d, TRect(10, 14, 21, 15), "Last Move", TRect(10, 15, 21, 16), 6);
  // The headings stand on the row above y, so White uses rows 16 and 17 and Black 18 and 19.
  // White's five fields come before Black's in the record too.
  insertSideClock(d, 17, "White:");
  insertSideClock(d, 19, "Black:");
}

void insertGameButtons(TDialog* d) {
  // As the default button, Menu answers Enter pressed in a field, which leaves without saving.
  d->insert(new TButton(TRect(69, 2, 78, 4), "~M~enu", cmCancel, bfDefault));
  d->insert(new TButton(TRect(69, 5, 78, 7), "~S~ave", cmOK, bfNormal));
  d->insert(new TButton(TRect(69, 8, 78, 10), "~N~ext", cmNo, bfNormal));
  d->insert(new TButton(TRect(69, 11, 78, 13), "~P~rev", cmYes, bfNormal));
}

}  // namespace

}  // namespace ks

void TMyApp::AddGameDialog() {
  using namespace ks;
  GameRecord rec{};
  ReadGameRecord(&rec, 0);
  if (GMRECNO < 1) {
    noRowsMessage("This area has no games.");
    return;
  }

  TDialog* d = new TDialog(TRect(0, 0, 80, 21), "Game Maintenance");
  // validView destroys a dialog it rejects, so there is nothing to free here.
  if (!validView(d)) return;
  insertPlayers(d);
  insertGameState(d);
  insertMoves(d);
  insertGameButtons(d);

  d->helpCtx = hcGameDialog;
  d->selectNext(False);
  d->setData(&rec);

  // After Save (confirmed or not), Next and Prev the game number is written
  // again above the fields.
  DialogLoop loop;
  loop.confirm = [this] { return IsItOk("Save") == 0; };
  loop.show = [&] {
    // Runs after step has read another row, so the number is taken from the GMRECNO of the row
    // about to be shown.
    insertGameNumber(d);
    d->setData(&rec);
  };
  loop.save = [&] {
    d->getData(&rec);
    // The answer is not needed: rec holds either what was written or the row read again, and both
    // go back into the views.
    writeOrShowNew([&] { return WriteGameRecord(&rec); }, catalogue::kGame, [&] { ReadGameRecord(&rec, 0); });
    return Then::Show;
  };
  loop.step = [&](long by) {
    // The views are not read first, so typing that was not saved is lost on Next and Prev.
    if (DoWhat == 0) ReadGameRecord(&rec, by);
    return Then::Show;
  };
  // rec changes only on a save or a read, so declining Save puts back the values last loaded or
  // saved.
  loop.declined = Then::Show;
  runDialog(d, loop);
  TObject::destroy(d);
}
