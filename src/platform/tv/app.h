// The application: the program group that owns the screen (desktop, status
// line, menu bar), the event source, the idle work and the main loop.
#pragma once

#include "platform/tv/menus.h"
#include "platform/tv/views.h"

class TProgInit {
 public:
  TProgInit(TStatusLine* (*cStatusLine)(TRect), TMenuBar* (*cMenuBar)(TRect),
            TDeskTop* (*cDeskTop)(TRect))
      : createStatusLine(cStatusLine), createMenuBar(cMenuBar), createDeskTop(cDeskTop) {}

 protected:
  TStatusLine* (*createStatusLine)(TRect);
  TMenuBar* (*createMenuBar)(TRect);
  TDeskTop* (*createDeskTop)(TRect);
};

class TProgram : public TGroup, public virtual TProgInit {
 public:
  TProgram();
  ~TProgram() override;
  void shutDown() override;

  void getEvent(TEvent& event) override;
  void handleEvent(TEvent& event) override;
  void putEvent(TEvent& event) override;
  void eventError(TEvent& event) override;
  TPalette& getPalette() const override;
  virtual void idle();
  virtual void initScreen();
  virtual void outOfMemory();
  virtual void run();
  // p when it is usable; otherwise destroys it and gives null.
  TView* validView(TView* p);

  static TStatusLine* initStatusLine(TRect r);
  static TMenuBar* initMenuBar(TRect r);
  static TDeskTop* initDeskTop(TRect r);

  static TProgram* application;
  static TStatusLine* statusLine;
  static TMenuBar* menuBar;
  static TDeskTop* deskTop;
  static int appPalette;

  // Milliseconds the event source waits for input before it gives idle()
  // its next turn.
  static int idleWaitMs;

  // The hardware cursor follows the focused view: shown at its cursor when
  // that view asks for one and the cell is not covered, hidden otherwise.
  // Views call it whenever focus or cursor state changes, so a screen that
  // the framework no longer runs (a browser after a dialog) keeps no
  // stale cursor.
  void updateCursor();

 protected:
  static TEvent pending;

 private:
  bool readInput(TEvent& event, int timeoutMs);
  static uchar mouseButtons;
  static TPoint lastMouse;
};

class TApplication : public TProgram {
 public:
  TApplication();
  ~TApplication() override;
};

enum { apColor, apBlackWhite, apMonochrome };
