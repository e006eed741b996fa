#!/usr/bin/env bash
# Terminals the program cannot draw on are refused before the screen is
# touched, with one message and exit status 1: an unknown TERM, TERM=dumb,
# and any terminal description without cursor addressing.
#   term_e2e.sh PATH-TO-kssys
set -euo pipefail
prog=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
e2e_init term
home=$work/home
mkdir -p "$home"

# A description like xterm's, without cursor addressing.
terminfo=$work/terminfo
mkdir -p "$terminfo"
if command -v tic >/dev/null 2>&1; then
  printf 'ks-nocup|xterm without cursor addressing,\n\tuse=xterm-256color, cup@,\n' > "$work/nocup.ti"
  tic -x -o "$terminfo" "$work/nocup.ti"
  nocup=ks-nocup
else
  nocup=
fi

want() {
  echo "kssys: the terminal type TERM=$1 is unknown or cannot move the cursor; a full-screen terminal is needed (for example TERM=xterm-256color)"
}

base=$sock
for term in no-such-terminal dumb $nocup; do
  tmux -L "$sock" kill-server >/dev/null 2>&1 || true
  sock=$base-$term  # a server of its own for each case
  e2e_start "$home" "echo BEFORE; TERMINFO='$terminfo' TERM=$term '$prog' 2>'$work/err'"
  wait_for "EXITED="
  line 1 | grep -qx BEFORE || fail "TERM=$term: the screen was touched"
  pane | grep -qx "EXITED=1" || fail "TERM=$term: exit status"
  [ "$(cat "$work/err")" = "$(want "$term")" ] || fail "TERM=$term: message $(cat "$work/err")"
  modes=$(tmux -L "$sock" display -p -t kst '#{mouse_button_flag}#{alternate_on}#{cursor_flag}')
  [ "$modes" = "001" ] || fail "TERM=$term: terminal modes $modes"
done
[ -z "$(ls -A "$home")" ] || fail "files made in the home directory: $(ls -A "$home")"
echo "e2e term: passed"
