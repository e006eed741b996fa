// BROWSE: the full-screen record browser, its delete question, and the
// one-line progress message of long operations.
#pragma once

#include <cstdint>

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

void InitBrowse();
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

}  // namespace ks
