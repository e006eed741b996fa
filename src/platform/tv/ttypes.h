// Basic types of the text UI framework: integer names, Boolean, points and
// rectangles, events, key codes, commands, state and option flags, palettes
// and the line buffer views draw with.
#pragma once

#include <cstdint>

#include "platform/pc/keys.h"

typedef unsigned char uchar;
// Key codes, event masks and screen cells all pack two bytes into a ushort, so it has to be 16
// bits wide.
typedef unsigned short ushort;
// The width follows the platform: 32 bits on some, 64 on others.
typedef unsigned long ulong;
typedef bool Boolean;
constexpr bool False = false;
constexpr bool True = true;

// ---- geometry ---------------------------------------------------------------

struct TPoint {
  // Column and row. There are no initializers, so a plain local TPoint holds indeterminate values
  // until it is set.
  int x, y;
  TPoint& operator+=(const TPoint& p) { x += p.x; y += p.y; return *this; }
  TPoint& operator-=(const TPoint& p) { x -= p.x; y -= p.y; return *this; }
  // The left operand is taken by value, so the compound operator changes a copy and the caller's
  // point stays as it was.
  friend TPoint operator+(TPoint a, const TPoint& b) { return a += b; }
  friend TPoint operator-(TPoint a, const TPoint& b) { return a -= b; }
  friend bool operator==(const TPoint& a, const TPoint& b) { return a.x == b.x && a.y == b.y; }
  friend bool operator!=(const TPoint& a, const TPoint& b) { return !(a == b); }
};

// Corners a (inclusive) and b (exclusive), columns and rows.
class TRect {
 public:
  TRect() : a{0, 0}, b{0, 0} {}
  TRect(int ax, int ay, int bx, int by) : a{ax, ay}, b{bx, by} {}
  // Corners are stored as given, not sorted; if a lies at or past b on either axis, the rectangle
  // counts as empty.
  TRect(TPoint p1, TPoint p2) : a(p1), b(p2) {}

  TRect& move(int dx, int dy) { a.x += dx; a.y += dy; b.x += dx; b.y += dy; return *this; }
  // Moves all four edges outward, so the size changes by twice dx and dy. Negative values shrink:
  // grow(-1, -1) turns (0,0,10,5) into (1,1,9,4).
  TRect& grow(int dx, int dy) { a.x -= dx; a.y -= dy; b.x += dx; b.y += dy; return *this; }
  TRect& intersect(const TRect& r);
  TRect& Union(const TRect& r);
  // The right and bottom edges are outside: (0,0,80,25) contains (79,24) but not (80,24). An empty
  // rectangle contains no point.
  bool contains(const TPoint& p) const { return p.x >= a.x && p.x < b.x && p.y >= a.y && p.y < b.y; }
  bool isEmpty() const { return a.x >= b.x || a.y >= b.y; }
  // Compares corners, not areas, so two empty rectangles at different places are unequal.
  friend bool operator==(const TRect& r, const TRect& s) { return r.a == s.a && r.b == s.b; }
  friend bool operator!=(const TRect& r, const TRect& s) { return !(r == s); }

  TPoint a, b;
};

// ---- events -----------------------------------------------------------------

constexpr ushort evNothing = 0x0000, evMouseDown = 0x0001, evMouseUp = 0x0002,
                 evMouseMove = 0x0004, evMouseAuto = 0x0008, evKeyDown = 0x0010,
                 evCommand = 0x0100, evBroadcast = 0x0200, evMouse = 0x000F,
                 evKeyboard = 0x0010, evMessage = 0xFF00;
constexpr ushort positionalEvents = evMouse;
// evBroadcast is in neither of these two groups, although evMessage covers it together with
// evCommand.
constexpr ushort focusedEvents = evKeyboard | evCommand;

// Bits of MouseEventType::buttons. Test them with &, since both buttons held together give 0x03.
constexpr uchar mbLeftButton = 0x01, mbRightButton = 0x02;

struct MouseEventType {
  uchar buttons;
  bool doubleClick;
  TPoint where;
};

// The member order matters: laid over keyCode on a little-endian machine, charCode is its low byte
// and scanCode its high byte. kbCtrlEnter, 0x1C0A, reads as character 0x0A and scan code 0x1C.
struct CharScanType {
  uchar charCode;
  uchar scanCode;
};

struct KeyDownEvent {
  union {
    ushort keyCode;
    CharScanType charScan;
  };
};

