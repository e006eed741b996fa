#!/usr/bin/env bash
# The two batch commands in a real terminal on a sample door:
# "Calculate Ratings/Stats" (cancelled, then run, its tables checked against
# an independent model) and "Tournament Pairings" (a list, then an area
# without one).
#   maint_e2e.sh PATH-TO-kssys PATH-TO-kestrova-sample
set -euo pipefail
prog=$1
sample=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
e2e_init maint
home=$work/home
py=/usr/bin/python3
"$py" -c "import dbfread" 2>/dev/null || { echo "python3-dbfread is not installed: skipped"; exit 77; }

"$sample" "$home" --areas 3 --players ${E2E_PLAYERS:-16} --games ${E2E_GAMES:-40} --seed ${E2E_SEED:-7} >/dev/null
"$py" "$here/../../support/recalc_model.py" "$home" expect > "$work/expect.txt"
sum_before=$(md5sum "$home/PLAYER.DBF")

e2e_start "$home" "'$prog'"
wait_for "Kestrova! 2.30"
keys Enter
gone "Kestrova! 2.30"

# Calculate Ratings/Stats, answered with Cancel: nothing runs.
keys M-c
wait_for "Are you sure you want to Re-Calculate Ratings"
keys Escape
gone "Are you sure"
[ "$(md5sum "$home/PLAYER.DBF")" = "$sum_before" ] || fail "a cancelled run changed the players"

# Calculate Ratings/Stats, answered with Yes.
keys M-c
wait_for "Are you sure you want to Re-Calculate Ratings"
keys y
gone "Are you sure"
# The run has ended once it has changed the players and given back the
# home directory's lock (tempdata alone is also absent before it starts).
for i in $(seq 1 300); do
  if [ "$(md5sum "$home/PLAYER.DBF")" != "$sum_before" ] && lock_free "$home/KSSYS.LCK"; then
    break
  fi
  sleep 0.1
done
ls "$home" | grep -qi '^tempdata\.' && fail "tempdata left behind"
gone "Calculating All Ratings"
"$py" "$here/../../support/recalc_model.py" "$home" actual > "$work/actual.txt"
diff "$work/expect.txt" "$work/actual.txt" >&2 || fail "the tables differ from the model"
pane | grep -q "Resetting\|Recalculating\|Calculating" && fail "a progress message stayed"

# Tournament Pairings on the first area, from a list of three names.
area=$(ls "$home" | grep -i '^area1$')
games_before=$("$py" -c "import dbfread,sys; print(len(dbfread.DBF(sys.argv[1])))" "$home/$area/AREA1.DBF")
printf 'ann\nbob\ncid\n' > "$home/$area/PAIR.TXT"
keys M-t
wait_for "Are you sure you want to Create Pairings"
keys y
wait_for "AREA1"
keys Enter
gone "AREA1"
# The pairing run has written its games once the table counts them (its
# rows go before the count), and has ended once the command has given back
# the home directory's lock, which it holds while the run works.
count() { "$py" -c "import dbfread,sys; print(len(dbfread.DBF(sys.argv[1])))" "$home/$area/AREA1.DBF"; }
for i in $(seq 1 "$e2e_tries"); do [ "$(count)" -ge $((games_before + 6)) ] && break; sleep 0.1; done
for i in $(seq 1 "$e2e_tries"); do lock_free "$home/KSSYS.LCK" && break; sleep 0.1; done
gone "The pairings are being prepared"
games_after=$(count)
[ "$games_after" -eq $((games_before + 6)) ] || fail "pairings: $games_before games, then $games_after"
last=$("$py" - "$home/$area/AREA1.DBF" <<'PY'
import sys, dbfread
rows = list(dbfread.DBF(sys.argv[1], raw=True))[-6:]
print(";".join("%s:%s:%s:%s" % (r["GAME_NUMBR"].decode().strip(), r["WHITE_NAME"].decode().strip(),
                               r["BLACK_NAME"].decode().strip(), r["STATUS"].decode()) for r in rows))
PY
)
n=$games_before
want="$((n+1)):ANN:BOB:A;$((n+2)):BOB:ANN:A;$((n+3)):ANN:CID:A;$((n+4)):CID:ANN:A;$((n+5)):BOB:CID:A;$((n+6)):CID:BOB:A"
[ "$last" = "$want" ] || fail "pairings: $last"

# Tournament Pairings on the third area, which has no list: the message
# stays until a key.
area3=$(ls "$home" | grep -i '^areas$')
rm -f "$home/$area3"/*/[pP][aA][iI][rR].[tT][xX][tT]
keys M-t
wait_for "Are you sure you want to Create Pairings"
keys y
wait_for "AREA3"
keys Down Down Enter
wait_for "The PAIR.TXT file does not exist"
sleep 0.3
pane | grep -qF "The PAIR.TXT file does not exist" || fail "the message went away without a key"
keys Space
gone "The PAIR.TXT file does not exist"

keys M-x
wait_exit 0
echo "maint e2e: passed"
