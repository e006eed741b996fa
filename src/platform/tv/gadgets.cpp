/*
 * Two small views that show the time of day and the free memory, each as one row of text. Each
 * update() takes a new reading through a replaceable static function pointer, compares it with the
 * one kept from before and calls drawView() only on a change, so it can run often at little cost.
 * The clock's update() prepares the text for draw(), while the memory view formats its figure in
 * draw() itself.
 */
#include "platform/tv/gadgets.h"

#include <cstdio>
#include <cstring>

#include "platform/pc/memory.h"

namespace {

std::time_t systemTime() { return std::time(nullptr); }

}  // namespace

std::time_t (*TClockView::timeSource)() = systemTime;
long (*THeapView::memorySource)() = THeapView::freeMemoryBytes;

TClockView::TClockView(const TRect& r) : TView(r) {
  std::memset(lastTime, ' ', 8);
  lastTime[8] = 0;
  std::memset(curTime, ' ', 8);
  curTime[8] = 0;
}

void TClockView::draw() {
  TDrawBuffer b;
  uchar c = getColor(2) & 0xFF;
  b.moveChar(0, ' ', c, size.x);
  b.moveStr(0, curTime, c);
  writeLine(0, 0, size.x, 1, b);
}

void TClockView::update() {
  std::time_t t = timeSource ? timeSource() : systemTime();
  std::tm tmv{};
  localtime_r(&t, &tmv);
  char text[16];
  // The % 100 holds each field to two digits, so the text is exactly the 8 characters memcpy
  // takes, as in 09:05:07.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", tmv.tm_hour % 100, tmv.tm_min % 100,
                tmv.tm_sec % 100);
  std::memcpy(curTime, text, 8);
  curTime[8] = 0;
  if (std::strcmp(lastTime, curTime) != 0) {
    drawView();
    std::memcpy(lastTime, curTime, 9);
  }
}

THeapView::THeapView(const TRect& r) : TView(r) {
  std::memset(heapStr, ' ', 12);
  heapStr[12] = 0;
  oldMem = newMem = heapSize();
}

long THeapView::freeMemoryBytes() { return pc::freeMemoryBytes(); }

long THeapView::heapSize() { return memorySource ? memorySource() : freeMemoryBytes(); }

void THeapView::update() {
  newMem = heapSize();
  if (newMem != oldMem) {
    oldMem = newMem;
    drawView();
  }
}

void THeapView::draw() {
  if (newMem < 0)
    std::snprintf(heapStr, sizeof heapStr, "     No heap");
  else
    std::snprintf(heapStr, sizeof heapStr, "%12ld", newMem);
  TDrawBuffer b;
  uchar c = getColor(2) & 0xFF;
  b.moveChar(0, ' ', c, size.x);
  b.moveStr(0, heapStr, c);
  writeLine(0, 0, size.x, 1, b);
}