struct MessageEvent {
  ushort command;
  // The members share storage and nothing records which was set, so sender and receiver of a
  // command must agree on one. Setting a narrow member leaves the remaining bytes of a wider one
  // unspecified.
  union {
    void* infoPtr;
    long infoLong;
    ushort infoWord;
    short infoInt;
    uchar infoByte;
    char infoChar;
  };
};

// what selects the valid union member: mouse for the evMouse bits, keyDown for evKeyDown, message
// for the evMessage bits. Check it before reading the union.
struct TEvent {
  ushort what;
  union {
    MouseEventType mouse;
    KeyDownEvent keyDown;
    MessageEvent message;
  };
};

// ---- key codes (BIOS: scan code << 8 | character) ---------------------------

constexpr ushort kbEsc = pc::key::Esc, kbEnter = pc::key::Enter, kbCtrlEnter = 0x1C0A,
                 kbBack = pc::key::Backspace, kbCtrlBack = 0x0E7F, kbTab = pc::key::Tab,
                 kbShiftTab = pc::key::ShiftTab, kbAltSpace = 0x0200, kbSpace = pc::key::Space,
                 kbHome = pc::key::Home, kbUp = pc::key::Up, kbPgUp = pc::key::PgUp,
                 kbLeft = pc::key::Left, kbRight = pc::key::Right, kbEnd = pc::key::End,
                 kbDown = pc::key::Down, kbPgDn = pc::key::PgDn, kbIns = pc::key::Ins,
                 kbDel = pc::key::Del, kbCtrlLeft = pc::key::CtrlLeft, kbCtrlRight = pc::key::CtrlRight,
                 kbCtrlEnd = 0x7500, kbCtrlPgDn = 0x7600, kbCtrlHome = 0x7700,
                 kbCtrlPgUp = 0x8400, kbCtrlIns = 0x0400, kbShiftIns = 0x0500,
                 kbCtrlDel = 0x0600, kbShiftDel = 0x0700, kbGrayMinus = 0x4A2D,
                 kbGrayPlus = 0x4E2B, kbNoKey = 0x0000;
constexpr ushort kbF1 = pc::key::F1, kbF2 = pc::key::F2, kbF3 = pc::key::F3, kbF4 = pc::key::F4,
                 kbF5 = pc::key::F5, kbF6 = pc::key::F6, kbF7 = pc::key::F7, kbF8 = pc::key::F8,
                 kbF9 = pc::key::F9, kbF10 = pc::key::F10;
constexpr ushort kbShiftF1 = 0x5400, kbCtrlF1 = 0x5E00, kbAltF1 = 0x6800,
                 kbAltF3 = 0x6A00, kbCtrlF5 = 0x6200;
// Scan code in the high byte, zero in the low byte. These values must agree with the letter table
// behind getAltCode, which builds 0x1000 for 'Q', the same as kbAltQ.
constexpr ushort kbAltQ = 0x1000, kbAltW = 0x1100, kbAltE = 0x1200,
                 kbAltR = 0x1300, kbAltT = 0x1400, kbAltY = 0x1500,
                 kbAltU = 0x1600, kbAltI = 0x1700, kbAltO = 0x1800,
                 kbAltP = 0x1900, kbAltA = 0x1E00, kbAltS = 0x1F00,
                 kbAltD = 0x2000, kbAltF = 0x2100, kbAltG = 0x2200,
                 kbAltH = 0x2300, kbAltJ = 0x2400, kbAltK = 0x2500,
                 kbAltL = 0x2600, kbAltZ = 0x2C00, kbAltX = 0x2D00,
                 kbAltC = 0x2E00, kbAltV = 0x2F00, kbAltB = 0x3000,
                 kbAltN = 0x3100, kbAltM = 0x3200;
// The row runs without gaps from 0x7800 to 0x8300 in the order 1 to 9, 0, minus, equals. The
// digits without a name here come from getAltCode: '5' is 0x7C00.
constexpr ushort kbAlt1 = 0x7800, kbAlt9 = 0x8000, kbAlt0 = 0x8100,
                 kbAltMinus = 0x8200, kbAltEqual = 0x8300;
static_assert(kbEnter == pc::key::Enter && kbEsc == pc::key::Esc &&
              kbTab == pc::key::Tab && kbShiftTab == pc::key::ShiftTab &&
              kbF10 == pc::key::F10);

