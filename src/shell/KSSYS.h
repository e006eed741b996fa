// KSSYS: the application object of the data base manager, its menus and
// status line, command numbers and help contexts, and the mode and result
// globals the dialogs share.
#pragma once

#include <cstdint>

#include "platform/tv/tv.h"

// ---- commands (the program's own, 202 on) ----------------------------------
constexpr ushort cmAddArea = 202;         // Add an Area
constexpr ushort cmAreaMaint = 203;       // Area Maint
constexpr ushort cmGameMaint = 204;       // Game Maintenance
constexpr ushort cmPlayerMaint = 205;     // Player Maint
constexpr ushort cmPlayerAdd = 206;       // Player Addition
constexpr ushort cmPstatsMaint = 207;     // Player Area Stats Maint
constexpr ushort cmAbout = 209;           // posted at start-up
constexpr ushort cmBrowseArea = 210;      // Browse Area
constexpr ushort cmFindArea = 211;        // Find button of the area dialog (not handled)
constexpr ushort cmBrowsePlayer = 212;    // Browse Player
constexpr ushort cmCalcRatings = 213;     // Calculate Ratings/Stats
constexpr ushort cmPairings = 214;        // Tournament Pairings
constexpr ushort cmBBSName = 216;         // Enter Your BBS Name
constexpr ushort cmPbaseMaint = 217;      // Player Base Stats Maint
constexpr ushort cmPbaseAdd = 218;        // Player Base Stats Adds
constexpr ushort cmPlayerGameStatus = 219;  // Player Game Status

// ---- help contexts -----------------------------------------------------------
constexpr ushort hcAreaMaint = 5, hcAddArea = 6, hcBrowseArea = 7, hcGameMaint = 8,
                 hcPlayerGameStatus = 9, hcPlayerMaint = 10, hcPlayerAdd = 11,
                 hcPstatsMaint = 12, hcBrowsePlayer = 13, hcPbaseAdd = 14,
                 hcPbaseMaint = 15, hcCalcRatings = 16, hcPairings = 17,
                 hcBBSName = 18, hcAreaDialog = 19, hcGameDialog = 20,
                 hcPlayerDialog = 21, hcGameStatusDialog = 22, hcStatsDialog = 23;

namespace ks {

extern std::int16_t DoWhat;  // 1 add mode, 0 maintain mode of the next dialog
extern std::int16_t myval;   // the command that ended the last modal run

}  // namespace ks

namespace ks::lock {
class HomeLock;
}

// The home directory's lock (KSSYS.LCK) for the change that is about to
// work: a batch run, a Save, an addition, a delete and its pack. The
// full-screen program holds it only while such a change works, never while
// a browser, a dialog or a menu merely waits for the operator. Another run
// holding it: a message box says who, and false (nothing may be changed).
// A home directory where no lock file can be made: true, as it always was.
bool LockForChange(ks::lock::HomeLock& lock);

// Makes the full-screen program the listener of REPORT (batch steps as
// progress messages, errors in message boxes sized to what they say).
void UseScreenReports();
// Shows the errors reported before the application was on the screen (the
// configuration file read at start-up, a batch run put back), after the
// About box.
void ShowEarlyReports();

class TMyApp : public TApplication {
 public:
  TMyApp();
  ~TMyApp() override;

  void getEvent(TEvent& event) override;
  void handleEvent(TEvent& event) override;
  TPalette& getPalette() const override;
  void idle() override;

  static TStatusLine* initStatusLine(TRect r);
  static TMenuBar* initMenuBar(TRect r);

  // The dialogs (one file each).
  void AddAreaDialog();
  void AddPlayerDialog();
  void AddGameDialog();
  void BBSnameDialog();
  void PlayerStatsDialog(int which);  // 0 area statistics, 1 base statistics
  void PlayerGameStatus();

  // "Are you sure you want to <what>": 0 for Yes, -1 otherwise.
  std::int16_t IsItOk(const char* what);

  THeapView* heap;
  TClockView* clock;

  // 1 while a help window is open.
  static std::int16_t helpInUse;

 private:
  void showAbout();
  void chooseArea();
  // The commands of the menus: false for a command that is none of them.
  // The dialogs and browsers of the tables:
  bool tableCommand(ushort command);
  // The batch runs (which take the home lock while they work) and the rest:
  bool otherCommand(ushort command, ks::lock::HomeLock& lock);
  // The help window for the current context; false when the help file
  // could not even be opened (a message box said so).
  bool openHelp();
};
