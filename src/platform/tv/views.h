// Views: the object root, the view, groups, frames, windows, scroll bars,
// the desktop and its background.
//
// Views draw into video memory (pc::videoMemory()) through the palette chain:
// a view's colour index is mapped through its own palette, then its owner's,
// up to the application's. A view writes only the cells of its own extent
// that no view in front of it covers; cells under a front view's shadow take
// the shadow attribute 08h.
#pragma once

#include <vector>

#include "platform/tv/ttypes.h"

class TGroup;

class TObject {
 public:
  virtual ~TObject() = default;
  // shutDown(), then delete. Null is ignored.
  static void destroy(TObject* o);
  virtual void shutDown() {}
};

// The 256 disableable commands (commands above 255 are always enabled).
class TCommandSet {
 public:
  TCommandSet();
  bool has(int cmd) const;
  void enableCmd(int cmd);
  void disableCmd(int cmd);
  bool operator==(const TCommandSet& o) const;
  bool operator!=(const TCommandSet& o) const { return !(*this == o); }

 private:
  uchar cmds[32];
};

enum phaseType { phFocused, phPreProcess, phPostProcess };
enum selectMode { normalSelect, enterSelect, leaveSelect };

constexpr uchar errorAttr = 0xCF;

class TView : public TObject {
 public:
  explicit TView(const TRect& bounds);
  ~TView() override;
  void shutDown() override;

  // geometry
  TRect getBounds() const;
  TRect getExtent() const;
  TRect getClipRect() const;
  void setBounds(const TRect& bounds);
  // Moves and sizes the view to bounds, its size kept within sizeLimits.
  void locate(TRect& bounds);
  virtual void changeBounds(const TRect& bounds);
  // The smallest and largest size the view may take (default: nothing up to
  // its owner's size).
  virtual void sizeLimits(TPoint& min, TPoint& max);
  // The bounds the view takes when its owner's size changed by delta (the
  // owner already has its new size), by its growMode.
  void calcBounds(TRect& bounds, TPoint delta);
  bool mouseInView(TPoint mouse) const;
  bool containsMouse(const TEvent& event) const;
  TPoint makeGlobal(TPoint source) const;
  TPoint makeLocal(TPoint source) const;

  // drawing
  virtual void draw();
  void drawView();
  bool exposed() const;
  virtual TPalette& getPalette() const;
  ushort getColor(ushort color);
  virtual uchar mapColor(uchar index);
  void writeBuf(int x, int y, int w, int h, const void* buf);
  void writeBuf(int x, int y, int w, int h, const TDrawBuffer& buf) { writeBuf(x, y, w, h, buf.data); }
  void writeLine(int x, int y, int w, int h, const void* buf);
  void writeLine(int x, int y, int w, int h, const TDrawBuffer& buf) { writeLine(x, y, w, h, buf.data); }
  void writeChar(int x, int y, char c, uchar color, int count);
  void writeStr(int x, int y, const char* str, uchar color);

  // cursor
  void setCursor(int x, int y);
  void showCursor();
  void hideCursor();
  void normalCursor();
  void blockCursor();

  // state
  virtual void setState(ushort aState, Boolean enable);
  Boolean getState(ushort aState) const { return (state & aState) == aState; }
  void show();
  void hide();
  void select();
  Boolean focus();
  void makeFirst();
  TView* nextView() const;
  TView* prevView() const;
  TView* TopView();

  // events
  virtual void handleEvent(TEvent& event);
  virtual void getEvent(TEvent& event);
  virtual void putEvent(TEvent& event);
  void clearEvent(TEvent& event);
  Boolean eventAvail();
  // Reads events until one of the kinds in mask; false on a mouse up.
  Boolean mouseEvent(TEvent& event, ushort mask);
  void keyEvent(TEvent& event);

  // modal execution
  virtual ushort execute();
  virtual void endModal(ushort command);
  virtual Boolean valid(ushort command);

  // help and data
  virtual ushort getHelpCtx();
  virtual ushort dataSize();
  virtual void getData(void* rec);
  virtual void setData(void* rec);

  // commands
  static Boolean commandEnabled(ushort command);
  static void enableCommand(ushort command);
  static void disableCommand(ushort command);
  static void enableCommands(const TCommandSet& commands);
  static void disableCommands(const TCommandSet& commands);
  static void getCommands(TCommandSet& commands);
  static void setCommands(const TCommandSet& commands);
  static TCommandSet curCommandSet;
  static Boolean commandSetChanged;

  TGroup* owner = nullptr;
  TPoint origin;
  TPoint size;
  TPoint cursor{0, 0};
  uchar growMode = 0;
  uchar dragMode = 0;
  ushort helpCtx = hcNoContext;
  ushort state = sfVisible;
  ushort options = 0;
  ushort eventMask = evMouseDown | evKeyDown | evCommand;

