// The program's end: the exit hook, then the screen given back, then the
// message and the status.
#include <cstdio>
#include <cstdlib>

#include "platform/dos/dos.h"

namespace dos {

namespace {

ExitHook g_exitHook = nullptr;
void (*g_clear)() = nullptr;
void (*g_giveBack)() = nullptr;

void giveBack() {
  if (g_giveBack) g_giveBack();
}

}  // namespace

ExitHook setExitHook(ExitHook hook) {
  ExitHook was = g_exitHook;
  g_exitHook = hook;
  return was;
}

void setScreenServices(void (*clear)(), void (*back)()) {
  if (clear) g_clear = clear;
  if (back) g_giveBack = back;
}

void clearScreen() {
  if (g_clear) g_clear();
}

void fatalExit(int status, const char* text, bool terminalGone) {
  if (terminalGone) giveBack();
  if (ExitHook hook = g_exitHook) {
    g_exitHook = nullptr;
    hook(terminalGone);
  }
  giveBack();
  if (text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
  std::exit(status);
}

}  // namespace dos
