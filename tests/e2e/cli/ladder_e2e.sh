#!/usr/bin/env bash
# The standings, the bulletins and the rating histories on a sample home:
# every output read back (the bulletins' 79 columns, code page 437 and CR LF,
# the SAUCE record, JSON and CSV against the tables as dbfread reads them,
# the histories' last ratings against the stored ones, the chart as XML);
# the read-only commands change nothing in the home; ratings out of step
# are named on stderr; the bulletins go where the Bulletin Paths say and
# never over a file kssys did not write or through a link; wrong usage,
# a busy lock and a run that did not end.
#   ladder_e2e.sh PATH-TO-kssys PATH-TO-kestrova-sample
prog=$(realpath "$1")
sample=$2
source "$(dirname "$0")/common.sh"
"$py" -c "import dbfread" 2>/dev/null || { echo "python3-dbfread is not installed: skipped"; exit 77; }
cli_init
holder=
on_exit 'if [ -n "$holder" ]; then kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; fi'

h=$work/door
"$sample" "$h" --areas 5 --players 24 --games 60 --seed 11 >/dev/null
# One player's name: 20 characters with code page 437 letters.
"$py" - "$h/PLAYER.DBF" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
head = int.from_bytes(data[8:10], "little"); rec = int.from_bytes(data[10:12], "little")
data[head + 2 * rec + 1:head + 2 * rec + 21] = "ÇÉÑ MÜLLER-STRAßE XY".encode("cp437")
open(sys.argv[1], "wb").write(data)
PY
rm "$h/PLAYER.MDX"  # made again from the rows, silently, as a missing index is
k() { "$prog" -q -C "$h" "$@"; }
# try ARGS...: k ARGS, its status in $status, its standard error in $work/err.
try() {
  set +e
  k "$@" >"$work/out" 2>"$work/err"
  status=$?
  set -e
}
# Twice: the player whose name only the games now hold gets a row from the
# first run, and his base rating only from the second.
k recalc >/dev/null && k recalc >/dev/null || fail "recalc"

before=$(snap "$h" --exact)

k standings >"$work/ladder.txt" || fail "standings: status $?"
k standings --format ansi >"$work/ladder.ans" || fail "standings ansi"
k standings --format json >"$work/ladder.json" || fail "standings json"
k standings --format csv >"$work/ladder.csv" || fail "standings csv"
k standings --format csv --crlf >"$work/crlf.csv" || fail "standings csv --crlf"
k standings area1 --format json >"$work/area1.json" || fail "standings AREA1"
k standings AREA4 --format text >"$work/area4.txt" || fail "standings of an unrated area"
k standings --established --min-games 3 --limit 5 --format json >"$work/filtered.json" || fail "filters"
(cd "$work" && "$prog" -q -C "$h" standings --format json -o relative.json) || fail "-o"
cmp -s "$work/relative.json" "$work/ladder.json" || fail "-o FILE is not relative to where kssys was started"
names=$("$py" - "$h" <<'PY'
import sys, dbfread
rows = [r for r in dbfread.DBF(sys.argv[1] + "/PLAYER.DBF", raw=True)]
for r in rows[:6]:
    print(r["NAME"].decode("cp437").rstrip())
PY
)
i=0
while IFS= read -r name; do
  i=$((i + 1))
  k history "$name" --json >"$work/history$i.json" || fail "history '$name': status $?"
  k history "$name" >"$work/history$i.txt" || fail "history '$name' as text"
done <<<"$names"
lower=$(echo "$names" | tail -1 | tr 'A-Z' 'a-z')
k history "$lower" --csv >"$work/lower.csv" || fail "history without regard to case"
k history "$(echo "$names" | head -1)" --svg "$work/chart.svg" || fail "history --svg"
[ "$(snap "$h" --exact)" = "$before" ] || fail "a command that only reads changed the home: $(diff <(echo "$before") <(snap "$h" --exact))"

"$py" - "$h" "$work" <<'PY' || fail "the outputs do not match the tables"
import csv, io, json, sys, xml.etree.ElementTree as ET
import dbfread
home, work = sys.argv[1], sys.argv[2]