  // Local cell (x, y) as a screen cell: false when it is clipped or covered
  // by a view in front; shadow tells whether a front view's shadow falls on it.
  bool screenCell(int& x, int& y, bool& shadow) const;

 private:
  void putCell(int x, int y, ushort cell);
};

// Delivers an event to receiver at once; the view that cleared it, or null.
void* message(TView* receiver, ushort what, ushort command, void* infoPtr);

class TGroup : public TView {
 public:
  explicit TGroup(const TRect& bounds);
  ~TGroup() override;
  void shutDown() override;

  void insert(TView* p);
  void remove(TView* p);
  ushort execView(TView* p);
  ushort execute() override;
  void endModal(ushort command) override;
  Boolean valid(ushort command) override;
  void selectNext(Boolean forwards);
  void setCurrent(TView* p, selectMode mode);
  void resetCurrent();
  TView* firstMatch(ushort aState, ushort aOptions);
  TView* first() const { return subviews.empty() ? nullptr : subviews.front(); }
  void redraw();

  void draw() override;
  void handleEvent(TEvent& event) override;
  void setState(ushort aState, Boolean enable) override;
  ushort getHelpCtx() override;
  ushort dataSize() override;
  void getData(void* rec) override;
  void setData(void* rec) override;
  virtual void eventError(TEvent& event);
  // A new size takes every subview along by its growMode.
  void changeBounds(const TRect& bounds) override;

  // Subviews in insertion order: [0] is the back-most, the last the front-most.
  std::vector<TView*> subviews;
  TView* current = nullptr;
  phaseType phase = phFocused;
  ushort endState = 0;

 private:
  void focusView(TView* p, Boolean enable);
  void doHandleEvent(TView* p, TEvent& event);
};

class TWindow;

class TFrame : public TView {
 public:
  explicit TFrame(const TRect& bounds);
  void draw() override;
  TPalette& getPalette() const override;
  // Presses on the icons put their commands; the title row drags the
  // window, the resize corner sizes it.
  void handleEvent(TEvent& event) override;
  void setState(ushort aState, Boolean enable) override;

 private:
  void dragWindow(TWindow* w, TEvent& event, bool grow);
};

class TScrollBar : public TView {
 public:
  explicit TScrollBar(const TRect& bounds);
  void draw() override;
  TPalette& getPalette() const override;
  void setParams(int aValue, int aMin, int aMax, int aPgStep, int aArStep);
  void setValue(int aValue) { setParams(aValue, minVal, maxVal, pgStep, arStep); }
  int value = 0, minVal = 0, maxVal = 0, pgStep = 1, arStep = 1;
};

constexpr uchar wfMove = 0x01, wfGrow = 0x02, wfClose = 0x04, wfZoom = 0x08;
constexpr short wnNoNumber = 0;
// The smallest window.
constexpr TPoint minWinSize = {16, 6};
constexpr short wpBlueWindow = 0, wpCyanWindow = 1, wpGrayWindow = 2;

class TWindow : public TGroup {
 public:
  TWindow(const TRect& bounds, const char* aTitle, short aNumber);
  ~TWindow() override;
  void shutDown() override;
  TPalette& getPalette() const override;
  void handleEvent(TEvent& event) override;
  void setState(ushort aState, Boolean enable) override;
  virtual void close();
  virtual const char* getTitle(short maxSize);
  TScrollBar* standardScrollBar(ushort aOptions);
  // The part of its owner the window may take, moved, sized or zoomed (the
  // owner's extent).
  virtual TRect limits();
  // From minWinSize up to the size of limits().
  void sizeLimits(TPoint& min, TPoint& max) override;
  // cmZoom: between its size and the whole of limits(), and back.
  virtual void zoom();
  bool zoomed();

  uchar flags = wfMove | wfGrow | wfClose | wfZoom;
  TRect zoomRect;
  short number;
  short palette = wpBlueWindow;
  TFrame* frame = nullptr;
  char* title;
};

constexpr ushort sbHorizontal = 0x0000, sbVertical = 0x0001, sbHandleKeyboard = 0x0002;

class TBackground : public TView {
 public:
  TBackground(const TRect& bounds, char aPattern);
  void draw() override;
  TPalette& getPalette() const override;
  char pattern;
};

class TDeskTop : public TGroup {
 public:
  explicit TDeskTop(const TRect& bounds);
  static TBackground* initBackground(TRect r);
  void handleEvent(TEvent& event) override;
  TBackground* background = nullptr;
  static const char defaultBkgrnd;
};
