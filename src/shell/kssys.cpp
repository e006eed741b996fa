// TMyApp: construction, palette, the event source with its mouse filter and
// context help, the command dispatch, idle, the confirmation dialog.
#include "shell/KSSYS.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "door/DBASERTN.h"
#include "door/DRIVES.h"
#include "safety/LOCK.h"
#include "maint/MAINT.h"
#include "platform/dos/dos.h"
#include "screen/BROWSE.h"

namespace ks {

std::int16_t DoWhat = 0;
std::int16_t myval = 0;

}  // namespace ks

std::int16_t TMyApp::helpInUse = 0;

TMyApp::TMyApp()
    : TProgInit(&TMyApp::initStatusLine, &TMyApp::initMenuBar, &TApplication::initDeskTop) {
  TRect r = getExtent();
  r.a.x = r.b.x - 9;
  r.b.y = r.a.y + 1;
  clock = new TClockView(r);
  insert(clock);

  r = getExtent();
  r.a.x = r.b.x - 13;
  r.a.y = r.b.y - 1;
  heap = new THeapView(r);
  insert(heap);

  TEvent event;
  event.what = evCommand;
  event.message.command = cmAbout;
  event.message.infoPtr = nullptr;
  putEvent(event);
}

TMyApp::~TMyApp() = default;

TPalette& TMyApp::getPalette() const {
  static TPalette palette(
      "\x71\x70\x78\x74\x20\x28\x24\x17\x1F\x1A\x31\x31\x1E\x71\x00\x37"
      "\x3F\x3A\x13\x13\x3E\x21\x00\x70\x7F\x7A\x13\x13\x70\x7F\x00\x70"
      "\x7F\x7A\x13\x13\x70\x70\x7F\x7E\x20\x2B\x2F\x78\x2E\x70\x30\x3F"
      "\x3E\x1F\x2F\x1A\x20\x72\x31\x31\x30\x2F\x3E\x31\x13\x00\x00"
      "\x37\x3F\x3A\x13\x13\x30\x3E\x1E",
      71);
  return palette;
}

void TMyApp::idle() {
  TProgram::idle();
  clock->update();
  heap->update();
}

namespace {

// The help file that an installation put in its data directory, found from
// where the running program is (so a staged or moved installation finds
// its own); "" when there is none.
std::string InstalledHelpFile() {
  std::string dir = dos::programDirectory();
  if (dir.empty()) return "";
  std::string path = dir + "/" KS_DATA_FROM_BIN "/KSSYSHLP.HLP";
  return dos::exists(path.c_str()) ? path : "";
}

}  // namespace

bool TMyApp::openHelp() {
  bool shown = false;
  helpInUse = 1;
  // The file is looked up in the current directory (the home directory
  // between operations), whatever the case of its name; when there is none
  // there, the one installed with the program.
  std::string path = dos::resolve("KSSYSHLP.HLP");
  if (!dos::exists(path.c_str())) {
    std::string installed = InstalledHelpFile();
    if (!installed.empty()) path = installed;
  }
  std::ifstream* helpStrm = new (std::nothrow) std::ifstream(path, std::ios::in | std::ios::binary);
  if (!helpStrm) {
    messageBox("Could not open help file", mfError | mfOKButton);
  } else {
    THelpFile* hFile = new THelpFile(helpStrm);
    TWindow* w = static_cast<TWindow*>(validView(new THelpWindow(hFile, getHelpCtx())));
    if (w) {
      execView(w);
      TObject::destroy(w);
    }
    shown = true;
  }
  helpInUse = 0;
  return shown;
}

void TMyApp::getEvent(TEvent& event) {
  TApplication::getEvent(event);
  switch (event.what) {
    case evMouseDown:
      if (event.mouse.buttons != mbLeftButton) event.what = evNothing;
      break;
    case evCommand:
      if (event.message.command == cmHelp && !helpInUse) {
        if (openHelp()) clearEvent(event);
      }
      break;
    default:
      break;
  }
}