def num(b):
    t = b.decode("cp437").strip()
    digits = ""
    for i, c in enumerate(t):
        if c.isdigit() or (i == 0 and c in "+-"):
            digits += c
        else:
            break
    return int(digits) if digits.strip("+-") else 0

players = [r for r in dbfread.DBF(home + "/PLAYER.DBF", raw=True)]
want = []
for r in players:
    name = r["NAME"].decode("cp437").rstrip()
    if not name or name[0] == " ":
        continue
    want.append({"name": name, "rating": num(r["RATING"]), "class": r["RATE_CLASS"].decode("cp437"),
                 "wins": num(r["WINS"]), "losses": num(r["LOSSES"]), "draws": num(r["DRAWS"])})
want.sort(key=lambda p: (-p["rating"], p["name"].encode("cp437")))
got = json.load(open(work + "/ladder.json"))
assert [g["rank"] for g in got] == list(range(1, len(want) + 1)), "ranks"
for g, w in zip(got, want):
    for key in w:
        assert g[key] == w[key], (key, g, w)
    assert g["last_game"] is None or len(g["last_game"]) == 10, g
assert len(got) == len(want)

# The text bulletin: 79 columns of code page 437, CR LF, the ladder's rows.
raw = open(work + "/ladder.txt", "rb").read()
assert raw.endswith(b"\r\n") and b"\n" not in raw.replace(b"\r\n", b""), "line ends"
lines = raw.decode("cp437").split("\r\n")[:-1]
assert all(len(l) == 79 for l in lines), [len(l) for l in lines]
assert lines[0].startswith("Kestrova Chess Ladder - Kestrova Sample BBS") and lines[0].endswith("written by kssys")
assert lines[1][0] == "╔" and lines[1][-1] == "╗"
rows = [l for l in lines if l.startswith("║") and l[1:8].strip().isdigit()]
assert len(rows) == len(want), (len(rows), len(want))
for l, w in zip(rows, want):
    assert l[9:29].rstrip() == w["name"] and int(l[31:37]) == w["rating"], (l, w)
assert "ÇÉÑ MÜLLER-STRAßE XY" in raw.decode("cp437")
area4 = open(work + "/area4.txt", "rb").read().decode("cp437").split("\r\n")
assert "(unrated)" in area4[2] and all(len(l) == 79 for l in area4[:-1])

# ANSI: the same text once its colours are out, a reset, Ctrl-Z, SAUCE.
ans = open(work + "/ladder.ans", "rb").read()
sauce = ans[-128:]
body = ans[:-129]
assert ans[-129:-128] == b"\x1a" and body.endswith(b"\x1b[0m") and sauce[:7] == b"SAUCE00"
assert int.from_bytes(sauce[90:94], "little") == len(body)
assert sauce[94] == 1 and sauce[95] == 1 and int.from_bytes(sauce[96:98], "little") == 80
assert sauce[62:82].decode("cp437").rstrip() == "Kestrova Sample BBS"
import re
assert re.sub(rb"\x1b\[[0-9;]*m", b"", body) == raw

# CSV: the same rows, lines ending in LF (CR LF with --crlf).
text = open(work + "/ladder.csv", "rb").read()
assert b"\r" not in text
assert open(work + "/crlf.csv", "rb").read() == text.replace(b"\n", b"\r\n")
rows = list(csv.DictReader(io.StringIO(text.decode("utf-8"))))
assert [r["name"] for r in rows] == [g["name"] for g in got]
assert [int(r["rating"]) for r in rows] == [g["rating"] for g in got]

# An area: the names of its pstats with games there, the area's results.
stats = {}
for r in dbfread.DBF(home + "/AREA1/PSTATS.DBF", raw=True):
    n = r["NAME"].decode("cp437").rstrip()
    s = stats.setdefault(n, [0, 0, 0])
    for i, f in enumerate(("WINS", "LOSSES", "DRAWS")):
        s[i] += num(r[f])
