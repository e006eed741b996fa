#!/usr/bin/env bash
# The subcommands of kssys as a timed event runs them (no terminal, no TERM,
# a bare environment) on a sample home, and the same commands from the
# full-screen program's menus in tmux on a copy: after each, the two homes
# hold the same tables (byte for byte, the header dates aside). Then the
# listings read back by python's csv and json against dbfread, reindex,
# wrong usage (status 2, nothing changed) and a damaged table (status 1,
# nothing changed).
#   cli_e2e.sh PATH-TO-kssys PATH-TO-kestrova-sample
set -euo pipefail
prog=$1
sample=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
e2e_init cli
py=/usr/bin/python3
"$py" -c "import dbfread" 2>/dev/null || { echo "python3-dbfread is not installed: skipped"; exit 77; }
command -v flock >/dev/null || { echo "flock is not installed: skipped"; exit 77; }

a=$work/a  # the command line's home
b=$work/b  # the full-screen program's home
"$sample" "$a" --areas 5 --players 24 --games 60 --seed 11 >/dev/null
cp -a "$a" "$b"

snap() { "$py" "$here/tree.py" "$1"; }
same() { diff <(snap "$a") <(snap "$b") >&2 || fail "$1: the homes differ"; }
# A timed event: no terminal, no TERM, nothing but PATH.
cron() { env -i PATH=/usr/bin:/bin "$prog" "$@" </dev/null >"$work/out" 2>"$work/err"; }
# until the full-screen command $1 has taken the lock and given it back
ended() {
  local i
  for i in $(seq 1 300); do
    if grep -qF "$1" "$b/KSSYS.LCK" 2>/dev/null && lock_free "$b/KSSYS.LCK"; then return 0; fi
    sleep 0.1
  done
  fail "the full-screen command '$1' did not end"
}
cell() {  # cell TABLE ROW FIELD: a field as stored, trailing blanks removed
  "$py" - "$@" <<'PY'
import sys, dbfread
rows = list(dbfread.DBF(sys.argv[1], raw=True))
print(list(rows[int(sys.argv[2]) - 1].values())[int(sys.argv[3]) - 1].decode("cp437").rstrip())
PY
}

e2e_start "$b" "'$prog'"
wait_for "Kestrova! 2.30"
keys Enter
gone "Kestrova! 2.30"

# ---- recalc ----
cron recalc -C "$a" || fail "recalc: status $?"
grep -qx 'Areas:               5 (4 rated)' "$work/out" || fail "recalc summary: $(cat "$work/out")"
grep -q '^Games rated:  *[1-9]' "$work/out" || fail "recalc summary: $(cat "$work/out")"
grep -qx 'Players:             24' "$work/out" || fail "recalc summary: $(cat "$work/out")"
for phase in "Resetting original Ratings" "Recalculating Area Stats" "Calculating All Ratings"; do
  grep -qx "kssys recalc: $phase" "$work/err" || fail "recalc progress: $(cat "$work/err")"
  grep -q "^kssys recalc: $phase: done in " "$work/err" || fail "recalc progress: $(cat "$work/err")"
done
keys M-c
wait_for "Are you sure you want to Re-Calculate Ratings"
keys y
ended "Calculate Ratings/Stats"
same recalc

# ---- pairings (the list is in AREA2, the first tournament area) ----
cron pairings area2 -C "$a" || fail "pairings: status $? $(cat "$work/err")"
grep -qx 'Pairings in AREA2: 30 games added, numbers 61 to 90' "$work/out" ||
  fail "pairings summary: $(cat "$work/out")"
keys M-t
wait_for "Are you sure you want to Create Pairings"
keys y
wait_for "AREA2"
keys Down Enter
ended "Tournament Pairings"
same pairings

# ---- status: a player of an active game, named in other case ----
name=$(cell "$a/AREA2/AREA2.DBF" 61 2)
lower=$(echo "$name" | tr 'A-Z' 'a-z')
cron status "$lower" -C "$a" --suspend || fail "status: status $? $(cat "$work/err")"
grep -q "^Suspended the games of $lower: [1-9][0-9]* games\? changed$" "$work/out" ||
  fail "status summary: $(cat "$work/out")"
grep -q '^  AREA2     [1-9]' "$work/out" || fail "status per area: $(cat "$work/out")"
first=$(cell "$b/PLAYER.DBF" 1 1)
keys M-a
wait_for "Player Game Status"
keys End Up Enter
wait_for "$first"
keys Enter
wait_for "Player's Game Status"
keys "$name" M-s M-u
sleep 0.5
keys Enter
wait_for "$first"
keys Escape
ended "Player Game Status"
same status
keys M-x
wait_for "EXITED=0"

# ---- list: read back by python's csv and json, against dbfread ----
"$py" - "$prog" "$a" <<'PY' || fail "list"
import csv, io, json, subprocess, sys, dbfread
prog, home = sys.argv[1], sys.argv[2]
# Text of code page 437 beyond ASCII in a field that is no key.
import os
door = os.path.join(home, "KSDOOR.DBF")
t = dbfread.DBF(door, raw=True)
with open(door, "r+b") as f:
    f.seek(t.header.headerlen + 1 + 8)       # row 1, door_desc
    f.write(b"Caf\x82 \x9b\x81r \xb0\xdb, \"q\"")
