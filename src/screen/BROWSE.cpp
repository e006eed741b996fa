// BROWSE: the full-screen record browser, the delete question and the
// progress message, drawn straight into video memory.
#include "screen/BROWSE.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "door/DBASERTN.h"
#include "platform/pc/display.h"
#include "platform/pc/input.h"
#include "platform/pc/video.h"
#include "screen/WINDOW.h"

namespace ks {

std::int32_t TRECNO = 0;
std::int32_t CURRECNO = 0;
std::int16_t ALLOW_DELETE = 0;
std::int32_t BRECNO = 0;
std::int32_t BLRECNO = 0;
std::int16_t bmaxrow = 0;
std::int16_t brow = 0;
std::int16_t curbrow = 0;
std::int16_t bcol = 0;
char bptr[kBrowseLines][81] = {};

namespace {

constexpr int kLineWidth = 75;
constexpr int kWorkArea = 4096;
constexpr int kTextLimit = 4000;

DATA4* g_table = nullptr;  // the table of the browse in progress

// The frame of the browser: rows 1..23, columns 2..79 of the screen.
void drawFrame() { Set_window(0, 2, 2, 24, 79, 7, 0, 0, 0); }

// bmaxrow follows BLRECNO; beyond 16 bits it stays at the largest value, so
// that the highlight of a big table is never limited by a wrapped count.
void setRecordCount() {
  const long count = g_table ? d4reccount(g_table) : 0;
  BLRECNO = static_cast<std::int32_t>(std::max(count, 0L) + 1);
  bmaxrow = static_cast<std::int16_t>(std::min<std::int32_t>(BLRECNO, 0x7FFF));
}

// Builds the text of the current record from field bcol on.
void buildLine(int k) {
  static char work[kWorkArea];
  int len = 0;
  const int fields = d4num_fields(g_table);
  for (int j = bcol; j <= fields && len <= kTextLimit; ++j) {
    FIELD4* f = d4field_j(g_table, j);
    if (!f) break;
    const char* text = f4str(f);
    int flen = f4len(f);
    if (!text || flen < 0) break;
    if (j > bcol) work[len++] = ' ';
    flen = std::min(flen, kWorkArea - 1 - len);
    // A NUL inside a field would end the line early: it shows as a blank.
    for (int i = 0; i < flen; ++i) work[len++] = text[i] ? text[i] : ' ';
  }
  if (k < 0 || k >= kBrowseLines) return;
  char* line = bptr[k];
  const int n = std::clamp(len, 0, kLineWidth);
  std::memcpy(line, work, static_cast<std::size_t>(n));
  std::memset(line + n, ' ', static_cast<std::size_t>(kLineWidth - n));
  line[kLineWidth] = '\0';
}

}  // namespace

void InitBrowse() {
  const int mode = Getvmode() & 0xFF;
  if (mode == 7) scrn = pc::videoSegment(0xB000);
  else if (mode == 2 || mode == 3) scrn = pc::videoSegment(0xB800);
  Init_Window();
  // The full-screen program ends when pstats can be neither made nor opened.
  PstatsLost = EndWithoutPstats;
}

void Browse(DATA4* table) {
  g_table = table;
  Push_Window(0, 1, 24, 80);
  drawFrame();
  brow = 1;
  bcol = 0;
  BRECNO = 1;
  setRecordCount();
  if (CURRECNO > 0) {
    BRECNO = CURRECNO;
    brow = curbrow;
  }
  BrowseKeyrtn();
  Pop_Window();
  CURRECNO = BRECNO;
  curbrow = brow;
  g_table = nullptr;
}

namespace {

// What a key asks of the page: nothing, the highlight moved, or the page
// built again.
enum class Redraw { None, Line, Page };

// Up moves the highlight; above the page's top the page scrolls back.
Redraw lineUp() {
  if (--brow >= 1) return Redraw::Line;
  brow = 1;
  --BRECNO;
  return Redraw::Page;
}

// Down moves the highlight; below the page's foot the page scrolls on.
Redraw lineDown() {
  if (++brow <= kBrowseLines) return Redraw::Line;
  brow = kBrowseLines;
  ++BRECNO;
  return Redraw::Page;
}

// Del removes the highlighted row when deleting is allowed.
Redraw deleteLine() {
  // With no row on the page nothing is highlighted: the key is ignored.
  if (ALLOW_DELETE != 1 || BLRECNO <= 1) return Redraw::None;
  DeleteRecord();
  if (--brow < 1) {
    brow = 1;
    --BRECNO;
  }
  return Redraw::Page;
}

// An extended key, by its scan code.
Redraw extendedKey(int scan) {
  switch (scan) {
    case 0x47:  // Home
      BRECNO = 1;
      return Redraw::Page;
    case 0x4F:  // End
      BRECNO = BLRECNO - kBrowseLines;
      return Redraw::Page;
    case 0x49:  // PgUp
      BRECNO -= kBrowseLines;
      return Redraw::Page;
    case 0x51:  // PgDn
      BRECNO += kBrowseLines;
      return Redraw::Page;
    case 0x48:  // Up
      return lineUp();
    case 0x50:  // Down
      return lineDown();
    case 0x4B:  // Left
      --bcol;
      return Redraw::Page;
    case 0x4D:  // Right
      ++bcol;
      return Redraw::Page;
    case 0x53:  // Del
      return deleteLine();
    default:
      return Redraw::None;
  }
}

}  // namespace

void BrowseKeyrtn() {
  Redraw redraw = Redraw::Page;
  for (;;) {
    if (redraw != Redraw::None) {
      BrowseFile(redraw == Redraw::Page ? 1 : 0);
      redraw = Redraw::None;
    }
    const int ch = pc::getch();
    if (ch != 0) {
      if (ch == 13) return;
      if (ch == 27) {
        TRECNO = 0;
        return;
      }
      continue;
    }
    redraw = extendedKey(pc::getch());
  }
}

void BrowseFile(std::int16_t full) {
  // The rows are read again as they are now: another program (the door, a
  // batch run from the command line) may have added, changed or removed
  // rows since the page was last built.
  if (full == 1 && g_table && d4refresh(g_table) == 0) setRecordCount();
  if (BRECNO > BLRECNO - kBrowseLines) BRECNO = BLRECNO - kBrowseLines;
  if (BRECNO < 1) BRECNO = 1;
  const std::int32_t end = std::min(BRECNO + kBrowseLines, BLRECNO);
  if (brow < 1) brow = 1;  // a saved line of 0 would highlight nothing
  if (brow >= bmaxrow) brow = static_cast<std::int16_t>(bmaxrow - 1);
  if (full == 1 && g_table) {
    const int fields = d4num_fields(g_table);
    if (bcol > fields) bcol = static_cast<std::int16_t>(fields);
    if (bcol < 1) bcol = 1;
    for (std::int32_t r = BRECNO; r < end; ++r) {
      d4go(g_table, r);
      buildLine(static_cast<int>(r - BRECNO));
    }
  }
  for (std::int32_t r = BRECNO; r < end; ++r) {
    const int k = static_cast<int>(r - BRECNO);
    if (brow == k + 1) {
      SCATTR = 0x70;
      TRECNO = r;
    } else {
      SCATTR = 7;
    }
    if (scrn) Write_str(scrn + (k + 2) * 80 + 3, static_cast<std::uint8_t>(SCATTR), bptr[k]);
  }
}

bool (*beforeDelete)() = nullptr;
void (*afterDelete)(bool ok) = nullptr;

void DeleteRecord() {
  Push_Window(0, 1, 24, 80);
  Set_window(0, 10, 15, 12, 37, 0, 0x70, 0, 0);
  SCATTR = 0x70;
  if (scrn) Write_str(scrn + 10 * 80 + 17, 0x70, "Delete Record (Y/N)");
  int answer = 0;
  while (answer != 'Y' && answer != 'N') {
    const int ch = pc::getch();
    // An extended key's scan code is not an answer (Shift-F6 is 0 then 59h).
    if (ch == 0) {
      pc::getch();
      continue;
    }
    answer = std::toupper(static_cast<unsigned char>(ch));
  }
  SCATTR = 7;
  Pop_Window();
  if (answer != 'Y') return;
  // Only a row of the table is removed.
  if (!g_table || TRECNO < 1 || TRECNO > d4reccount(g_table)) return;
  if (beforeDelete && !beforeDelete()) return;
  int rc = d4zap(g_table, TRECNO, TRECNO);
  if (afterDelete) afterDelete(rc == 0);
  setRecordCount();
  if (CURRECNO > 0) {
    BRECNO = CURRECNO;
    brow = curbrow;
  }
  drawFrame();
  BrowseFile(1);
}

void ProgressMsg(const char* text) {
  if (!text) text = "";
  const int len = static_cast<int>(std::strlen(text));
  Push_Window(0, 1, 24, 80);
  Set_window(0, 10, 15, 12, static_cast<std::int16_t>(std::min(len + 18, 0x7FFF)), 7, 0,
             0, 0);
  SCATTR = 7;
  // The text stays on its line: what does not fit before column 80 is cut.
  char line[pc::kScreenCols - 17 + 1];
  const int n = std::min(len, pc::kScreenCols - 17);
  std::memcpy(line, text, static_cast<std::size_t>(n));
  line[n] = '\0';
  if (scrn) Write_str(scrn + 10 * 80 + 17, 7, line);
  // The operation that follows reads no key: the message must reach the
  // terminal now, not when the next key is awaited.
  pc::presentScreen();
}

}  // namespace ks
