// Small builders the dialogs share.
#pragma once

#include "platform/tv/tv.h"

namespace ks {

// An input line of len bytes (len - 1 characters) with its label, the label
// inserted first.
TInputLine* inputWithLabel(TDialog* d, const TRect& labelBounds, const char* text,
                           const TRect& lineBounds, int len);
// Radio buttons with their label, the cluster inserted first.
TRadioButtons* clusterWithLabel(TDialog* d, const TRect& clusterBounds, TSItem* items,
                                const TRect& labelBounds, const char* text);
// Tells the operator that a maintain-mode dialog has no row to show.
void noRowsMessage(const char* text);
// A Save found the row changed by another program (the door) since the
// dialog showed it: asks whether to overwrite it with what the dialog
// holds (true) or to show the row as it is now (false: the default, also
// for Enter and Esc).
bool overwriteChangedRow();

}  // namespace ks
