#!/usr/bin/env bash
# The home directory's lock: a command line run refuses (naming the holder)
# or waits; a lock left by a holder that died never blocks; two
# recalculations started together run one after the other and leave the
# tables a single run gives; the full-screen program refuses a change while
# another run holds the lock, and holds it itself only while a change works
# (a browser left open holds nothing: a recalculation runs beside it).
#   lock_e2e.sh PATH-TO-kssys PATH-TO-kestrova-sample
set -euo pipefail
prog=$1
sample=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
e2e_init lock
source "$here/common.sh"
"$py" -c "import dbfread" 2>/dev/null || { echo "python3-dbfread is not installed: skipped"; exit 77; }

h=$work/home
"$sample" "$h" --areas 6 --players 300 --games 4000 --seed 5 >/dev/null
lockfile=$h/KSSYS.LCK
run() { env -i PATH=/usr/bin:/bin "$prog" "$@" </dev/null >"$work/out" 2>"$work/err"; }
# hold SECONDS: another run holds the lock for that long, its file naming
# it as kssys does; $holder is its process.
hold() {
  printf '4242\nkssys recalc -C /srv/door\n2024-01-01 03:00:00\n' > "$lockfile"
  "$py" -c 'import fcntl, sys, time
f = open(sys.argv[1], "r+b")
fcntl.lockf(f, fcntl.LOCK_EX)
time.sleep(float(sys.argv[2]))' "$lockfile" "$1" </dev/null >/dev/null 2>&1 &
  holder=$!
  for i in $(seq 1 "$e2e_tries"); do lock_free "$lockfile" || return 0; sleep 0.05; done
  fail "the holder did not take the lock"
}
holder_text='the tables are in use by kssys recalc -C /srv/door (process 4242, since 2024-01-01 03:00:00)'

# ---- refused, then waited for ----
hold 30
snap "$h" > "$work/before"
set +e; run recalc -C "$h"; status=$?; set -e
[ "$status" -eq 75 ] || fail "recalc while held: status $status"
grep -qF "kssys recalc: $holder_text; nothing done" "$work/err" || fail "refusal: $(cat "$work/err")"
set +e; run reindex -C "$h" --wait=0.3; status=$?; set -e
[ "$status" -eq 75 ] || fail "reindex while held, --wait=0.3: status $status"
grep -qF "kssys reindex: $holder_text; waiting" "$work/err" || fail "waiting: $(cat "$work/err")"
grep -qF "waited long enough, nothing done" "$work/err" || fail "waited: $(cat "$work/err")"
diff "$work/before" <(snap "$h") >&2 || fail "a refused run changed the home"
kill "$holder"
wait "$holder" 2>/dev/null || true

# ---- a holder that died never blocks ----
hold 60
kill -9 "$holder"
wait "$holder" 2>/dev/null || true
run list areas -C "$h" || fail "after the holder died: status $? $(cat "$work/err")"

# ---- two recalculations started together ----
"$py" "$here/../../support/recalc_model.py" "$h" expect > "$work/expect.txt"
hold 1
: > "$work/log"
env -i PATH=/usr/bin:/bin "$prog" recalc -C "$h" --wait --no-timestamps >"$work/out1" 2>>"$work/log" </dev/null &
one=$!
env -i PATH=/usr/bin:/bin "$prog" recalc -C "$h" --wait --no-timestamps >"$work/out2" 2>>"$work/log" </dev/null &
two=$!
wait "$one" || fail "first recalculation: status $?"
wait "$two" || fail "second recalculation: status $?"
wait "$holder" 2>/dev/null || true
[ "$(grep -c '; waiting$' "$work/log")" -eq 2 ] || fail "both should have waited: $(cat "$work/log")"
steps=$(grep -v '; waiting$' "$work/log" | sed 's/ done in .*/ done/' | tr '\n' '|')
one_run="kssys recalc: Resetting original Ratings|kssys recalc: Resetting original Ratings: done|kssys recalc: Recalculating Area Stats|kssys recalc: Recalculating Area Stats: done|kssys recalc: Calculating All Ratings|kssys recalc: Calculating All Ratings: done|"
[ "$steps" = "$one_run$one_run" ] || fail "the runs interleaved: $(cat "$work/log")"
"$py" "$here/../../support/recalc_model.py" "$h" actual > "$work/actual.txt"
diff "$work/expect.txt" "$work/actual.txt" >&2 || fail "the tables differ from one run's"

# ---- the full-screen program ----
e2e_start "$h" "'$prog'"
wait_for "Kestrova! 2.30"
keys Enter
gone "Kestrova! 2.30"
hold 30
keys M-c
wait_for "Are you sure you want to Re-Calculate Ratings"
snap "$h" > "$work/before"
keys M-y
wait_for "The tables are in use by"
wait_for "kssys recalc -C /srv/door (process 4242, since 2024-01-01"
keys Enter
gone "The tables are in use by"
diff "$work/before" <(snap "$h") >&2 || fail "the recalculation ran while the lock was held"
kill "$holder"
wait "$holder" 2>/dev/null || true
# The menus work on; the command runs now that the lock is free.
keys M-c
wait_for "Are you sure you want to Re-Calculate Ratings"
keys Escape
gone "Are you sure"
# While Browse Player is open, the full-screen program holds no lock: a
# recalculation runs, and the browser shows the rows as they are when it
# next reads them.
first=$("$py" -c "import dbfread,sys; print(list(dbfread.DBF(sys.argv[1], raw=True))[0]['NAME'].decode().rstrip())" "$h/PLAYER.DBF")
keys M-p
wait_for "Browse Player"
keys Down Down Enter
wait_for "$first"
lock_free "$lockfile" || fail "the browser holds the lock"
run recalc -C "$h" || fail "recalc while the full-screen program browses: status $? $(cat "$work/err")"
rating=$("$py" -c "import dbfread,sys; print(list(dbfread.DBF(sys.argv[1], raw=True))[0]['RATING'].decode().rstrip())" "$h/PLAYER.DBF")
keys End Home
wait_for "$first"
pane | grep -F "$first" | grep -qF " $rating" || fail "the browser does not show the new rating $rating: $(pane)"
# What only reads runs all the same.
for c in "list players" "backups" "check"; do
  run $c -C "$h" || fail "$c while the full-screen program browses: status $? $(cat "$work/err")"
done
keys Escape
gone "$first"
run list areas -C "$h" || fail "after the browser: status $? $(cat "$work/err")"
keys M-x
wait_exit 0

# ---- a link at the lock file: refused, named, never followed ----
victim=$work/victim
printf 'not a lock file\n' > "$victim"
want=$(sha1sum < "$victim")
rm -f "$lockfile"
ln -s "$victim" "$lockfile"
snap "$h" > "$work/before"
set +e; run recalc -C "$h"; status=$?; set -e
[ "$status" -eq 1 ] || fail "recalc with a link at KSSYS.LCK: status $status"
grep -qF "the lock file $lockfile is a symbolic link" "$work/err" || fail "link: $(cat "$work/err")"
[ "$(sha1sum < "$victim")" = "$want" ] || fail "the link's target was written"
diff "$work/before" <(snap "$h") >&2 || fail "a refused run changed the home"
rm "$lockfile"
ln -s "$work/nothing" "$lockfile"
set +e; run recalc -C "$h"; status=$?; set -e
[ "$status" -eq 1 ] || fail "recalc with a dangling link at KSSYS.LCK: status $status"
[ ! -e "$work/nothing" ] || fail "a dangling link at KSSYS.LCK made the file it names"
rm "$lockfile"
echo "lock e2e: passed"
