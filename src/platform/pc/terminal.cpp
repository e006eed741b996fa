// The real terminal: video memory shown with ncursesw, input read as raw
// bytes and decoded by InputDecoder. The only file that knows ncurses.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/cp437.h"
#include "platform/pc/decoder.h"
#include "platform/pc/display.h"
#include "platform/pc/terminfo.h"

// After the project headers: curses defines getch and others as macros.
#include <curses.h>

namespace pc {
namespace {

// The steady clock never jumps when the system time is set, so waits measured with it keep their
// length.
std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// PC colour number -> curses colour number.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,
                                    COLOR_CYAN,  COLOR_RED,     COLOR_MAGENTA,
                                    COLOR_YELLOW, COLOR_WHITE};

// Mode 1000 reports button presses and releases, 1002 adds motion while a button is held, and 1006
// selects the SGR form of the coordinates.
constexpr const char* kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr const char* kMouseOff = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";

class TerminalDisplay;
TerminalDisplay* g_active = nullptr;

// What a fatal signal's handler gives the terminal back with, prepared
// while the screen starts, so that the handler itself makes only
// async-signal-safe calls (write, tcsetattr): the terminal's modes as they
// were, and the sequences that leave the full screen (mouse off, normal
// cursor and attributes, the screen the shell had).
struct termios g_savedModes {};
bool g_haveModes = false;
char g_leaveSeq[256];
std::size_t g_leaveLen = 0;

void addLeave(const char* seq) {
  if (!seq || seq == reinterpret_cast<const char*>(-1)) return;
  std::size_t n = std::strlen(seq);
  if (g_leaveLen + n >= sizeof g_leaveSeq) return;
  std::memcpy(g_leaveSeq + g_leaveLen, seq, n);
  g_leaveLen += n;
}
int g_wakePipe[2] = {-1, -1};
volatile sig_atomic_t g_resized = 0;

// Does only what a signal handler may do: set a flag and write a byte. The resizing itself waits
// for handleResize.
void onResize(int) {
  g_resized = 1;
  if (g_wakePipe[1] >= 0) {
    char c = 'r';
    ssize_t r = ::write(g_wakePipe[1], &c, 1);
    (void)r;
  }
}

void onFatalSignal(int sig);

class TerminalDisplay : public Display {
 public:
  bool start(const char** why);
  ~TerminalDisplay() override { shutdown(); }
  void present(const Cell* cells, const CursorState& cursor) override;
  bool read(InputEvent& ev, int timeoutMs) override;
  void shutdown() override;
  void emergencyStop();

 private:
  // The parts of start: the terminal set to raw input and no echo; the
  // colour pairs; the pipe that wakes a read and the signal handlers.
  void setModes();
  void setColours();
  void setWakeAndSignals();
  void drawCell(int x, int y, Cell c);
  void handleResize();
  int pairOf(std::uint8_t attr, attr_t* extra) const;

