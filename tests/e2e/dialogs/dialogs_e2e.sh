#!/usr/bin/env bash
# The maintenance dialogs in a real terminal, from an empty home directory:
# add an area, browse and edit it, add a player with a base rating, create
# pairings and edit a game, suspend a player's games, save the BBS name.
#   dialogs_e2e.sh PATH-TO-kssys
set -euo pipefail
prog=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
e2e_init dialogs
home=$work
py=/usr/bin/python3

# field TABLE ROW FIELD: a field of a row as stored, read by dbfread.
field() {
  "$py" - "$1" "$2" "$3" <<'PY'
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding="cp437", char_decode_errors="replace", raw=True)
rows = list(t.records) if hasattr(t, "records") else list(t)
row = rows[int(sys.argv[2]) - 1]
print(list(row.values())[int(sys.argv[3]) - 1].decode("cp437"))
PY
}

# wait_field TABLE ROW FIELD VALUE: until the field holds VALUE (a batch run
# may still be writing when the screen already moved on), else false.
wait_field() {
  local i
  for i in $(seq 1 "$e2e_tries"); do
    [ "$(field "$1" "$2" "$3" 2>/dev/null)" = "$4" ] && return 0
    sleep 0.1
  done
  return 1
}

e2e_start "$home" "'$prog'"
wait_for "Kestrova! 2.30"
keys Enter
gone "Kestrova! 2.30"

# Add an Area
keys M-a
wait_for "Add an Area"
keys Down Enter
wait_for "Area Additions"
keys E2E Tab "End to end" Tab e2earea M-s
wait_for "Are you sure you want to Save"
keys y
gone "Are you sure"
keys Escape
gone "Area Additions"
[ -f "$home/E2EAREA/E2E.DBF" ] || fail "the area's game table"
[ -f "$home/E2EAREA/PSTATS.DBF" ] || fail "the area's pstats"
[ "$(field "$home/KSDOOR.DBF" 1 2)" = "End to end          " ] || fail "door row"

# Browse Area, edit the row, back in the browser
keys M-b
wait_for "E2E      End to end"
keys Enter
wait_for "Area Maintenance"
[ "$(cursor_shown)" = 1 ] || fail "no cursor in the dialog's input line"
keys Tab Edited M-s
wait_for "Are you sure"
keys y
gone "Are you sure"
keys Escape
wait_for "E2E      Edited"
[ "$(cursor_shown)" = 0 ] || fail "the browser shows the cursor after the dialog"
keys Escape
gone "E2E      Edited"
[ "$(field "$home/KSDOOR.DBF" 1 2)" = "Edited              " ] || fail "edited row"

# Player Addition with a base rating
keys M-p
wait_for "Player Addition"
keys Down Enter
wait_for "Player Maintenance"
keys WALKER Tab Tab 1777 M-s
wait_for "Are you sure"
keys y
gone "Are you sure"
keys Escape
gone "Player Maintenance"
[ "$(field "$home/RBASE.DBF" 1 1)" = "WALKER              " ] || fail "rbase name"
[ "$(field "$home/RBASE.DBF" 1 2)" = "1777" ] || fail "rbase rating"
[ "$(field "$home/PLAYER.DBF" 2 1)" = "WALKER              " ] || fail "player row"

# Tournament Pairings from PAIR.TXT, then edit game 1
printf 'alpha\nbeta\n' > "$home/E2EAREA/PAIR.TXT"
keys M-t
wait_for "Are you sure you want to Create Pairings"
keys y
wait_for "Edited"
keys Enter
gone "Edited"
wait_field "$home/E2EAREA/E2E.DBF" 2 2 "BETA                " || fail "pairing 2"
keys M-g
wait_for "Edited"
keys Enter
wait_for "ALPHA"
keys Enter
wait_for "[ Game#       1 ]"
keys M-c M-s
wait_for "Are you sure"
keys y
gone "Are you sure"
keys Escape
wait_for "ALPHA"
keys Escape
gone "ALPHA"
[ "$(field "$home/E2EAREA/E2E.DBF" 1 6)" = "C" ] || fail "game 1 completed"

# Player Game Status: suspend BETA's games (game 1 is completed and stays)
keys M-a
wait_for "Player Game Status"
keys End Up Enter  # the menu keeps its last item: from Exit, one up
wait_for "WALKER"
keys Down Enter
wait_for "Player's Game Status"
keys BETA M-s M-u
sleep 0.5
keys Enter
wait_for "WALKER"
keys Escape
gone "WALKER"
[ "$(field "$home/E2EAREA/E2E.DBF" 1 6)" = "C" ] || fail "completed game changed"
[ "$(field "$home/E2EAREA/E2E.DBF" 2 6)" = "S" ] || fail "game 2 suspended"

# Enter Your BBS Name, then the file read back
keys M-e
wait_for "BBS Name"
keys "Night Owl" M-s
wait_for "Are you sure"
keys y
gone "Are you sure"
keys Enter
gone "BBS Name"
keys M-x
wait_for "EXITED=0"
cfg=$(ls "$home" | grep -i '^kestro\.cfg$')
name=$("$py" - "$home/$cfg" <<'PY'
import sys
v = [int(x) for x in open(sys.argv[1]).read().split()]
codes = v[2:32][::-1]                     # position 1 is the last value
chars = [int((n + 4093) / 211) for n in codes]
print("".join(chr(c) for c in chars).split("\0")[0])
PY
)
[ "$name" = "Night Owl" ] || fail "kestro.cfg holds '$name'"
echo "dialogs e2e: passed"
