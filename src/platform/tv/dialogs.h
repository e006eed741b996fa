// Dialogs and their controls: input lines, labels, static text, buttons,
// radio buttons; the message box.
#pragma once

#include <string>
#include <vector>

#include "platform/tv/views.h"

class TDialog : public TWindow {
 public:
  // A null or empty title: no title.
  TDialog(const TRect& bounds, const char* aTitle);
  TPalette& getPalette() const override;
  void handleEvent(TEvent& event) override;
  Boolean valid(ushort command) override;
};

// An edit field of one line. maxLen includes the terminator: the line holds
// maxLen - 1 characters, and its data is maxLen bytes.
class TInputLine : public TView {
 public:
  TInputLine(const TRect& bounds, int aMaxLen);
  ~TInputLine() override;
  ushort dataSize() override;
  void draw() override;
  void getData(void* rec) override;
  TPalette& getPalette() const override;
  void handleEvent(TEvent& event) override;
  void selectAll(Boolean enable);
  void setData(void* rec) override;
  void setState(ushort aState, Boolean enable) override;

  char* data;
  int maxLen;  // characters, without the terminator
  int curPos = 0;
  int firstPos = 0;
  int selStart = 0;
  int selEnd = 0;

 private:
  bool canScroll(int delta) const;
  int mouseDelta(const TEvent& event);
  int mousePos(const TEvent& event);
  void deleteSelect();
  void adjust();
  // A press: scrolls at the ends, selects all on a double click, else
  // selects what the mouse is dragged over.
  void mouseDown(TEvent& event);
  // A key of the line (moves, deletes, typing): false for one it leaves.
  bool editKey(const TEvent& event);
  // A character typed at the cursor (ch >= ' ') or Ctrl-Y: false for any
  // other code.
  bool typed(uchar ch);
};

class TStaticText : public TView {
 public:
  TStaticText(const TRect& bounds, const char* aText);
  ~TStaticText() override;
  void draw() override;
  TPalette& getPalette() const override;
  virtual void getText(char* s, int maxLen);
  const char* text;
};

class TLabel : public TStaticText {
 public:
  TLabel(const TRect& bounds, const char* aText, TView* aLink);
  void draw() override;
  TPalette& getPalette() const override;
  void handleEvent(TEvent& event) override;
  void shutDown() override;
  TView* link;
  Boolean light = False;

 private:
  void focusLink(TEvent& event);
};

constexpr ushort bfNormal = 0x00, bfDefault = 0x01, bfLeftJust = 0x02, bfBroadcast = 0x04;

class TButton : public TView {
 public:
  TButton(const TRect& bounds, const char* aTitle, ushort aCommand, ushort aFlags);
  ~TButton() override;
  void draw() override;
  void drawState(Boolean down);
  TPalette& getPalette() const override;
  void handleEvent(TEvent& event) override;
  void makeDefault(Boolean enable);
  virtual void press();
  void setState(ushort aState, Boolean enable) override;

  const char* title;
  ushort command;
  uchar flags;
  Boolean amDefault;
 private:
  void trackMouse(TEvent& event, TRect clickRect);
  bool pressedByKey(const TEvent& event) const;
  void broadcast(TEvent& event);
};

// A list of strings for clusters: new TSItem("~A~", new TSItem("~B~", 0)).
// The cluster takes the chain over and deletes it.
class TSItem {
 public:
  TSItem(const char* aValue, TSItem* aNext);
  ~TSItem();
  TSItem(const TSItem&) = delete;
  TSItem& operator=(const TSItem&) = delete;
  const char* value;
  TSItem* next;
};

class TCluster : public TView {
 public:
  TCluster(const TRect& bounds, TSItem* aStrings);
  ushort dataSize() override;
  void drawBox(const char* icon, char marker);
  void getData(void* rec) override;
  ushort getHelpCtx() override;
  TPalette& getPalette() const override;
  void handleEvent(TEvent& event) override;
  virtual Boolean mark(int item);
  virtual void press(int item);
  virtual void movedTo(int item);
  void setData(void* rec) override;
  void setState(ushort aState, Boolean enable) override;

  ushort value = 0;
  int sel = 0;
  std::vector<std::string> strings;

 protected:
  int column(int item) const;
  int row(int item) const;
  int findSel(TPoint p) const;

 private:
  // A press: the item under it pressed when released over it.
  void mouseDown(TEvent& event);
  // The arrow keys' move of the selection (arrow: the key as an arrow).
  void moveSel(ushort arrow);
  // An item's hot key, or the space bar pressing the selected one.
  void letterKey(TEvent& event);
};

class TRadioButtons : public TCluster {
 public:
  TRadioButtons(const TRect& bounds, TSItem* aStrings);
  void draw() override;
  Boolean mark(int item) override;
  void movedTo(int item) override;
  void press(int item) override;
  void setData(void* rec) override;
};

class TCheckBoxes : public TCluster {
 public:
  TCheckBoxes(const TRect& bounds, TSItem* aStrings);
  void draw() override;
  Boolean mark(int item) override;
  void press(int item) override;
};

// ---- message box --------------------------------------------------------------

constexpr ushort mfWarning = 0x0000, mfError = 0x0001, mfInformation = 0x0002,
                 mfConfirmation = 0x0003, mfYesButton = 0x0100, mfNoButton = 0x0200,
                 mfOKButton = 0x0400, mfCancelButton = 0x0800,
                 mfYesNoCancel = mfYesButton | mfNoButton | mfCancelButton,
                 mfOKCancel = mfOKButton | mfCancelButton;

// A 40 x 9 dialog in the middle of the desktop; the command of the button
// pressed (cmCancel for Esc or the close icon).
ushort messageBox(const char* msg, ushort aOptions);
ushort messageBoxRect(const TRect& r, const char* msg, ushort aOptions);