  SCREEN* screen_ = nullptr;
  // True from a successful newterm until the terminal is given back; present, read, emergencyStop
  // and shutdown all test it first.
  bool active_ = false;
  bool sixteen_ = false;
  // The cells last handed to curses, so that present redraws only what differs. It counts only
  // while shadowValid_ is set.
  std::array<Cell, kScreenCells> shadow_{};
  bool shadowValid_ = false;
  // Borrowed from the caller of present, not copied: read() redraws through it after a resize, so
  // the buffer must still exist then.
  const Cell* lastCells_ = nullptr;
  CursorState lastCursor_;
  InputDecoder decoder_;
  struct sigaction oldWinch_ {};
  struct sigaction oldTerm_ {}, oldHup_ {}, oldInt_ {}, oldQuit_ {};
};

// Gives the terminal back, then raises the same signal with its default action, so the parent
// process sees the true cause of death.
void onFatalSignal(int sig) {
  if (g_active) g_active->emergencyStop();
  signal(sig, SIG_DFL);
  raise(sig);
}

// The one refusal of a terminal type: unknown, or one that cannot place
// the cursor (TERM=dumb, a printing terminal), which would show a screen of
// scattered lines. The name is shown with anything unprintable as '?'.
const char* refusedTerminal(const char* term) {
  // Static because the caller keeps the pointer after the return; the next call overwrites the
  // text.
  static char text[200];
  std::string name;
  for (const char* p = term; *p && name.size() < 40; ++p)
    name += (*p > 0x20 && *p < 0x7F) ? *p : '?';
  std::snprintf(text, sizeof text,
                "the terminal type TERM=%s is unknown or cannot move the cursor; "
                "a full-screen terminal is needed (for example TERM=xterm-256color)",
                name.c_str());
  return text;
}

bool utf8Locale() {
  const char* cs = nl_langinfo(CODESET);
  return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

void TerminalDisplay::setModes() {
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
}

void TerminalDisplay::setColours() {
  if (!has_colors()) return;
  start_color();
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  sixteen_ = COLORS >= 16 && COLOR_PAIRS >= 256;
  int n = sixteen_ ? 16 : 8;
  for (int bg = 0; bg < n; ++bg)
    for (int fg = 0; fg < n; ++fg) {
      int pair = bg * n + (fg ^ 7);
      if (pair == 0) continue;
      short cf = static_cast<short>(kCursesColour[fg & 7] + (fg & 8));
      short cb = static_cast<short>(kCursesColour[bg & 7] + (bg & 8));
      init_pair(static_cast<short>(pair), cf, cb);
    }
}

void TerminalDisplay::setWakeAndSignals() {
  if (pipe(g_wakePipe) == 0) {
    fcntl(g_wakePipe[0], F_SETFL, O_NONBLOCK);
    fcntl(g_wakePipe[1], F_SETFL, O_NONBLOCK);
    fcntl(g_wakePipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(g_wakePipe[1], F_SETFD, FD_CLOEXEC);
  }
  struct sigaction sa {};
  sa.sa_handler = onResize;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, &oldWinch_);
  struct sigaction fa {};
  fa.sa_handler = onFatalSignal;
  sigemptyset(&fa.sa_mask);
  sigaction(SIGTERM, &fa, &oldTerm_);
  sigaction(SIGHUP, &fa, &oldHup_);
  sigaction(SIGINT, &fa, &oldInt_);
  sigaction(SIGQUIT, &fa, &oldQuit_);
}

bool TerminalDisplay::start(const char** why) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    if (why) *why = "standard input and output must be a terminal";
    return false;
  }
  // Only the character type: numbers keep the C locale's form.
  std::setlocale(LC_CTYPE, "");
  if (!utf8Locale()) std::setlocale(LC_CTYPE, "C.UTF-8");
  const char* term = std::getenv("TERM");
  if (!term || !*term) {
    if (why) *why = "TERM is not set";
    return false;
  }
  // Only the description is read here: nothing has gone to the terminal.
  if (!canAddressCursor(term, STDOUT_FILENO)) {
    if (why) *why = refusedTerminal(term);
    return false;
  }
  g_haveModes = tcgetattr(STDIN_FILENO, &g_savedModes) == 0;
  screen_ = newterm(term, stdout, stdin);
  if (!screen_) {
    if (why) *why = refusedTerminal(term);
    return false;
  }
  set_term(screen_);
  g_leaveLen = 0;
  addLeave(kMouseOff);
  addLeave(tigetstr(const_cast<char*>("sgr0")));
  addLeave(tigetstr(const_cast<char*>("cnorm")));
  addLeave(tigetstr(const_cast<char*>("rmcup")));
  addLeave("\r\n");
  active_ = true;
  setModes();
  setColours();
  setWakeAndSignals();
  g_active = this;
  clear();
  refresh();
  std::fputs(kMouseOn, stdout);
  std::fflush(stdout);
  return true;
}

int TerminalDisplay::pairOf(std::uint8_t attr, attr_t* extra) const {
  int fg = attr & 0x0F;
  int bg = attr >> 4;  // the blink bit is a bright background
  *extra = A_NORMAL;
  // Without colours, black text on a coloured background is shown reversed, as 70h is, and a
  // bright foreground bold.
  if (!has_colors()) {
    if (bg != 0 && fg == 0) *extra |= A_REVERSE;
    if (fg & 8) *extra |= A_BOLD;
    return 0;
  }
  if (sixteen_) return bg * 16 + (fg ^ 7);
  // With eight colours bold stands in for a bright foreground and the background's bright bit is
  // dropped: 4Fh gives pair 32 plus bold.
  if (fg & 8) *extra |= A_BOLD;
  return (bg & 7) * 8 + ((fg & 7) ^ 7);
}

void TerminalDisplay::drawCell(int x, int y, Cell c) {
  attr_t extra;
  int pair = pairOf(static_cast<std::uint8_t>(c >> 8), &extra);
  wchar_t wc[2] = {static_cast<wchar_t>(dos::cp437ToUnicode(static_cast<std::uint8_t>(c & 0xFF))),
                   0};
  cchar_t cc;
  setcchar(&cc, wc, extra, static_cast<short>(pair), nullptr);
  mvwadd_wch(stdscr, y, x, &cc);
}

