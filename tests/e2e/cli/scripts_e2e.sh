#!/usr/bin/env bash
# The command line as timed events and scripts use it, from a bare
# environment: exit statuses that tell the truth (notes are no failures,
# busy is 75), reads that change nothing, wrong homes and missing areas
# refused, output that cannot be written, pipes that close, pairings that
# would double a round robin, timestamps, text from files escaped. Each
# group is a table of command lines with the status, a line of standard
# error or output, and whether the home must stay as it was (checksums).
#   scripts_e2e.sh PATH-TO-kssys PATH-TO-kestrova-sample
prog=$1
sample=$2
source "$(dirname "$0")/common.sh"
cli_init
holder=
on_exit 'kill $holder 2>/dev/null'
"$py" -c "import dbfread" 2>/dev/null || { echo "python3-dbfread is not installed: skipped"; exit 77; }

h=$work/door
"$sample" "$h" --areas 4 --players 12 --games 40 --seed 5 >/dev/null
sums() { (cd "$1" && find . -path ./KSBACKUP -prune -o -type f ! -name KSSYS.LCK -print0 | sort -z | xargs -0 -r sha1sum); }
backups() { ls "$h/KSBACKUP" 2>/dev/null | wc -l; }
# ks STATUS HOME-UNCHANGED(same|-) ARGS...: a run from a bare environment.
ks() {
  local want=$1 same=$2
  shift 2
  local before
  before=$(sums "$h")
  set +e
  env -i PATH=/usr/bin:/bin "$prog" "$@" </dev/null >"$work/out" 2>"$work/err"
  local status=$?
  set -e
  [ "$status" -eq "$want" ] || fail "kssys $*: status $status, not $want: $(cat "$work/err")"
  if [ "$same" = same ]; then [ "$(sums "$h")" = "$before" ] || fail "kssys $*: the home changed"; fi
}
said() { grep -qF -- "$1" "$work/err" || fail "not said: '$1': $(cat "$work/err")"; }
printed() { grep -qF -- "$1" "$work/out" || fail "not printed: '$1': $(cat "$work/out")"; }
notsaid() { grep -qF -- "$1" "$work/err" && fail "said: '$1': $(cat "$work/err")" || true; }
# table FILE: lines "STATUS|same or -|ARGS|a text of stderr", run in turn.
table() {
  while IFS='|' read -r status same args text; do
    [ -z "$status" ] && continue
    eval "ks $status $same $args"
    [ -z "$text" ] || said "$text"
  done
}
# A row appended to a data file the way the door appends one, its index
# not told: the index no longer matches the rows.
door_append() {
  "$py" - "$1" <<'PY'
import struct, sys
p = sys.argv[1]
with open(p, "r+b") as f:
    h = f.read(32)
    count, headlen, reclen = struct.unpack("<IHH", h[4:12])
    f.seek(headlen + count * reclen)
    f.write(b" " + b"DOOR ROW".ljust(reclen - 1) + b"\x1a")
    f.seek(4)
    f.write(struct.pack("<I", count + 1))
PY
}
# hold FILE SECONDS: another program holds FILE locked for writing (an
# open-file-description lock over the whole file, as a dBASE library's
# multi-user mode takes it, and a flock as well), until killed.
hold() {
  "$py" -c 'import fcntl, os, struct, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.flock(fd, fcntl.LOCK_EX)
fcntl.fcntl(fd, 38, struct.pack("hhqqi", fcntl.F_WRLCK, 0, 0, 0, 0))  # F_OFD_SETLKW
print("held", flush=True)
time.sleep(float(sys.argv[2]))' "$1" "$2" >"$work/held" 2>&1 &
  holder=$!
  for i in $(seq 1 1200); do grep -q held "$work/held" && return 0; sleep 0.05; done
  fail "the holder did not take the lock: $(cat "$work/held")"
}
unhold() { kill "$holder"; wait "$holder" 2>/dev/null || true; holder=; }

