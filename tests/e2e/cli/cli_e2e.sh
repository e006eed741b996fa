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
source "$here/common.sh"
"$py" -c "import dbfread" 2>/dev/null || { echo "python3-dbfread is not installed: skipped"; exit 77; }
command -v flock >/dev/null || { echo "flock is not installed: skipped"; exit 77; }

a=$work/a  # the command line's home
b=$work/b  # the full-screen program's home
"$sample" "$a" --areas 5 --players 24 --games 60 --seed 11 >/dev/null
cp -a "$a" "$b"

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
# A log: every line starts with the time.
stamp='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2} '
for phase in "Resetting original Ratings" "Recalculating Area Stats" "Calculating All Ratings"; do
  grep -qxE "${stamp}kssys recalc: $phase" "$work/err" || fail "recalc progress: $(cat "$work/err")"
  grep -qE "^${stamp}kssys recalc: $phase: done in " "$work/err" || fail "recalc progress: $(cat "$work/err")"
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

# ---- list: read back by python's csv and json, field by field against dbfread ----
"$py" - "$prog" "$a" <<'PY' || fail "list"
import csv, datetime, io, json, os, subprocess, sys, dbfread
prog, home = sys.argv[1], sys.argv[2]
# Text of code page 437 beyond ASCII in a field that is no key, a number
# field that holds no number, a date that is no day.
door = os.path.join(home, "KSDOOR.DBF")
t = dbfread.DBF(door, raw=True)
with open(door, "r+b") as f:
    f.seek(t.header.headerlen + 1 + 8)       # row 1, door_desc
    f.write(b"Caf\x82 \x9b\x81r \xb0\xdb, \"q\"")
    f.seek(t.header.headerlen + 1 + 8 + 20 + 60)   # row 1, max_game
    f.write(b"  12x  ")
players = os.path.join(home, "PLAYER.DBF")
t = dbfread.DBF(players, raw=True)
with open(players, "r+b") as f:
    f.seek(t.header.headerlen + t.header.recordlen + 1 + 20 + 4 + 1 + 4 + 4 + 4 + 5)  # row 2, last_date
    f.write(b"02/30/25")
# What each field holds, as this test reads the door's layout.
numbers = {"max_game", "max_allow", "def_moves", "def_days", "rounds", "rating", "wins", "losses", "draws",
           "accesses", "monitor", "fore_white", "fore_black", "back_white", "back_black", "intensity",
           "block_whit", "block_blac", "game_numbr", "white_rate", "black_rate", "flag", "white_days",
           "white_mves", "black_days", "black_mves", "white_hrs", "white_min", "white_sec", "white_stat",
           "black_hrs", "black_min", "black_sec", "black_stat", "move_numbr", "status_gme", "rate_flag",
           "msg_wait"}
dates = {"last_date", "white_date", "black_date"}
def typed(name, raw):
    text = raw.decode("cp437").strip(" ")
    if name in numbers or name in dates:
        if text == "":
            return None
        try:
            if name in numbers:
                return int(text)
            return datetime.datetime.strptime(text, "%m/%d/%y").date().isoformat()
        except ValueError:
            return text
    return text
def run(*args):
    return subprocess.run([prog, "-C", home, "list", *args], check=True,
                          capture_output=True).stdout.decode("utf-8")
cases = [(["areas"], "KSDOOR.DBF"), (["players"], "PLAYER.DBF"),
         (["games", "area3"], "AREAS/AREA3/AREA3.DBF"), (["stats", "AREA1"], "AREA1/PSTATS.DBF")]
for args, table in cases:
    rows = list(dbfread.DBF(os.path.join(home, table), raw=True))
    want = [{k.lower(): typed(k.lower(), v) for k, v in r.items()} for r in rows]
    got_json = json.loads(run(*args, "--json"))
    text = run(*args, "--csv")
    assert "\r" not in text, args
    got_csv = list(csv.DictReader(io.StringIO(text, newline="")))
    assert len(got_json) == len(want) and len(got_csv) == len(want), (args, len(got_json), len(want))
    for i, (j, c, w) in enumerate(zip(got_json, got_csv, want)):
        assert j["recno"] == i + 1 and j["deleted"] is False and c["recno"] == str(i + 1), (args, i)
        fields = {k: v for k, v in j.items() if k not in ("recno", "deleted")}
        assert fields == w, (args, i, fields, w)
        fields = {k: v for k, v in c.items() if k not in ("recno", "deleted")}
        assert fields == {k: "" if v is None else str(v) for k, v in w.items()}, (args, i, fields, w)
    # --raw: every field exactly as stored.
    raw_json = json.loads(run(*args, "--json", "--raw"))
    raw_csv = list(csv.DictReader(io.StringIO(run(*args, "--csv", "--raw", "--crlf"), newline="")))
    for j, c, r in zip(raw_json, raw_csv, rows):
        stored = {k.lower(): v.decode("cp437") for k, v in r.items()}
        assert {k: v for k, v in j.items() if k not in ("recno", "deleted")} == stored, (args, j)
        assert {k: v for k, v in c.items() if k not in ("recno", "deleted")} == stored, (args, c)
    assert "\r\n" in run(*args, "--csv", "--crlf")
    people = run(*args)
    assert people.splitlines()[0].lstrip().startswith("#"), people