void TMyApp::showAbout() {
  messageBox("\x03 Kestrova! 2.30\n\n\x03 Data Base Manager", mfInformation | mfOKButton);
}

void TMyApp::chooseArea() {
  ks::TRECNO = 1;
  ks::BrowseArea();
  if (ks::TRECNO > 0) {
    ks::KSRECNO = ks::TRECNO;
    ks::ReadDoorPath();
    ks::CURRECNO = 0;
    // An area on a DOS drive that has no directory here: one message, and
    // the command does nothing in it.
    if (!ks::drives::AreaReachable(true)) ks::TRECNO = 0;
  }
}

namespace {

// The browse-and-edit loop: while the last browse chose a row, browse again
// and run the dialog on the row chosen (Esc in the browser ends it).
template <class Dialog>
void browseAndEdit(void (*browse)(), std::int32_t& recno, Dialog dialog) {
  while (ks::TRECNO > 0) {
    browse();
    if (ks::TRECNO > 0) {
      recno = ks::TRECNO;
      ks::DoWhat = 0;
      dialog();
    }
  }
}

}  // namespace

namespace {

// The menu entry of each command that works on the tables (null: the
// command is not one of them).
const char* TableCommandName(ushort command) {
  switch (command) {
    case cmAddArea: return "Add an Area";
    case cmAreaMaint: return "Area Maint";
    case cmGameMaint: return "Game Maintenance";
    case cmPlayerMaint: return "Player Maint";
    case cmPlayerAdd: return "Player Addition";
    case cmPstatsMaint: return "Player Area Stats Maint";
    case cmBrowseArea: return "Browse Area";
    case cmBrowsePlayer: return "Browse Player";
    case cmCalcRatings: return "Calculate Ratings/Stats";
    case cmPairings: return "Tournament Pairings";
    case cmBBSName: return "Enter Your BBS Name";
    case cmPbaseMaint: return "Player Base Stats Maint";
    case cmPbaseAdd: return "Player Base Stats Adds";
    case cmPlayerGameStatus: return "Player Game Status";
    default: return nullptr;
  }
}

// The menu entry of the command at work, for the lock's holder line.
const char* g_command = nullptr;

// The lock held around a delete and its pack in a browser.
ks::lock::HomeLock g_deleteLock;

bool BeginDelete() { return LockForChange(g_deleteLock); }
void EndDelete() { g_deleteLock.release(); }

}  // namespace

bool LockForChange(ks::lock::HomeLock& lock) {
  using ks::lock::HomeLock;
  const char* name = g_command ? g_command : "a change";
  HomeLock::Result got = lock.take(ks::CWD, std::string("kssys (full-screen program): ") + name);
  // A home directory where no lock file can be made: the change is made
  // without one, as it always was; a lock file that must not be used (a
  // link, a directory) is named, and nothing is done.
  if (got == HomeLock::Result::Taken || (got == HomeLock::Result::Unavailable && !lock.refused())) return true;
  std::string text = got == HomeLock::Result::Busy
                         ? "The tables are in use by\n" + lock.holder().describe() +
                               "\n\nNothing was done. Try again when it has finished."
                         : "The " + lock.error().substr(4) + ".\n\nNothing was done.";
  TRect r(0, 0, 64, 11);
  r.move((TProgram::deskTop->size.x - r.b.x) / 2, (TProgram::deskTop->size.y - r.b.y) / 2);
  messageBoxRect(r, text.c_str(), mfError | mfOKButton);
  return false;
}