# ---- 1 and 2: notes are no failures; reads change nothing ----
door_append "$h/PLAYER.DBF"
ks 0 same list players -C "$h"
said "PLAYER.MDX: the index does not match the rows; the rows were listed without it"
printed "DOOR ROW"
[ -z "$(ls "$h" | grep -i '\.bad')" ] || fail "list kept an index aside"
ks 1 same check -C "$h" --no-timestamps
printed "PLAYER.MDX: error:"
ks 0 - recalc -C "$h"
said "PLAYER.MDX: index lacked the keys of 1 row added since: rebuilt"
notsaid "partly rewritten"
notsaid "failed"
# A run that was killed (its snapshot still marked, nobody holding it) is
# put back at the next run, which then does its work: a note, status 0.
last=$(ls "$h/KSBACKUP" | tail -n1)
touch "$h/KSBACKUP/$last/RUNNING"
ks 0 - recalc -C "$h"
said "did not end (the program was killed or crashed)"
printed "Players:"
ls "$h"/KSBACKUP/*/RUNNING >/dev/null 2>&1 && fail "a snapshot is still marked running"

# ---- 3: busy is 75; reads run while another run holds the tables ----
hold "$h/KSSYS.LCK" 60
table <<EOF
75|same|recalc -C "$h"|nothing done (--wait waits for it)
75|same|status NOBODY --suspend -C "$h"|the tables are in use by
75|same|reindex --wait=0.2 -C "$h"|waited long enough, nothing done
75|same|check --repair -C "$h"|the tables are in use by
0|same|list players -C "$h"|
0|same|list games AREA1 --json -C "$h"|
0|same|backups -C "$h"|
0|same|check -C "$h"|
EOF
unhold
hold "$h/PLAYER.DBF" 60
ks 75 same list players --wait=0.2 -C "$h"
said "another program is writing PLAYER.DBF; nothing listed, try again"
unhold

# ---- 4 and item 7 of the safety net: output that cannot be written ----
for args in "list players --csv" "list players --json" "list areas" "--help" "help list" "backups" "check" "recalc"; do
  set +e
  eval "env -i PATH=/usr/bin:/bin '$prog' $args -C '$h' >/dev/full 2>'$work/err'"
  status=$?
  set -e
  [ "$status" -eq 1 ] || fail "$args >/dev/full: status $status"
  said "standard output: No space left on device"
done
ks 0 same check -C "$h"  # the recalculation above is whole
# A reader that goes away: the run goes on to its end, then fails (no 141).
set +e
env -i PATH=/usr/bin:/bin "$prog" recalc -C "$h" 2>&1 | head -n1 >/dev/null
status=${PIPESTATUS[0]}
set -e
[ "$status" -ne 141 ] || fail "recalc | head: killed by SIGPIPE"
ls "$h"/KSBACKUP/*/RUNNING >/dev/null 2>&1 && fail "recalc | head left its snapshot marked"
ks 0 same check -C "$h"
# A listing far larger than a pipe holds: its writes after the reader has
# gone fail.
"$sample" "$work/big" --areas 1 --players 40 --games 3000 --seed 2 >/dev/null
set +e
env -i PATH=/usr/bin:/bin "$prog" list games AREA1 --csv -C "$work/big" 2>"$work/err" | head -c 1 >/dev/null
status=${PIPESTATUS[0]}
set -e
[ "$status" -eq 1 ] || fail "list | head -c 1: status $status"
said "standard output: Broken pipe"

# ---- 5 and 6: wrong homes and missing areas, refused before anything changes ----
mkdir "$work/empty"
mv "$h/AREA1" "$h/AREA1-moved"
table <<EOF
2|same|list players -C "$work/empty"|is not a Kestrova home directory (it holds neither KSDOOR.DBF nor PLAYER.DBF)
2|same|recalc -C "$work/empty"|nothing done (--create-missing makes a new door there)
2|same|check -C "$work/empty"|is not a Kestrova home directory
2|same|backups -C "$work/empty"|is not a Kestrova home directory
1|same|recalc -C "$h"|area AREA1: its directory AREA1 is not there
1|same|status NOBODY --suspend -C "$h"|area AREA1: its directory AREA1 is not there
1|same|pairings AREA1 -C "$h"|area AREA1: its directory AREA1 is not there
EOF
[ -z "$(ls -A "$work/empty")" ] || fail "a refused run made files: $(ls -A "$work/empty")"
[ ! -e "$h/AREA1" ] || fail "a refused run made AREA1"
mkdir "$h/AREA1"  # a mount point with nothing mounted
ks 1 same recalc -C "$h"
said "area AREA1: its directory AREA1 holds none of the area's tables"
rmdir "$h/AREA1"
# Made anew on request, as the menus make it, and said.
ks 0 - recalc --create-missing -C "$h"
said "The recalculation made the directory of area AREA1 (AREA1), which was not there, with empty tables"
rm -rf "$h/AREA1"
mv "$h/AREA1-moved" "$h/AREA1"
ks 0 - recalc -C "$h"
ks 0 - recalc --create-missing -C "$work/empty"
for f in KSDOOR.DBF PLAYER.DBF RBASE.DBF; do [ -f "$work/empty/$f" ] || fail "--create-missing made no $f"; done

