// Small builders the dialogs share.
#pragma once

#include <cstdint>
#include <functional>

#include "door/DBASERTN.h"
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
// Writes a dialog's row with write(). When it answers kRowChanged, asks
// overwriteChangedRow: overwrite (the row read forgotten, write() again:
// true) or show the row as it is now (showNew(): false).
bool writeOrShowNew(const std::function<std::int16_t()>& write, catalogue::Id kind,
                    const std::function<void()>& showNew);

// What a dialog does after a command: put the record into its views again
// (show), or leave them as they are (keep).
enum class Then { Show, Keep };

// The loop every dialog runs: execute it modally, store the command in
// myval, leave on Cancel; Save (OK) asks confirm() first (no question when
// it is null) and then save(), or does `declined` when the answer is no;
// Next (No) and Prev (Yes) call step(+1) and step(-1), when the dialog
// steps (step not null), else they do `other` like any other command;
// then execute again. The caller destroys the dialog.
struct DialogLoop {
  std::function<bool()> confirm;
  std::function<Then()> save;
  std::function<Then(long by)> step;
  std::function<void()> show;
  Then declined = Then::Keep;
  Then other = Then::Keep;
};
void runDialog(TDialog* d, const DialogLoop& loop);

}  // namespace ks
