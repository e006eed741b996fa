/*
 * Feeds byte strings, as a terminal sends them, to the input decoder and checks the key and mouse
 * events that come out. Input goes in through feed with a time in milliseconds, flush gives up on
 * sequences that stay unfinished, and next hands out the events one by one. The decoder keeps
 * partial sequences, held mouse buttons and the last press between calls, so tests of that state
 * use one decoder throughout, while the key table starts a new one for each row.
 */
#include "platform/pc/decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/keys.h"

namespace {

// Decodes one piece of input from a clean state. The flush at 100 ms forces out what feed still
// holds back, such as a lone Esc; without it that key would be missing from the result.
std::vector<std::uint16_t> keysOf(std::string_view bytes) {
  pc::InputDecoder d;
  d.feed(bytes, 0);
  d.flush(100);
  std::vector<std::uint16_t> out;
  pc::InputEvent ev;
  while (d.next(ev)) {
    EXPECT_EQ(ev.kind, pc::EventKind::Key);
    out.push_back(ev.keyCode);
  }
  return out;
}

using Keys = std::vector<std::uint16_t>;

// Key codes carry the scan code in the high byte and the character in the low byte, so 0x1E61 is
// "a". Characters that come in as UTF-8 have a zero high byte. Dropped input must not take the
// next key with it, which is why several of those rows end in an ordinary letter.
TEST(Decoder, KeySequences) {
  using namespace pc::key;
  // Some literals are split after a hex escape because the escape would otherwise swallow a
  // following hex digit: "\x1b1" is not Esc and "1". The row with a NUL gives its length, since
  // the text would otherwise end at that byte.
  struct Case { const char* name; std::string bytes; Keys want; } cases[] = {
      {"enter", "\r", {Enter}},
      {"ctrl-enter", "\n", {0x1C0A}},
      {"tab", "\t", {Tab}},
      {"shift-tab", "\x1b[Z", {ShiftTab}},
      {"backspace del", "\x7f", {Backspace}},
      {"backspace ^H", "\x08", {Backspace}},
      {"lone esc", "\x1b", {Esc}},
      {"esc esc", "\x1b\x1b", {Esc, Esc}},
      {"letters", "aZ ", {0x1E61, 0x2C5A, Space}},
      {"ctrl-y", "\x19", {0x1519}},
      {"alt-x", "\x1bx", {alt('x')}},
      {"alt-X", "\x1bX", {alt('x')}},
      {"alt-1 alt-0", "\x1b" "1\x1b" "0", {0x7800, 0x8100}},
      {"esc then ;", "\x1b;", {Esc, 0x273B}},
      {"arrows csi", "\x1b[A\x1b[B\x1b[C\x1b[D", {Up, Down, Right, Left}},
      {"arrows ss3", "\x1bOA\x1bOB\x1bOC\x1bOD", {Up, Down, Right, Left}},
      {"home end", "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       {Home, End, Home, End, Home, End, Home, End}},
      {"ins del pgup pgdn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {Ins, Del, PgUp, PgDn}},
      {"f1-f4 ss3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {F1, F2, F3, F4}},
      {"f1-f5 vt", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {F1, F2, F3, F4, F5}},
      {"f6-f10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {F6, F7, F8, F9, F10}},
      {"f1-f5 linux", "\x1b[[A\x1b[[E", {F1, F5}},
      {"f11 f12 not delivered", "\x1b[23~\x1b[24~", {}},
      {"ctrl arrows", "\x1b[1;5D\x1b[1;5C", {CtrlLeft, CtrlRight}},
      {"shift-f1 ctrl-f2 alt-f3", "\x1b[1;2P\x1b[1;5Q\x1b[1;3R", {0x5400, 0x5F00, 0x6A00}},
      {"alt-f10", "\x1b[21;3~", {0x7100}},
      {"ctrl-home ctrl-pgdn", "\x1b[1;5H\x1b[6;5~", {0x7700, 0x7600}},
      {"shift-del ctrl-ins", "\x1b[3;2~\x1b[2;5~", {0x0700, 0x0400}},
      {"keypad enter", "\x1bOM", {Enter}},
      {"utf-8 to cp437", "\xc3\xbc\xe2\x95\x94\xc2\xa0", {0x0081, 0x00C9, 0x00FF}},
      {"no cp437 form dropped", "a\xe2\x82\xac" "b", {0x1E61, 0x3062}},
      {"emoji dropped", "\xf0\x9f\x98\x80x", {0x2D78}},
      {"bad utf-8 dropped", "\xff\xc3(", {0x0A28}},
      {"unknown csi dropped", "\x1b[99zq", {0x1071}},
      {"esc [ unfinished", "\x1b[", {Esc, 0x1A5B}},
      {"runaway csi dropped", "\x1b[" + std::string(60, '1') + "~a", {0x1E61}},
      {"nul ignored", std::string("\0a", 2), {0x1E61}},
  };
  for (const auto& c : cases) EXPECT_EQ(keysOf(c.bytes), c.want) << c.name;
}

TEST(Decoder, ChunkBoundariesDoNotMatterAndNoiseIsHarmless) {
  // Holds 15 events: letters, keys in several notations, Alt-X, two characters in UTF-8 and mouse
  // reports in both the SGR and the X10 form.
  const std::string stream =
      "ab\x1b[A\x1bOP\x1b[1;5C\xe2\x95\x94\x1bx\x1b[<0;3;4M\x1b[<0;3;4m\x1b[6~\r"
      "\x1b[M !!\x1b[[B\x1b[Z\xc3\xbc";
  pc::InputDecoder whole, bytewise;
  whole.feed(stream, 0);
  whole.flush(100);
  // Each byte arrives at time 0, so no time passes after an Esc and the bytes that follow still
  // join it.
  for (char c : stream) bytewise.feed(std::string_view(&c, 1), 0);
  bytewise.flush(100);
  pc::InputEvent a, b;
  int n = 0;
  while (whole.next(a)) {
    ASSERT_TRUE(bytewise.next(b)) << n;
    EXPECT_EQ(a.kind, b.kind) << n;
    EXPECT_EQ(a.keyCode, b.keyCode) << n;
    EXPECT_EQ(a.x, b.x) << n;
    ++n;
  }
  // The loop ends with the events of the first decoder; this shows that the second has none left
  // over.
  EXPECT_FALSE(bytewise.next(b));
  EXPECT_EQ(n, 15);

  // Random bytes in random chunks: every event is a key with a code, or a
  // mouse event on a cell; nothing is held for ever.
  std::uint32_t seed = 12345;
  // Steps the generator, then returns 15 of its upper bits, because the low bits of such a
  // generator repeat after short periods.
  auto rnd = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  pc::InputDecoder d;
  for (int round = 0; round < 2000; ++round) {
    std::string chunk;
    const int len = static_cast<int>(rnd() % 12);
    // About one byte in four is forced to be Esc, so that many sequences get started; evenly
    // spread bytes would seldom reach that part of the decoder.
    for (int i = 0; i < len; ++i)
      chunk += rnd() % 4 == 0 ? '\x1b' : static_cast<char>(rnd() % 256);
    d.feed(chunk, round);
    // Flushing in only some of the rounds leaves unfinished sequences to be continued by the next
    // chunk.
    if (rnd() % 5 == 0) d.flush(round + 1000);
    pc::InputEvent ev;
    while (d.next(ev)) {
      if (ev.kind == pc::EventKind::Key) {
        EXPECT_NE(ev.keyCode, 0);
      } else {
        // Reports count columns and rows from 1, so a random report with a 0 in it would come out
        // as -1 if it were let through.
        EXPECT_GE(ev.x, 0);
        EXPECT_GE(ev.y, 0);
      }
    }
  }
  d.flush(1000000);
  EXPECT_FALSE(d.waiting());
}

TEST(Decoder, LoneEscWaitsForTheDelayButSequencesDoNot) {
  pc::InputDecoder d;
  pc::InputEvent ev;
  d.feed("\x1b", 0);
  EXPECT_FALSE(d.next(ev));
  EXPECT_TRUE(d.waiting());
  d.feed("[A", 10);  // the rest came within the delay
  ASSERT_TRUE(d.next(ev));
  EXPECT_EQ(ev.keyCode, pc::key::Up);
  EXPECT_FALSE(d.waiting());

  d.feed("\x1b", 20);
  // The delay counts as over when exactly kEscDelayMs have passed, not one millisecond later.
  d.flush(20 + pc::InputDecoder::kEscDelayMs);
  ASSERT_TRUE(d.next(ev));
  EXPECT_EQ(ev.keyCode, pc::key::Esc);
  d.feed("x", 200);  // after the delay: a plain x, not Alt-X
  ASSERT_TRUE(d.next(ev));
  EXPECT_EQ(ev.keyCode, 0x2D78);
}

// The first chunk has two of the three bytes of one character. The second completes it and opens a
// key sequence, which the third ends, so both kinds of unfinished input are carried over.
TEST(Decoder, SplitUtf8AndSplitSequence) {
  pc::InputDecoder d;
  pc::InputEvent ev;
  d.feed("\xe2\x95", 0);
  EXPECT_FALSE(d.next(ev));
  d.feed("\x91\x1b[", 1);
  ASSERT_TRUE(d.next(ev));
  EXPECT_EQ(ev.keyCode, 0x00BA);
  d.feed("6~", 2);
  ASSERT_TRUE(d.next(ev));
  EXPECT_EQ(ev.keyCode, pc::key::PgDn);
}

struct MouseWant {
  pc::EventKind kind;
  int x, y;
  // The buttons still held after the event, so releasing the last one gives 0.
  std::uint8_t buttons;
  bool dbl;
};

// The decoder is passed in by reference because held buttons and the last press must carry over
// from one call to the next; double clicks depend on both the cell and the time given here.
std::vector<MouseWant> mouseOf(pc::InputDecoder& d, std::string_view bytes,
                               std::int64_t now) {
  d.feed(bytes, now);
  std::vector<MouseWant> out;
  pc::InputEvent ev;
  while (d.next(ev)) out.push_back({ev.kind, ev.x, ev.y, ev.buttons, ev.doubleClick});
  return out;
}

void expectMouse(const std::vector<MouseWant>& got, const std::vector<MouseWant>& want,
                 const char* what) {
  // Stops this helper when the counts differ, before the loop can index past the end of the
  // shorter list.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].kind, want[i].kind) << what << " " << i;
    EXPECT_EQ(got[i].x, want[i].x) << what << " " << i;
    EXPECT_EQ(got[i].y, want[i].y) << what << " " << i;
    EXPECT_EQ(got[i].buttons, want[i].buttons) << what << " " << i;
    EXPECT_EQ(got[i].dbl, want[i].dbl) << what << " " << i;
  }
}

TEST(Decoder, SgrMouseButtonsPositionsAndDoubleClick) {
  using K = pc::EventKind;
  // In an SGR report a final M is a press and a final m a release, 32 added to the button means
  // movement, and positions count from 1: 10;5 becomes 9,4.
  pc::InputDecoder d;
  expectMouse(mouseOf(d, "\x1b[<0;10;5M\x1b[<32;11;5M\x1b[<0;11;5m", 0),
              {{K::MouseDown, 9, 4, pc::kLeftButton, false},
               {K::MouseMove, 10, 4, pc::kLeftButton, false},
               {K::MouseUp, 10, 4, 0, false}},
              "press drag release");
  // Second press of the same button at the same cell within 0.44 s.
  expectMouse(mouseOf(d, "\x1b[<0;11;5M\x1b[<0;11;5m", 100),
              {{K::MouseDown, 10, 4, pc::kLeftButton, false}, {K::MouseUp, 10, 4, 0, false}},
              "first");
  expectMouse(mouseOf(d, "\x1b[<0;11;5M\x1b[<0;11;5m", 400),
              {{K::MouseDown, 10, 4, pc::kLeftButton, true}, {K::MouseUp, 10, 4, 0, false}},
              "double");
  // The previous press was at 400, so 500 ms have passed, more than the 440 allowed.
  expectMouse(mouseOf(d, "\x1b[<0;11;5M\x1b[<0;11;5m", 900),
              {{K::MouseDown, 10, 4, pc::kLeftButton, false}, {K::MouseUp, 10, 4, 0, false}},
              "too late");
  expectMouse(mouseOf(d, "\x1b[<0;12;5M\x1b[<0;12;5m", 1000),
              {{K::MouseDown, 11, 4, pc::kLeftButton, false}, {K::MouseUp, 11, 4, 0, false}},
              "other cell");
  // The right press comes 100 ms after a left press on the same cell and the left press follows at
  // once, yet neither is a double click, because the button differs each time.
  expectMouse(mouseOf(d, "\x1b[<2;12;5M\x1b[<0;12;5M\x1b[<2;12;5m", 1100),
              {{K::MouseDown, 11, 4, pc::kRightButton, false},
               {K::MouseDown, 11, 4, pc::kRightButton | pc::kLeftButton, false},
               {K::MouseUp, 11, 4, pc::kLeftButton, false}},
              "right then left");
  expectMouse(mouseOf(d, "\x1b[<64;1;1M\x1b[<65;1;1M", 1200), {}, "wheel ignored");
}

TEST(Decoder, X10Mouse) {
  using K = pc::EventKind;
  // The three bytes after M each have 32 added: a blank is button 0, "!" is position 1, and "#" is
  // 3, a release that does not say which button.
  pc::InputDecoder d;
  // button 0 at column 1, row 1 (0-based 0,0), then release (3).
  expectMouse(mouseOf(d, "\x1b[M !!\x1b[M#!!", 0),
              {{K::MouseDown, 0, 0, pc::kLeftButton, false}, {K::MouseUp, 0, 0, 0, false}},
              "x10");
}

}  // namespace