area = json.load(open(work + "/area1.json"))
expect = {n: s for n, s in stats.items() if sum(s) > 0 and n}
assert {a["name"]: [a["wins"], a["losses"], a["draws"]] for a in area} == expect
ratings = {w["name"]: w["rating"] for w in want}
assert all(a["rating"] == ratings.get(a["name"]) for a in area)
assert [a["rating"] for a in area if a["rating"] is not None] == sorted(
    [a["rating"] for a in area if a["rating"] is not None], reverse=True)

f = json.load(open(work + "/filtered.json"))
assert 0 < len(f) <= 5 and [x["rank"] for x in f] == list(range(1, len(f) + 1))
assert all(x["class"] != "P" and x["wins"] + x["losses"] + x["draws"] >= 3 for x in f)

# The histories: the order of the run, each game's rating before and after,
# the last one the stored rating.
stored = {}
for r in players:
    stored.setdefault(r["NAME"].decode("cp437").rstrip(), num(r["RATING"]))
for i in range(1, 7):
    games = json.load(open("%s/history%d.json" % (work, i)))
    text = open("%s/history%d.txt" % (work, i)).read()
    name = text.split(":")[0]
    orders = [g["order"] for g in games]
    assert orders == sorted(orders) and len(set(orders)) == len(orders), name
    for g in games:
        assert g["colour"] in ("white", "black") and g["result"] in ("won", "lost", "drawn", "no result")
        assert (g["k"] is None) == (g["rule"] == "provisional")
        assert abs(g["rating_after"] - g["exact"]) <= 0.5001, g
    if games:
        assert games[-1]["rating_after"] == stored[name], (name, games[-1], stored[name])
        assert "%d rated game" % len(games) in text
lower = list(csv.DictReader(open(work + "/lower.csv")))
svg = ET.parse(work + "/chart.svg").getroot()
ns = "{http://www.w3.org/2000/svg}"
assert svg.tag == ns + "svg" and svg.get("width") == "600" and svg.get("height") == "300"
assert svg.find(ns + "title").text.startswith("Rating of ") and len(svg.find(ns + "desc").text) > 20
assert svg.find(ns + "polyline") is not None
PY

# ---- ratings out of step with the games: named on stderr --------------------------------
first=$(echo "$names" | head -1)
"$py" - "$h/PLAYER.DBF" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
head = int.from_bytes(data[8:10], "little")
data[head + 21:head + 25] = b"999 "   # the first player's stored rating
open(sys.argv[1], "wb").write(data)
PY
k standings >/dev/null 2>"$work/err" || fail "standings with ratings out of step: status $?"
grep -q "the stored ratings of 1 player differ from what their games give now ($first: 999 stored, " "$work/err" ||
  fail "no word of the ratings out of step: $(cat "$work/err")"
grep -q "kssys recalc brings the tables up to date" "$work/err" || fail "no remedy named: $(cat "$work/err")"
k history "$first" >/dev/null 2>"$work/err" || fail "history: status $?"
grep -q "the stored rating differs from what the games give now ($first: 999 stored, " "$work/err" ||
  fail "history says nothing of the stored rating: $(cat "$work/err")"
k recalc >/dev/null

# ---- bulletins -----------------------------------------------------------------------------
# The sample's Bulletin Paths name each area's own bulletin file (AREA1\BULLETIN.TXT):
# the ladders go beside it. AREA2 has a bulletin of the sysop's own under the name,
# AREA3 a link there; AREA4 has no Bulletin Path; AREA5 one of AREA1's directory.
"$py" - "$h/KSDOOR.DBF" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
head = int.from_bytes(data[8:10], "little"); rec = int.from_bytes(data[10:12], "little")
off = 1 + 8 + 20 + 60 + 7 + 2 + 2 + 2 + 1 + 2 + 1 + 60   # bull_path
def put(row, text):
    data[head + row * rec + off:head + row * rec + off + 60] = text.ljust(60).encode("cp437")
