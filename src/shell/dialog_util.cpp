/*
 * Builds labelled controls and runs the modal loop of the dialogs that hand it a DialogLoop.
 * runDialog turns the command ending each execView into calls of the caller's confirm, save or
 * step, then show if asked, until Cancel. A save callback can pass its write to writeOrShowNew,
 * which asks overwriteChangedRow when the row has changed meanwhile. The command also stays in the
 * global myval, which IsItOk writes too.
 */
#include "shell/dialog_util.h"

#include <new>

#include "safety/LOCK.h"
#include "shell/KSSYS.h"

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

bool overwriteChangedRow() {
  TDialog* d = new (std::nothrow) TDialog(TRect(8, 6, 72, 16), "Changed by Another Program");
  if (!d) return false;
  d->insert(new TStaticText(TRect(3, 2, 61, 5),
                            "Another program (the door) has changed this row since it "
                            "was shown here. Show the row as it is now, or overwrite it "
                            "with what this dialog holds?"));
  // The safe answer first and the default: Enter, Esc and the close icon
  // keep what the other program wrote.
  d->insert(new TButton(TRect(3, 6, 22, 8), "~S~how new row", cmNo, bfDefault));
  d->insert(new TButton(TRect(24, 6, 38, 8), "~O~verwrite", cmYes, bfNormal));
  // The button inserted last is current here; one step back wraps to the first inserted, so Enter
  // picks Show new row.
  d->selectNext(False);
  ushort result = TProgram::deskTop->execView(d);
  TObject::destroy(d);
  return result == cmYes;
}

bool writeOrShowNew(const std::function<std::int16_t()>& write, catalogue::Id kind,
                    const std::function<void()>& showNew) {
  if (write() != kRowChanged) return true;
  if (!overwriteChangedRow()) {
    showNew();
    return false;
  }
  ForgetRowRead(kind);
  write();
  return true;
}

void runDialog(TDialog* d, const DialogLoop& loop) {
  for (;;) {
    myval = static_cast<std::int16_t>(TProgram::deskTop->execView(d));
    if (myval == cmCancel) return;
    Then then = loop.other;
    // confirm() may run IsItOk, which stores its own answer in myval. The branch is already chosen
    // by then, so a refused question does not end the loop as Cancel would.
    if (myval == cmOK) {
      // The home lock only while the change works (after the question).
      lock::HomeLock lock;
      // Without the lock save() is not called, and Keep leaves the typed values in the views for
      // another try.
      if (!loop.confirm || loop.confirm())
        then = LockForChange(lock) ? loop.save() : Then::Keep;
      else
        then = loop.declined;
    }
    else if ((myval == cmNo || myval == cmYes) && loop.step)
      then = loop.step(myval == cmNo ? 1 : -1);
    if (then == Then::Show) loop.show();
  }
}

}  // namespace ks
