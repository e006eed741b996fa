#!/usr/bin/env bash
# The data base manager in a real terminal: tmux runs kssys in an empty home
# directory in an 80 x 25 pane; the test types keys and reads the pane back.
#   shell_e2e.sh PATH-TO-kssys PATH-TO-KSSYSHLP.HLP
set -euo pipefail
prog=$1
helpfile=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
e2e_init shell
home=$work

tmux -L "$sock" -f /dev/null new-session -d -s kst -x 80 -y 25 \
  "cd '$home' && '$prog'; echo KSSYS-EXITED=\$?; sleep 30"

# The About box first, over the desktop; the clock and the free memory.
wait_for "Kestrova! 2.30" 11
line 9 | grep -qF '░░░░░░░░░░░░░░░░░░░░╔═[■]════════ Information ═════════════╗░░░░' || fail "About frame"
line 12 | grep -qF '║           Data Base Manager          ║' || fail "About text"
line 15 | grep -qF '║                  OK   ▄              ║' || fail "About button"
line 1 | grep -qE '^  Area  Players  Maintenance  Utility +[0-2][0-9]:[0-5][0-9]:[0-5][0-9] ?$' ||
  fail "menu bar and clock"
line 25 | grep -qE '^ F1 Help  Alt-X Exit  F10 Menu +[0-9]{1,12} ?$' || fail "status line and free memory"
# Colours from the palette: the menu bar black on light grey with red hot
# letters, the dialog frame white on light grey, the focused button white on
# green, the desktop blue on light grey, the shadow dark grey on black.
# (tmux gives only the changes of colour along a line.)
eline 1 | grep -qF $'\e[30m\e[47m  \e[31mA\e[30mrea' || fail "menu bar colours"
eline 9 | grep -qF $'\e[97m╔═[\e[92m■\e[97m]' || fail "dialog frame colour"
eline 15 | grep -qF $'\e[97m\e[42m   O\e[93mK' || fail "focused button colour"
eline 2 | grep -qF $'\e[34m░' || fail "desktop colour"
eline 10 | grep -qF $'\e[90m\e[40m░░\e[34m\e[47m░' || fail "shadow colour"

# Enter closes it: the empty desktop.
keys Enter
gone "Kestrova! 2.30" 11
line 12 | grep -qF "$(printf '░%.0s' $(seq 1 80))" || fail "empty desktop"

# Each menu: Alt-A, then Right to the next.
keys M-a
wait_for "│ Area Maint" 3
line 11 | grep -qF ' │ Exit           ALT+X │ ' || fail "Area menu"
keys Right
wait_for "│ Player Maint" 3
line 9 | grep -qF '│ Player Base Stats Adds    │' || fail "Players menu"
keys Right
wait_for "│ Calculate Ratings/Stats" 3
keys Right
wait_for "│ Tournament Pairings" 3
line 5 | grep -qF '│ Enter Your BBS Name' || fail "Utility menu"
eline 3 | grep -qF $'\e[42m Tournament Pairings' || fail "highlighted item colour"
keys Escape
gone "Tournament Pairings" 3

# F1 in an empty home directory: the help window says there is no help.
keys F1
wait_for "═ Help ═" 4
wait_for "No help available in this context." 6
eline 4 | grep -qF $'\e[97m\e[46m╔' || fail "help window colours"
keys Escape
gone "═ Help ═" 4

# With the help file: F1 on "Calculate Ratings/Stats" shows its topic.
cp "$helpfile" "$home/KSSYSHLP.HLP"
keys M-m
wait_for "│ Calculate Ratings/Stats" 3
keys F1
wait_for "Calculate Ratings/Stats" 5
line 5 | grep -qF '║  Calculate Ratings/Stats' || fail "help topic 16"
keys Escape
gone "═ Help ═" 4
keys Escape

# Alt-X ends the program with status 0 and gives the terminal back.
keys M-x
wait_for "KSSYS-EXITED=0"
pane | grep -qF '░' && fail "desktop left on the screen"
modes=$(tmux -L "$sock" display -p -t kst '#{mouse_button_flag}#{mouse_sgr_flag}#{alternate_on}#{cursor_flag}')
[ "$modes" = "0001" ] || fail "terminal modes after the end: $modes"
echo "e2e shell: passed"
