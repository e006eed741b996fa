#!/usr/bin/env bash
# The record browser in a real terminal: tmux runs browse_demo in an 80 x 25
# pane; the test types keys and reads the pane back, glyphs and colours.
#   browse_e2e.sh PATH-TO-browse_demo
set -euo pipefail
demo=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
e2e_init browse

tmux -L "$sock" -f /dev/null new-session -d -s kst -x 80 -y 25 \
  "'$demo' '$work'; echo DEMO-EXITED=\$?; sleep 30"

# The frame, the rows as glyphs, and what lies outside the browser.
wait_for "Alekhine"
p=$(pane)
line() { printf '%s\n' "$p" | sed -n "$1p"; }
[ "$(line 2)" = "  ╔$(printf '═%.0s' $(seq 1 76))╗" ] || fail "top frame line"
[ "$(line 24)" = "  ╚$(printf '═%.0s' $(seq 1 76))╝" ] || fail "bottom frame line"
line 3 | grep -q '^  ║Alekhine  *Moscow  *║$' || fail "row 1"
# Control bytes in a name are glyphs: ESC is ←, BEL is •; no screen clear.
line 5 | grep -qF '║←[2J•Capablanca' || fail "control bytes as glyphs"
line 8 | grep -qF '║Gärtner über' || fail "code page 437 letters"
line 1 | grep -qF 'Kestrova demo' || fail "title line kept"
line 25 | grep -qF '░▒▓█' || fail "shade glyphs on the bottom line"

# Colours: the highlight bar is black on light grey (70h), the other rows
# light grey on black (07h); the blink bit shows as a bright background.
e=$(pane_e)
eline() { printf '%s\n' "$e" | sed -n "$1p"; }
eline 3 | grep -qF $'\e[30m\e[47mAlekhine' || fail "highlight on row 1"
eline 1 | grep -qF $'\e[93m\e[104m Kestrova' || fail "yellow on bright blue title"
eline 25 | grep -qF $'\e[97m\e[41m' || fail "white on red bottom line"

# The terminal modes while the program runs: xterm mouse reporting (SGR),
# the alternate screen, no cursor in the browser.
modes() { tmux -L "$sock" display -p -t kst '#{mouse_button_flag}#{mouse_sgr_flag}#{alternate_on}#{cursor_flag}'; }
[ "$(modes)" = "1110" ] || fail "terminal modes while running: $(modes)"

# Down twice: the bar moves to the third row.
keys Down Down
for i in $(seq 1 "$e2e_tries"); do
  pane_e | sed -n 5p | grep -qF $'\e[30m\e[47m←[2J' && break
  sleep 0.1
done
pane_e | sed -n 5p | grep -qF $'\e[30m\e[47m←[2J' || fail "highlight on row 3"
pane_e | sed -n 3p | grep -qF $'\e[30m\e[47m' && fail "row 1 still highlighted"

# The delete question in its box, answered N.
keys Delete
wait_for "Delete Record (Y/N)" 11
pane | sed -n 10p | grep -qF '  ║            ╔═════════════════════╗' || fail "question box"
pane_e | sed -n 11p | grep -qF $'\e[30m\e[47m║ Delete Record (Y/N) ║' || fail "question colours"
keys n
for i in $(seq 1 "$e2e_tries"); do
  pane | sed -n 11p | grep -qF "Delete Record" || break
  sleep 0.1
done
pane | grep -qF "Delete Record" && fail "question still up"

# A smaller terminal shows what fits and says so on its last line; back at
# 80 x 25 everything is redrawn.
tmux -L "$sock" resize-window -t kst -x 60 -y 20
wait_for "needs an 80 x 25 screen" 20
tmux -L "$sock" resize-window -t kst -x 80 -y 25
wait_for "╚" 24
line=$(pane | sed -n 25p)
printf '%s\n' "$line" | grep -qF '░▒▓█' || fail "bottom line after resize"

# Enter picks the highlighted row (moved up one line by Del: row 2), and the
# browser gives the screen back.
keys Enter
for i in $(seq 1 "$e2e_tries"); do
  pane | grep -qF "╔" || break
  sleep 0.1
done
pane | grep -qF "╔" && fail "browser still on the screen"
pane | sed -n 1p | grep -qF 'Kestrova demo' || fail "screen restored"
# A lone Esc (told from Alt+letter by the delay), then Alt-X.
keys Escape
sleep 0.3
keys M-x
wait_for "DEMO-EXITED=0"
[ "$(cat "$work/result.txt")" = "TRECNO=2 CURRECNO=1 KEYS=27,0,45" ] ||
  fail "result: $(cat "$work/result.txt")"
# The terminal is given back: no mouse reporting, main screen, cursor shown.
[ "$(modes)" = "0001" ] || fail "terminal modes after the end: $(modes)"

# Ended by a signal in the middle of a browse: the terminal is given back too.
tmux -L "$sock" kill-session -t kst
rm -rf "$work"/*
tmux -L "$sock" -f /dev/null new-session -d -s kst -x 80 -y 25 \
  "'$demo' '$work'; echo DEMO-EXITED=\$?; sleep 30"
wait_for "Alekhine"
[ "$(modes)" = "1110" ] || fail "terminal modes while running (2): $(modes)"
kill -TERM "$(cat "$work/pid")"
wait_for "DEMO-EXITED=143"
[ "$(modes)" = "0001" ] || fail "terminal modes after SIGTERM: $(modes)"
echo "e2e browse: passed"
