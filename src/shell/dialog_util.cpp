#include "shell/dialog_util.h"

namespace ks {

TInputLine* inputWithLabel(TDialog* d, const TRect& labelBounds, const char* text,
                           const TRect& lineBounds, int len) {
  TInputLine* il = new TInputLine(lineBounds, len);
  d->insert(new TLabel(labelBounds, text, il));
  d->insert(il);
  return il;
}

TRadioButtons* clusterWithLabel(TDialog* d, const TRect& clusterBounds, TSItem* items,
                                const TRect& labelBounds, const char* text) {
  TRadioButtons* rb = new TRadioButtons(clusterBounds, items);
  d->insert(rb);
  d->insert(new TLabel(labelBounds, text, rb));
  return rb;
}

void noRowsMessage(const char* text) { messageBox(text, mfInformation | mfOKButton); }

}  // namespace ks
