// The clock and the free-memory indicator: small views the application puts
// over the right ends of the menu bar and the status line and refreshes from
// its idle().
#pragma once

#include <ctime>

#include "platform/tv/views.h"

class TClockView : public TView {
 public:
  explicit TClockView(const TRect& r);
  void draw() override;
  // Builds the time text; redraws only when it changed.
  void update();

  // Where the time comes from (the system clock by default); tests fix it.
  static std::time_t (*timeSource)();

 private:
  char lastTime[9];
  char curTime[9];
};

class THeapView : public TView {
 public:
  explicit THeapView(const TRect& r);
  void draw() override;
  // Measures again; redraws only when the figure changed.
  void update();
  // The figure shown: bytes the system can still give this program, or -1
  // when nothing can be measured ("     No heap").
  long heapSize();

  // Where the figure comes from; tests fix it. The default is
  // freeMemoryBytes().
  static long (*memorySource)();
  // The PC layer's measure (pc::freeMemoryBytes): what the system can still
  // give this process; -1 when nothing can be read.
  static long freeMemoryBytes();

 private:
  long oldMem = 0;
  long newMem = 0;
  char heapStr[24];
};
