// WINDOW: a stack of saved screen rectangles, framed boxes and text written
// straight into video memory, beside the text UI.
#pragma once

#include <cstdint>

#include "platform/pc/video.h"

namespace ks {

extern pc::Cell* scrn;          // drawing screen (Set_window, Write_str callers)
extern pc::Cell* VideoSeg;      // screen saved and restored by the stack
extern std::uint16_t ScreenCols;
extern std::uint16_t SCATTR;    // current drawing attribute

struct WinEntry {
  std::uint8_t row, col, height, width;
};
constexpr int kMaxWindows = 10;
constexpr int kWinBufferCells = 10000;
extern pc::Cell WinBuffer[kWinBufferCells];
extern std::uint16_t BufferPtr;
extern WinEntry WinData[kMaxWindows];
extern std::int16_t WinNum;

// 0 saved; 1 ten windows already saved; 2 the buffer would overflow.
int Push_Window(std::uint8_t row, std::uint8_t col, std::uint8_t height,
                std::uint8_t width);
// 0 restored; 1 nothing saved.
int Pop_Window();
// Rows from 1, columns from 0, corners included.
void Set_window(std::int16_t frame, std::int16_t top, std::int16_t left,
                std::int16_t bottom, std::int16_t right, std::int16_t fg,
                std::int16_t bg, std::int16_t fill, std::int16_t shadow);
void Write_chars(pc::Cell* cell, std::uint8_t ch, std::uint8_t attr, int count);
void Write_str(pc::Cell* cell, std::uint8_t attr, const char* text);
int Getvmode();
void Init_Window();

}  // namespace ks
