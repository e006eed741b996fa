// The menu bar and the status line of the data base manager.
#include "shell/KSSYS.h"

// Builds the two one-row bars at the edges of the screen and ties menu entries and keys to command
// numbers. The TMyApp constructor hands both functions to TProgInit, so they run while the
// application is still being built and cannot rely on its members. Chosen commands come back as
// events: handleEvent runs the table work, and getEvent answers cmHelp.
TMenuBar* TMyApp::initMenuBar(TRect r) {
  r.b.y = r.a.y + 1;
  // Each + on a menu item joins it to the submenu before it, and the next TSubMenu starts a new
  // column, so the order here is the order on screen.
  return new TMenuBar(
      r,
      *new TSubMenu("~A~rea", kbAltA) +
          *new TMenuItem("Area Maint", cmAreaMaint, kbAltM, hcAreaMaint, "") +
          *new TMenuItem("Add an Area", cmAddArea, kbAltA, hcAddArea, "") +
          *new TMenuItem("Browse Area", cmBrowseArea, kbAltB, hcBrowseArea, "") +
          newLine() +
          *new TMenuItem("Game Maintenance", cmGameMaint, kbAltG, hcGameMaint, "") +
          newLine() +
          *new TMenuItem("Player Game Status", cmPlayerGameStatus, kbAltG, hcPlayerGameStatus, "") +
          newLine() +
          // Key code 1, which no keystroke gives: Alt-X reaches the quit
          // command through the status line.
          *new TMenuItem("E~x~it", cmQuit, 1, hcNoContext, "ALT+X") +
      *new TSubMenu("~P~layers", kbAltP) +
          *new TMenuItem("Player Maint", cmPlayerMaint, kbAltP, hcPlayerMaint, "") +
          *new TMenuItem("Player Addition", cmPlayerAdd, kbAltA, hcPlayerAdd, "") +
          *new TMenuItem("Browse Player", cmBrowsePlayer, kbAltB, hcBrowsePlayer, "") +
          newLine() +
          *new TMenuItem("Player Area Stats Maint", cmPstatsMaint, kbAltS, hcPstatsMaint, "") +
          newLine() +
          *new TMenuItem("Player Base Stats Adds ", cmPbaseAdd, kbAltS, hcPbaseAdd, "") +
          *new TMenuItem("Player Base Stats Maint", cmPbaseMaint, kbAltS, hcPbaseMaint, "") +
      *new TSubMenu("~M~aintenance", kbAltM) +
          *new TMenuItem("Calculate Ratings/Stats", cmCalcRatings, kbAltC, hcCalcRatings, "") +
      *new TSubMenu("~U~tility", kbAltU) +
          *new TMenuItem("Tournament Pairings", cmPairings, kbAltT, hcPairings, "") +
          newLine() +
          *new TMenuItem("Enter Your BBS Name", cmBBSName, kbAltE, hcBBSName, ""));
}

TStatusLine* TMyApp::initStatusLine(TRect r) {
  r.a.y = r.b.y - 1;
  // One definition covers help contexts 0 to 0xFFFF, so the same three keys are offered whatever
  // helpCtx a dialog sets.
  return new TStatusLine(r, *new TStatusDef(0, 0xFFFF) +
                                *new TStatusItem("~F1~ Help", kbF1, cmHelp) +
                                *new TStatusItem("~Alt-X~ Exit", kbAltX, cmQuit) +
                                *new TStatusItem("~F10~ Menu", kbF10, cmMenu));
}