put(3, "")
put(4, "area1")
open(sys.argv[1], "wb").write(data)
PY
printf 'Welcome to the chess door!\r\n' >"$h/AREA2/KSLADDER.TXT"
echo outside >"$work/outside.txt"
ln -s "$work/outside.txt" "$h/AREAS/AREA3/KSLADDER.ANS"
try standings --bulletins
[ "$status" = 1 ] || fail "bulletins with files left alone: status $status"
grep -qx "  AREA1    $h/AREA1/KSLADDER.TXT, KSLADDER.ANS ([0-9]* players)" "$work/out" || fail "AREA1: $(cat "$work/out")"
grep -q "AREA2/KSLADDER.TXT was not written by kssys (its first line does not say so): left alone" "$work/err" ||
  fail "the sysop's own file: $(cat "$work/err")"
grep -q "AREAS/AREA3/KSLADDER.ANS is a link: left alone" "$work/err" || fail "the link: $(cat "$work/err")"
grep -qx "  AREA4: no Bulletin Path" "$work/out" || fail "AREA4: $(cat "$work/out")"
grep -q "  AREA5: its bulletin directory $h/AREA1 is also that of AREA1" "$work/out" || fail "AREA5: $(cat "$work/out")"
[ "$(cat "$h/AREA2/KSLADDER.TXT")" = $'Welcome to the chess door!\r' ] || fail "the sysop's bulletin was changed"
[ "$(cat "$work/outside.txt")" = outside ] && [ -L "$h/AREAS/AREA3/KSLADDER.ANS" ] || fail "written through the link"
[ -f "$h/AREA2/KSLADDER.ANS" ] && [ -f "$h/AREAS/AREA3/KSLADDER.TXT" ] || fail "the other files of AREA2 and AREA3"
[ ! -e "$h/AREA4/KSLADDER.TXT" ] || fail "AREA4 has no Bulletin Path"
"$py" - "$h/AREA1/KSLADDER.TXT" "$h/AREA1/KSLADDER.ANS" <<'PY' || fail "the bulletin of AREA1"
import sys
t = open(sys.argv[1], "rb").read()
lines = t.decode("cp437").split("\r\n")
assert lines[-1] == "" and all(len(l) == 79 for l in lines[:-1]) and "AREA1  Open Play 1" in lines[2]
assert open(sys.argv[2], "rb").read()[-128:][:7] == b"SAUCE00"
PY
# Its own files are replaced; a name of the sysop's choosing; after a recalculation.
printf 'x' >>"$h/AREA1/KSLADDER.TXT"
k standings AREA1 --bulletins --bulletin-name ladder >"$work/out" || fail "--bulletin-name: $(cat "$work/out")"
[ -f "$h/AREA1/LADDER.TXT" ] && [ -f "$h/AREA1/LADDER.ANS" ] || fail "--bulletin-name"
grep -c "AREA" "$work/out" | grep -qx 1 || fail "AREA with --bulletins writes that area only: $(cat "$work/out")"
rm "$h/AREA2/KSLADDER.TXT" "$h/AREAS/AREA3/KSLADDER.ANS"
k recalc --bulletins >"$work/out" 2>"$work/err" || fail "recalc --bulletins: $(cat "$work/out" "$work/err")"
grep -q "^Games rated:" "$work/out" && grep -q "^Bulletins written:" "$work/out" || fail "recalc --bulletins: $(cat "$work/out")"
"$py" -c "import sys; t=open(sys.argv[1],'rb').read(); assert t.endswith(b'\r\n') and not t.endswith(b'x')" \
  "$h/AREA1/KSLADDER.TXT" || fail "its own bulletin was not replaced"
[ -f "$h/AREA2/KSLADDER.TXT" ] && [ -f "$h/AREAS/AREA3/KSLADDER.ANS" ] || fail "recalc --bulletins"
[ -z "$(find "$h" -name '*.$*')" ] || fail "temporary files left: $(find "$h" -name '*.$*')"

# ---- wrong usage: status 2, nothing changed ----------------------------------------------
before=$(snap "$h" --exact)
while IFS='|' read -r args message; do
  eval "try $args"
  [ "$status" = 2 ] || fail "kssys $args: status $status, not 2"
  grep -qF -- "$message" "$work/err" || fail "kssys $args: $(cat "$work/err")"