// The letter (upper case) of an Alt code, or 0; and back.
char getAltChar(ushort keyCode);
// Accepts either letter case. A character without an Alt code gives 0, which equals kbNoKey, so
// check for that before comparing it with a key.
ushort getAltCode(char ch);
// WordStar control keys as cursor keys (by the low byte).
ushort ctrlToArrow(ushort keyCode);

// ---- commands -----------------------------------------------------------------

constexpr ushort cmValid = 0, cmQuit = 1, cmError = 2, cmMenu = 3, cmClose = 4,
                 cmZoom = 5, cmResize = 6, cmNext = 7, cmPrev = 8, cmHelp = 9,
                 cmOK = 10, cmCancel = 11, cmYes = 12, cmNo = 13, cmDefault = 14,
                 cmCut = 20, cmCopy = 21, cmPaste = 22, cmUndo = 23, cmClear = 24,
                 cmTile = 25, cmCascade = 26, cmReceivedFocus = 50,
                 cmReleasedFocus = 51, cmCommandSetChanged = 52,
                 cmScrollBarChanged = 53, cmScrollBarClicked = 54,
                 cmSelectWindowNum = 55, cmListItemSelected = 56,
                 cmRecordHistory = 60, cmGrabDefault = 61, cmReleaseDefault = 62;

constexpr ushort hcNoContext = 0, hcDragging = 1;

// ---- state and option flags -----------------------------------------------------

constexpr ushort sfVisible = 0x001, sfCursorVis = 0x002, sfCursorIns = 0x004,
                 sfShadow = 0x008, sfActive = 0x010, sfSelected = 0x020,
                 sfFocused = 0x040, sfDragging = 0x080, sfDisabled = 0x100,
                 sfModal = 0x200, sfDefault = 0x400, sfExposed = 0x800;

// Single bits to be combined with |, except ofCentered, which is ofCenterX and ofCenterY together;
// a nonzero & with it means at least one of the two.
constexpr ushort ofSelectable = 0x001, ofTopSelect = 0x002, ofFirstClick = 0x004,
                 ofFramed = 0x008, ofPreProcess = 0x010, ofPostProcess = 0x020,
                 ofBuffered = 0x040, ofTileable = 0x080, ofCenterX = 0x100,
                 ofCenterY = 0x200, ofCentered = 0x300;

// How a view follows a change of its owner's size (growMode): which of its
// edges move with the owner's right and bottom edges.
constexpr uchar gfGrowLoX = 0x01, gfGrowLoY = 0x02, gfGrowHiX = 0x04, gfGrowHiY = 0x08;

// ---- palettes -----------------------------------------------------------------

// A byte string: [0] is the length n, [1..n] the entries.
class TPalette {
 public:
  // d holds the entries alone, without the length byte, and is copied. The length is passed
  // because entries may be zero, and it is kept in one byte, so it must not exceed 255.
  TPalette(const char* d, ushort len);
  // Each palette owns its own array, so changing a copy leaves the source untouched.
  TPalette(const TPalette& p);
  TPalette& operator=(const TPalette& p);
  ~TPalette();
  // Entries start at index 1. The reference is writable even through a const palette, and the
  // index must stay within 0 to data[0].
  uchar& operator[](int index) const { return data[index]; }
  // Owned, from new[]. Byte 0 must remain the true length, because copying sizes and fills the new
  // array from it.
  uchar* data;
};

// ---- the line buffer ----------------------------------------------------------

constexpr int maxViewWidth = 132;

// One row of cells, blank at first. It keeps no record of how much was written, so the caller
// tracks the width in use.
class TDrawBuffer {
 public:
  TDrawBuffer();
  // c 0: attributes only; attr 0: characters only.
  void moveChar(int indent, char c, ushort attr, int count);
  void moveStr(int indent, const char* str, ushort attr);
  // '~' switches between the low and the high byte of attrs.
  void moveCStr(int indent, const char* str, ushort attrs);
  // source supplies characters only, one byte per cell, and must hold count of them. With attr 0
  // the cells keep their attributes.
  void moveBuf(int indent, const void* source, ushort attr, int count);
  void putAttribute(int indent, ushort attr);
  void putChar(int indent, char c);
  ushort data[maxViewWidth];
};

// Length of a '~' string without the tildes; its hot letter (upper case) or 0.
int cstrlen(const char* s);
// TMenuView has a member of the same name that takes a key code and hides this function inside
// that class; call it there as ::hotKey.
char hotKey(const char* s);
// A copy on the heap (delete[]); null stays null.
char* newStr(const char* s);