bool TMyApp::tableCommand(ushort command) {
  using namespace ks;
  switch (command) {
    case cmAddArea:
      DoWhat = 1;
      AddAreaDialog();
      return true;
    case cmAreaMaint:
      DoWhat = 0;
      AddAreaDialog();
      return true;
    case cmGameMaint:
      CURRECNO = 0;
      chooseArea();
      browseAndEdit(BrowseGame, GMRECNO, [this] { AddGameDialog(); });
      return true;
    case cmPlayerMaint:
      DoWhat = 0;
      AddPlayerDialog();
      return true;
    case cmPlayerAdd:
      DoWhat = 1;
      AddPlayerDialog();
      return true;
    case cmPstatsMaint:
      chooseArea();
      browseAndEdit(BrowsePstats, PSRECNO, [this] { PlayerStatsDialog(0); });
      return true;
    case cmBrowseArea:
      TRECNO = 1;
      CURRECNO = 0;
      browseAndEdit(BrowseArea, KSRECNO, [this] { AddAreaDialog(); });
      return true;
    case cmBrowsePlayer:
      TRECNO = 1;
      CURRECNO = 0;
      browseAndEdit(BrowsePlayer, PLRECNO, [this] { AddPlayerDialog(); });
      return true;
    case cmPbaseMaint:
      chooseArea();
      browseAndEdit(BrowsePlayerBase, PSRECNO, [this] { PlayerStatsDialog(1); });
      return true;
    case cmPbaseAdd:
      chooseArea();
      if (TRECNO > 0) {
        DoWhat = 1;
        PlayerStatsDialog(1);
      }
      return true;
    case cmPlayerGameStatus:
      TRECNO = 1;
      CURRECNO = 0;
      browseAndEdit(BrowsePlayer, PLRECNO, [this] { PlayerGameStatus(); });
      return true;
    default:
      return false;
  }
}

bool TMyApp::otherCommand(ushort command, ks::lock::HomeLock& lock) {
  using namespace ks;
  switch (command) {
    case cmAbout:
      showAbout();
      ShowEarlyReports();  // what start-up found: kestro.cfg, a run put back
      return true;
    case cmCalcRatings:
      if (IsItOk("Re-Calculate Ratings") == 0 && LockForChange(lock)) RatingCalculations();
      return true;
    case cmPairings:
      if (IsItOk("Create Pairings") == 0) {
        chooseArea();
        if (TRECNO > 0 && LockForChange(lock)) CreatePairings();
      }
      return true;
    case cmBBSName:
      BBSnameDialog();
      return true;
    default:
      return false;  // 211, 215 and every other command stay as they are
  }
}

void TMyApp::handleEvent(TEvent& event) {
  TApplication::handleEvent(event);
  if (event.what != evCommand) return;
  using namespace ks;
  // The home lock is taken by each change as it works (LockForChange), not
  // for the whole command: a browser or dialog left open holds nothing.
  g_command = TableCommandName(event.message.command);
  BeginChange = BeginDelete;
  EndChange = EndDelete;
  lock::HomeLock lock;
  ushort command = event.message.command;
  bool done = tableCommand(command) || otherCommand(command, lock);
  g_command = nullptr;
  if (!done) return;
  // The browsers and progress messages write into video memory themselves;
  // a table created on the way may have cleared the screen. Whatever they
  // left, the screen shows the application again.
  drawView();
  clearEvent(event);
}

std::int16_t TMyApp::IsItOk(const char* what) {
  char question[128];
  std::snprintf(question, sizeof question, "Are you sure you want to %s", what ? what : "");
  int l = static_cast<int>(std::strlen(question));
  TDialog* d = new (std::nothrow) TDialog(TRect(4, 2, l + 10, 10), nullptr);
  if (!d) return -1;
  d->insert(new TLabel(TRect(2, 3, l + 4, 4), question, nullptr));
  d->insert(new TButton(TRect(2, 5, 12, 7), "~Y~es", cmYes, bfDefault));
  d->insert(new TButton(TRect(14, 5, 24, 7), "~C~ancel", cmCancel, bfNormal));
  ushort result = deskTop->execView(d);
  ks::myval = static_cast<std::int16_t>(result);
  TObject::destroy(d);
  return result == cmYes ? 0 : -1;
}
