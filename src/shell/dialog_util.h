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

}  // namespace ks