done <<'CASES'
standings --format pdf|--format: 'pdf' is not text, ansi, html, json or csv
standings --limit -1|--limit: '-1' is not a number of 0 or more
standings --min-games x|--min-games: 'x' is not a number of 0 or more
standings nowhere|no area 'nowhere'; the areas are: AREA1, AREA2, AREA3, AREA4, AREA5
standings --bulletins --format ansi|no --format, -o or --history with it
standings --bulletin-name L|--bulletin-name goes with --bulletins
standings --bulletins --bulletin-name TOOLONGNAME|is not a DOS file name of 1 to 8 characters
standings --history --format html|give it with -o DIR
standings --history -o x|--history goes with --format html
standings --crlf|--crlf goes with --format csv
standings AREA1 AREA2|unexpected argument 'AREA2'
recalc --bulletin-name L|--bulletin-name goes with --bulletins
history|missing the NAME of a player
history "NOBODY HERE"|no player 'NOBODY HERE'
history " "|the name is blank
history "A NAME OF MORE THAN TWENTY"|longer than the 20 characters
history "ŁUKASZ"|holds a character that the door's tables cannot hold
history "X" --json --csv|give one of --json, --csv and --svg
history "X" --crlf|--crlf goes with --csv
CASES
[ "$(snap "$h" --exact)" = "$before" ] || fail "wrong usage changed the home"

# ---- beside other runs: a full-screen session, a batch run, the door's write --------------
# hold FILE [ready]: another process holds a whole-file write lock on FILE
# (made when missing) until it is killed; its pid in $holder.
hold() {
  "$py" -c 'import fcntl, os, sys, time
f = open(sys.argv[1], "a+")
fcntl.lockf(f, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
time.sleep(600)' "$1" "$work/held" &
  holder=$!
  until [ -e "$work/held" ]; do sleep 0.05; done
  rm "$work/held"
}
unhold() {
  kill "$holder"
  wait "$holder" 2>/dev/null || true
  holder=
}
# The home lock (a full-screen session at work): read all the same.
hold "$h/KSSYS.LCK"
k standings >/dev/null || fail "standings beside a full-screen session: status $?"
unhold
# A batch run at work (its backup folder marked and held): status 75.
mkdir -p "$h/KSBACKUP/20261220-040000-pairings"
hold "$h/KSBACKUP/20261220-040000-pairings/RUNNING"
try standings
[ "$status" = 75 ] && grep -q "a run (pairings) is changing the tables; nothing done (--wait waits for it)" "$work/err" ||
  fail "standings while a run is at work: status $status: $(cat "$work/err")"
unhold
rm -r "$h/KSBACKUP/20261220-040000-pairings"
# The door writing the player table, longer than --wait: status 75.
hold "$h/PLAYER.DBF"
try history "$first" --wait=0.3
[ "$status" = 75 ] && grep -q "PLAYER.DBF: another program is writing the table" "$work/err" ||
  fail "history while the player table is written: status $status: $(cat "$work/err")"
unhold
# A run that did not end: refused until it is put back.
mkdir -p "$h/KSBACKUP/20261220-030000-recalc"
printf 'run recalc\nstarted 2026-12-20 03:00:00\npid 1\n' >"$h/KSBACKUP/20261220-030000-recalc/RUNNING"
try standings
[ "$status" = 1 ] && grep -q "a run (recalc, started 2026-12-20 03:00:00) did not end" "$work/err" ||
  fail "standings beside a run that did not end: status $status: $(cat "$work/err")"
# ---- the bash completion knows the commands ------------------------------------------------
comp() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kssys; echo "${COMPREPLY[*]}"' _ \
    "$(dirname "$0")/../../../dist/kssys.bash-completion" "$@"
}
[ "$(comp kssys st)" = "status standings" ] || fail "completion of st: $(comp kssys st)"
[ "$(comp kssys standings --format '')" = "text ansi html json csv" ] || fail "formats: $(comp kssys standings --format '')"
comp kssys history X --s | grep -qw -- --svg || fail "history options: $(comp kssys history X --s)"
echo "ladder e2e: ok"