void TerminalDisplay::present(const Cell* cells, const CursorState& cursor) {
  if (!active_) return;
  lastCells_ = cells;
  lastCursor_ = cursor;
  // Must come before LINES and COLS are read, since it can change both and it invalidates the
  // shadow.
  if (g_resized) handleResize();
  const bool small = LINES < kScreenRows || COLS < kScreenCols;
  // A small terminal keeps its last line for the message.
  const int rows = small ? std::min(kScreenRows, LINES - 1) : kScreenRows;
  const int cols = COLS < kScreenCols ? COLS : kScreenCols;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      Cell c = cells[y * kScreenCols + x];
      if (shadowValid_ && shadow_[y * kScreenCols + x] == c) continue;
      shadow_[y * kScreenCols + x] = c;
      drawCell(x, y, c);
    }
  shadowValid_ = true;
  if (small && LINES > 0) {
    char msg[160];
    std::snprintf(msg, sizeof msg,
                  "This program needs an 80 x 25 screen; this one is %d x %d.",
                  COLS, LINES);
    std::string line(msg);
    // Pads or cuts the message to the terminal's width, so it covers the whole line.
    line.resize(static_cast<std::size_t>(COLS > 0 ? COLS : 0), ' ');
    attr_t extra;
    int pair = pairOf(0x4F, &extra);
    wattr_set(stdscr, extra | A_BOLD, static_cast<short>(pair), nullptr);
    mvwaddnstr(stdscr, LINES - 1, 0, line.c_str(), COLS);
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
    // The cells under the message must be drawn again once there is room.
    if (LINES - 1 < kScreenRows)
      for (int x = 0; x < kScreenCols; ++x)
        shadow_[(LINES - 1) * kScreenCols + x] = static_cast<Cell>(~cells[(LINES - 1) * kScreenCols + x]);
  }
  const bool showIt = cursor.visible && cursor.y < rows && cursor.x < cols;
  curs_set(showIt ? 1 : 0);
  // Comes after all the drawing, because adding characters moves the curses cursor as well.
  if (showIt) wmove(stdscr, cursor.y, cursor.x);
  wrefresh(stdscr);
}

void TerminalDisplay::handleResize() {
  // Cleared before the size is asked for, so a resize arriving meanwhile sets it again and gets
  // its own pass.
  g_resized = 0;
  char buf[64];
  while (::read(g_wakePipe[0], buf, sizeof buf) > 0) {
  }
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  wclear(stdscr);
  // Forces the next refresh to repaint everything, as the terminal may have rearranged its
  // contents during the resize.
  clearok(curscr, TRUE);
  shadowValid_ = false;
}

bool TerminalDisplay::read(InputEvent& ev, int timeoutMs) {
  if (!active_) {
    // The terminal was given back: a wait for ever would never end.
    if (timeoutMs < 0) fatalExit(1, "The terminal has been given back; no key can come.\n", true);
    return false;
  }
  const std::int64_t start = nowMs();
  for (;;) {
    if (decoder_.next(ev)) return true;
    const std::int64_t now = nowMs();
    int wait = -1;
    if (timeoutMs >= 0) {
      std::int64_t left = start + timeoutMs - now;
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    if (decoder_.waiting()) {
      std::int64_t escLeft = decoder_.heldSince() + InputDecoder::kEscDelayMs - now;
      if (escLeft <= 0) {
        decoder_.flush(now);
        continue;
      }
      if (wait < 0 || escLeft < wait) wait = static_cast<int>(escLeft);
    }
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wakePipe[0], POLLIN, 0}};
    int n = poll(fds, g_wakePipe[0] >= 0 ? 2 : 1, wait);
    if (n < 0 && errno != EINTR) return false;
    if (g_resized && lastCells_) present(lastCells_, lastCursor_);
    if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[512];
      ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
      if (got > 0) {
        decoder_.feed(std::string_view(buf, static_cast<std::size_t>(got)), nowMs());
        continue;
      }
      if (got == 0 || (errno != EINTR && errno != EAGAIN))
        fatalExit(1, "The terminal has gone away.\n", true);
    }
    if (decoder_.next(ev)) return true;
    // Held bytes of an unfinished sequence wait for the next call.
    if (timeoutMs >= 0 && nowMs() - start >= timeoutMs) return false;
  }
}

void TerminalDisplay::emergencyStop() {
  if (!active_) return;
  active_ = false;
  // From a signal handler: no curses call (endwin is not safe there).
  ssize_t r = ::write(STDOUT_FILENO, g_leaveSeq, g_leaveLen);
  (void)r;
  if (g_haveModes) tcsetattr(STDIN_FILENO, TCSANOW, &g_savedModes);
}

// May be called repeatedly; only the first call on an active terminal acts.
void TerminalDisplay::shutdown() {
  if (!active_) return;
  active_ = false;
  curs_set(1);
  wrefresh(stdscr);
  std::fputs(kMouseOff, stdout);
  std::fflush(stdout);
  endwin();
  std::fflush(stdout);
  // The old handlers return before the pipe is closed, so a late resize signal cannot write to a
  // closed descriptor.
  sigaction(SIGWINCH, &oldWinch_, nullptr);
  sigaction(SIGTERM, &oldTerm_, nullptr);
  sigaction(SIGHUP, &oldHup_, nullptr);
  sigaction(SIGINT, &oldInt_, nullptr);
  sigaction(SIGQUIT, &oldQuit_, nullptr);
  if (g_active == this) g_active = nullptr;
  for (int& fd : g_wakePipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (screen_) {
    delscreen(screen_);
    screen_ = nullptr;
  }
}

}  // namespace

std::unique_ptr<Display> makeTerminalDisplay(const char** why) {
  auto d = std::make_unique<TerminalDisplay>();
  if (!d->start(why)) return nullptr;
  // Static, so that the exit handler is registered once however many displays are made.
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(restoreTerminal);
  }
  return d;
}

}  // namespace pc