areas = json.loads(run("areas", "--json"))
assert areas[0]["door_desc"] == "Café ¢ür ░█, \"q\"" and areas[0]["max_game"] == "12x", areas[0]
assert isinstance(areas[1]["max_game"], int), areas[1]
assert json.loads(run("players", "--json"))[1]["last_date"] == "02/30/25"
assert "Café ¢ür ░█" in run("areas")
# Selecting and ordering, against the rows.
pl = [{k.lower(): typed(k.lower(), v) for k, v in r.items()} for r in dbfread.DBF(players, raw=True)]
top = sorted(range(len(pl)), key=lambda i: (-pl[i]["rating"], i))[:5]
got = json.loads(run("players", "--sort", "rating", "--desc", "--limit", "5", "--fields", "name,rating", "--json"))
assert [g["recno"] for g in got] == [i + 1 for i in top], (got, top)
assert all(set(g) == {"recno", "deleted", "name", "rating"} for g in got), got
cls = pl[0]["rate_class"]
got = json.loads(run("players", "--where", "rate_class=" + cls.lower(), "--json"))
assert [g["recno"] for g in got] == [i + 1 for i, p in enumerate(pl) if p["rate_class"] == cls], got
got = json.loads(run("players", "--where", "rating=%d" % pl[0]["rating"], "--where", "name=" + pl[0]["name"], "--json"))
assert [g["recno"] for g in got] == [1], got
people = run("players", "--sort", "name", "--fields", "name,rating").splitlines()
assert people[0].split() == ["#", "NAME", "RATING"], people[0]
names = [l[l.index(" ", l.index(" ") + 1):].rsplit(None, 1)[0].strip() for l in people[1:]]
assert names == sorted(names, key=str.lower), names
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
"$py" "$here/../../support/dbfcheck.py" check "$a" >/dev/null || fail "reindex: an index does not match"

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
pairings -C "$a"|missing the AREA whose PAIR.TXT is paired
pairings NOPE -C "$a"|no area 'NOPE'; the areas are: AREA1, AREA2, AREA3, AREA4, AREA5
list games -C "$a"|list games needs an AREA
list stats nope -C "$a"|no area 'nope'
list tables -C "$a"|no listing 'tables'
list players --csv --json -C "$a"|give --csv or --json, not both
recalc -C "$work/file"|not a directory
recalc -C "$work/none"|No such file or directory
recalc --bogus -C "$a"|unknown option '--bogus'
recalc extra -C "$a"|unexpected argument 'extra'
status -C "$a"|missing the NAME of the player
status BOB -C "$a"|give one of --activate
status BOB --delete --suspend -C "$a"|give one of --activate
status "A NAME LONGER THAN TWENTY" --delete -C "$a"|longer than the 20 characters
recalc --wait=soon -C "$a"|not a number of seconds
help nothing|no command 'nothing'; the commands are: recalc, pairings
recalc --wait 5 -C "$a"|unexpected argument '5' (a value of --wait is written --wait=5)
--wait 5 recalc -C "$a"|unknown command '5' (a value of --wait is written --wait=5)
--direc "$work/none" list areas|-C $work/none: No such file or directory
--dr=x list areas -C "$a"|--drive: 'x' is not a drive mapping
--d=x list areas|option '--d' is ambiguous; possibilities: '--directory' '--drive'
--bogus list areas -C "$a"|unknown option '--bogus'
list players --desc -C "$a"|--desc needs --sort
list players --sort bogus -C "$a"|--sort: no field 'bogus'; the fields are: name, rating
list players --where rating -C "$a"|--where: 'rating' is not FIELD=VALUE
list players --raw -C "$a"|--raw is for --csv or --json
list players --limit=-3 -C "$a"|--limit: '-3' is not a number of rows
EOF2
diff "$work/usage-before" <(snap "$a") >&2 || fail "wrong usage changed the home"
# An empty home stays empty.
mkdir "$work/empty"
cron pairings AREA1 -C "$work/empty" && fail "pairings in an empty home"
[ -z "$(ls -A "$work/empty")" ] || fail "wrong usage made files: $(ls -A "$work/empty")"

# ---- help, version ----
cron --help && grep -q '^  recalc ' "$work/out" || fail "--help"
awk 'length($0) > 79 { exit 1 }' "$work/out" || fail "--help is wider than 79 columns"
for c in recalc pairings status list reindex check backups restore help; do
  cron help "$c" && awk 'length($0) > 79 { exit 1 }' "$work/out" || fail "help $c is wider than 79 columns"
done
cron help status && grep -q -- '--suspend' "$work/out" || fail "help status"
cron status -h && grep -q -- '--suspend' "$work/out" || fail "status -h"
cron --version && grep -q '^kssys (Kestrova data base manager) ' "$work/out" || fail "--version"

# ---- pairings without a list: status 1, nothing added ----
snap "$a" > "$work/nolist-before"
set +e; cron pairings AREA1 -C "$a"; status=$?; set -e
[ "$status" -eq 1 ] || fail "pairings without a list: status $status"
grep -qx ".* kssys pairings: AREA1/PAIR.TXT: no pairing list there; nothing done" "$work/err" ||
  fail "pairings without a list: $(cat "$work/err")"
[ "$(wc -l < "$work/err")" -eq 1 ] || fail "pairings without a list: more than one message: $(cat "$work/err")"
diff "$work/nolist-before" <(snap "$a") >&2 || fail "pairings without a list changed the home"

echo "cli e2e: passed"