def run(*args):
    return subprocess.run([prog, "-C", home, "list", *args], check=True,
                          capture_output=True).stdout.decode("utf-8")
cases = [(["areas"], "KSDOOR.DBF"), (["players"], "PLAYER.DBF"),
         (["games", "area3"], "AREAS/AREA3/AREA3.DBF"), (["stats", "AREA1"], "AREA1/PSTATS.DBF")]
for args, table in cases:
    want = [{k.lower(): v.decode("cp437").rstrip() for k, v in r.items()}
            for r in dbfread.DBF(os.path.join(home, table), raw=True)]
    got_json = json.loads(run(*args, "--json"))
    got_csv = list(csv.DictReader(io.StringIO(run(*args, "--csv"), newline="")))
    for got in (got_json, got_csv):
        assert len(got) == len(want), (args, len(got), len(want))
        for i, (g, w) in enumerate(zip(got, want)):
            assert int(g["recno"]) == i + 1
            fields = {k: v for k, v in g.items() if k not in ("recno", "deleted")}
            assert fields == w, (args, i, fields, w)
    people = run(*args)
    assert people.splitlines()[0].lstrip().startswith("#"), people
assert json.loads(run("areas", "--json"))[0]["door_desc"] == "Café ¢ür ░█, \"q\""
assert "Café ¢ür ░█" in run("areas")
PY

# ---- reindex: an index of another table and a missing one, rebuilt ----
cp "$a/AREA2/PSTATS.MDX" "$a/AREA1/PSTATS.MDX"
rm "$a/PLAYER.MDX"
cp -a "$a" "$work/before"
cron reindex -C "$a" || fail "reindex: status $? $(cat "$work/err")"
grep -qx 'Indexes rebuilt: 18 (3 in the home directory, 15 in 5 areas)' "$work/out" ||
  fail "reindex summary: $(cat "$work/out")"
grep -q 'PSTATS.MDX: .*rebuilt' "$work/err" || fail "reindex notice: $(cat "$work/err")"
diff <(snap "$work/before" | grep -i '\.dbf ') <(snap "$a" | grep -i '\.dbf ') >&2 ||
  fail "reindex changed a data file"
"$py" "$here/../../db/dbfcheck.py" check "$a" >/dev/null || fail "reindex: an index does not match"

# ---- wrong usage: a message, status 2, nothing changed ----
touch "$work/file"
snap "$a" > "$work/usage-before"
while IFS='|' read -r args message; do
  set +e
  eval "cron $args"
  status=$?
  set -e
  [ "$status" -eq 2 ] || fail "'$args': status $status"
  grep -qF -- "$message" "$work/err" || fail "'$args': $(cat "$work/err")"
done <<EOF2
frobnicate -C "$a"|unknown command 'frobnicate'
-C "$a"|no command given
pairings -C "$a"|too few arguments
pairings NOPE -C "$a"|no area 'NOPE'; the areas are: AREA1, AREA2, AREA3, AREA4, AREA5
list games -C "$a"|list games needs an AREA
list stats nope -C "$a"|no area 'nope'
list tables -C "$a"|no listing 'tables'
list players --csv --json -C "$a"|give --csv or --json, not both
recalc -C "$work/file"|not a directory
recalc -C "$work/none"|No such file or directory
recalc --bogus -C "$a"|unknown option '--bogus'
recalc extra -C "$a"|unexpected argument 'extra'
status -C "$a"|too few arguments
status BOB -C "$a"|give one of --activate
status BOB --delete --suspend -C "$a"|give one of --activate
status "A NAME LONGER THAN TWENTY" --delete -C "$a"|longer than the 20 characters
recalc --wait=soon -C "$a"|not a number of seconds
help nothing|no command 'nothing'
EOF2
diff "$work/usage-before" <(snap "$a") >&2 || fail "wrong usage changed the home"
# An empty home stays empty.
mkdir "$work/empty"
cron pairings AREA1 -C "$work/empty" && fail "pairings in an empty home"
[ -z "$(ls -A "$work/empty")" ] || fail "wrong usage made files: $(ls -A "$work/empty")"

# ---- help, version ----
cron --help && grep -q '^  recalc ' "$work/out" || fail "--help"
cron help status && grep -q -- '--suspend' "$work/out" || fail "help status"
cron status -h && grep -q -- '--suspend' "$work/out" || fail "status -h"
cron --version && grep -q '^kssys (Kestrova data base manager) ' "$work/out" || fail "--version"

# ---- pairings without a list: status 1, nothing added ----
snap "$a" > "$work/nolist-before"
set +e; cron pairings AREA1 -C "$a"; status=$?; set -e
[ "$status" -eq 1 ] || fail "pairings without a list: status $status"
grep -q 'PAIR.TXT.*nothing done\|pair.txt.*nothing done' "$work/err" || fail "pairings without a list: $(cat "$work/err")"
diff "$work/nolist-before" <(snap "$a") >&2 || fail "pairings without a list changed the home"

echo "cli e2e: passed"