# ---- 10: pairings that would double a round robin; status of nobody ----
printf 'ann lee\nbo ng\nann lee\n' > "$work/pair"
cp "$work/pair" "$h/AREA2/PAIR.TXT"
ks 0 same pairings AREA2 --dry-run -C "$h"
printed "(a dry run: nothing written): 6 games would be added"
said "PAIR.TXT: ANN LEE is listed 2 times: it is paired against itself"
said "PAIR.TXT: BO NG is no player of the player table"
ks 0 - pairings AREA2 -C "$h"
printed "Pairings in AREA2: 6 games added"
ks 1 same pairings AREA2 -C "$h"
said "area AREA2 already holds 6 games between these players: the whole double round robin of these 2 names; nothing done (--again adds it once more)"
ks 0 - pairings AREA2 --again -C "$h"
said "the whole round robin; it is added again (--again)"
n=$(backups)
ks 1 same status "NOBODY AT ALL" --suspend -C "$h"
said "no area has a game of NOBODY AT ALL; nothing done"
[ "$(backups)" -eq "$n" ] || fail "status of nobody kept a backup"

# ---- 11: the home from KESTROVA_HOME; timestamps ----
set +e
env -i PATH=/usr/bin:/bin KESTROVA_HOME="$h" "$prog" list areas >"$work/out" 2>"$work/err"
status=$?
set -e
[ "$status" -eq 0 ] && grep -q AREA4 "$work/out" || fail "KESTROVA_HOME: status $status $(cat "$work/err")"
ks 0 - reindex -C "$h" --no-timestamps
grep -qx "kssys reindex: Rebuilding the indexes" "$work/err" || fail "--no-timestamps: $(cat "$work/err")"
ks 0 - reindex -C "$h"
grep -qE "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[+-][0-9]{2}:[0-9]{2} kssys reindex: Rebuilding the indexes$" "$work/err" ||
  fail "timestamps: $(cat "$work/err")"

# ---- 12 and item 12 of the safety net: text from files escaped ----
last=$(ls "$h/KSBACKUP" | tail -n1)
"$py" - "$h/KSBACKUP/$last/MANIFEST" <<'PY'
import sys
p = sys.argv[1]
t = open(p, "rb").read().replace(b"\nstarted\t", b"\nstarted\t\x1b]0;owned\x07", 1)
open(p, "wb").write(t)
PY
ks 0 same backups -C "$h"
grep -q $'\x1b' "$work/out" && fail "backups wrote an ESC to the terminal"
printed 'started \x1B]0;owned\x07'
# ---- the bash completion: commands, options, the door table's area ids ----
completion=$here/../../../dist/kssys.bash-completion
comp() {
  PATH="$(dirname "$prog"):$PATH" bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kssys
    echo "${COMPREPLY[*]}"' _ "$completion" "$@"
}
[ "$(comp kssys re)" = "recalc reindex restore" ] || fail "completion of re: $(comp kssys re)"
[ "$(comp kssys -C "$h" pairings '')" = "AREA1 AREA2 AREA3 AREA4" ] || fail "area ids: $(comp kssys -C "$h" pairings '')"
[ "$(KESTROVA_HOME=$h comp kssys list games A)" = "AREA1 AREA2 AREA3 AREA4" ] || fail "area ids from KESTROVA_HOME"
comp kssys list players --s | grep -qw -- --sort || fail "list options: $(comp kssys list players --s)"
echo "scripts e2e: passed"
