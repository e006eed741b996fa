// BROWSE: the full-screen record browser, its delete question, the browse
// front-ends of the door's tables, the one-line progress message of long
// operations and REPORT's listener on the screen.
#pragma once

#include <cstdint>

#include "door/REPORT.h"
#include "platform/table/table.h"

namespace ks {

extern std::int32_t TRECNO;    // row chosen in the last browse (0 after Esc)
extern std::int32_t CURRECNO;  // first row of the page when the last browse ended

extern std::int16_t ALLOW_DELETE;
extern std::int32_t BRECNO;
extern std::int32_t BLRECNO;
extern std::int16_t bmaxrow;
extern std::int16_t brow;
extern std::int16_t curbrow;
extern std::int16_t bcol;
constexpr int kBrowseLines = 21;
extern char bptr[kBrowseLines][81];

// The screen's start (video memory, the window stack) and the full-screen
// program's end when pstats can be neither made nor opened (PstatsLost).
void InitBrowse();
// That end: clear screen, "1", status 1, unless a batch run at work takes
// the failure as its own.
void EndWithoutPstats();
void Browse(DATA4* table);
void BrowseKeyrtn();
void BrowseFile(std::int16_t full);
void DeleteRecord();
// Around the removal of a row after Del and Y (which renumbers the rows
// after it and cannot be undone): set by the layer that keeps backups of
// the tables, which knows what the browsed table is. beforeDelete false:
// the row is not removed (the hook has said why). afterDelete: the
// removal has been made (ok: it worked). Null: nothing is called.
extern bool (*beforeDelete)();
extern void (*afterDelete)(bool ok);
void ProgressMsg(const char* text);

// ---- browse front-ends (open, Browse, close) --------------------------------
// Called around the delete of a row in a browser and its pack (the
// full-screen program takes the home lock there); BeginChange false: the
// row is not deleted. Null: nothing.
extern bool (*BeginChange)();
extern void (*EndChange)();
void BrowseArea();
void BrowsePlayer();
void BrowseGame();
void BrowsePstats();
void BrowsePlayerBase();

// REPORT's listener on the screen: steps and notices as the one-line
// progress message in video memory (a notice until a key), errors on
// standard error. The full-screen program shows errors in message boxes
// instead (its own listener, made from this one).
namespace report {
class ScreenListener : public StderrListener {
 public:
  void step(const char* text) override;
  void stepDone() override;
  void notice(const char* text) override;
};
}  // namespace report

}  // namespace ks
