#!/usr/bin/env bash
# What the full-screen program shows when the door's files are hostile, in a
# real terminal on sample doors: a directory where the recalculation makes
# its scratch table, a pairing list too long for the area's game table (the
# program answers keys afterwards), kestro.cfg that is a directory (at start
# and on Save), and a recalculation killed in the middle (the next start puts
# its tables back). Each time: the message, and the tables as they were.
#   failsafe_e2e.sh PATH-TO-kssys PATH-TO-kestrova-sample PATH-TO-ks_door_standin
set -euo pipefail
prog=$1
sample=$2
door=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
e2e_init failsafe

# Every file of a home and its checksum; the snapshots and the program's
# lock file (the lock of the command it runs) are not the door's.
sums() { (cd "$1" && find . -path ./KSBACKUP -prune -o -type f ! -iname KSSYS.LCK -print | sort | xargs md5sum); }
runs=0
start() {  # a tmux server of its own for each start of the program
  tmux -L "$sock" kill-server >/dev/null 2>&1 || true
  runs=$((runs + 1))
  sock="ks-failsafe-$$-$runs"
  e2e_start "$1" "'$prog'"
}

home=$work/home
"$sample" "$home" --areas 3 --players 16 --games 40 --seed 7 >/dev/null

# 1. TEMPDATA.DBF is a directory: the recalculation does not start.
mkdir "$home/TEMPDATA.DBF"
before=$(sums "$home")
start "$home"
wait_for "Kestrova! 2.30"
keys Enter
gone "Kestrova! 2.30"
keys M-c
wait_for "Are you sure you want to Re-Calculate Ratings"
keys y
wait_for "TEMPDATA.DBF is a directory"
wait_for "The recalculation was not started; nothing"
keys Enter
gone "was not started"
[ "$(sums "$home")" = "$before" ] || fail "a table changed"
rmdir "$home/TEMPDATA.DBF"

# 2. A pairing list of 100,000 names: refused before anything is written,
# and the program goes on answering keys.
area=$(ls "$home" | grep -i '^area1$')
seq 1 100000 | sed 's/^/NAME /; y/0123456789/ABCDEFGHIJ/' > "$home/$area/PAIR.TXT"
before=$(sums "$home")
keys M-t
wait_for "Are you sure you want to Create Pairings"
keys y
wait_for "AREA1"
keys Enter
wait_for "PAIR.TXT holds 100,000 names"
wait_for "Nothing was written"
keys Enter
gone "PAIR.TXT holds"
[ "$(sums "$home")" = "$before" ] || fail "the pairings wrote something"
ls -d "$home"/KSBACKUP/*-pairings >/dev/null 2>&1 && fail "a refused pairing run kept a backup"
keys M-u
wait_for "Enter Your BBS Name"
keys Escape
gone "Enter Your BBS Name"
keys M-x
wait_exit 0

# 3. kestro.cfg is a directory: said at start-up, and on Save.
rm -f "$home"/[kK][eE][sS][tT][rR][oO].[cC][fF][gG]
mkdir "$home/KESTRO.CFG"
start "$home"
wait_for "Kestrova! 2.30"
keys Enter
wait_for "kestro.cfg cannot be read (it is a directory)"
keys Enter
gone "cannot be read"
keys M-e
wait_for "BBS Name"
keys "Night Owl" M-s
wait_for "Are you sure you want to Save"
keys y
wait_for "kestro.cfg cannot be written"
wait_for "was not saved"
keys Enter
gone "was not saved"
line 6 | grep -q "Night Owl" && fail "the dialog shows a name that was not saved"
keys Escape
gone "BBS Name"
keys M-x
wait_exit 0
[ -d "$home/KESTRO.CFG" ] || fail "kestro.cfg was replaced"

# 4. A recalculation killed in the middle, then the door adds a player: the
# next start puts the tables back, the door's player carried into them.
big=$work/big
"$sample" "$big" --areas 20 --players 2000 --games 5000 --completed 80 --seed 3 >/dev/null
before=$(sums "$big" | grep -v ' \./PLAYER\.')
players() { env -i PATH=/usr/bin:/bin "$prog" list players -C "$big" --csv --fields name </dev/null | sed 1d | cut -d, -f3; }
players > "$work/players.before"
start "$big"
wait_for "Kestrova! 2.30"
keys Enter
gone "Kestrova! 2.30"
keys M-c
wait_for "Are you sure you want to Re-Calculate Ratings"
pid=$(pgrep -P "$(tmux -L "$sock" display -p -t kst '#{pane_pid}')" -x kssys)
keys y
for i in $(seq 1 $((e2e_tries * 10))); do
  ls "$big"/KSBACKUP/*/MANIFEST >/dev/null 2>&1 && break
  sleep 0.01
done
kill -9 "$pid"
wait_exit 137
ls "$big"/KSBACKUP/*/RUNNING >/dev/null 2>&1 || fail "the run ended before it was killed"
"$door" append "$big/PLAYER.DBF" 1 DOOR >/dev/null || fail "the door could not add its player"
start "$big"
wait_for "Kestrova! 2.30"
[ "$(sums "$big" | grep -v ' \./PLAYER\.')" = "$before" ] || fail "the tables were not put back"
ls "$big"/KSBACKUP/*/RUNNING >/dev/null 2>&1 && fail "a snapshot is still marked running"
keys Enter
wait_for "A recalculation that started"
wait_for "did not end"
wait_for "interrupted-recalc"
wait_for "was carried into it"
keys Enter
gone "did not end"
keys M-x
wait_exit 0
(cat "$work/players.before"; echo "DOOR 1") | diff - <(players) >&2 || fail "the players are not those from before and the door's"
env -i PATH=/usr/bin:/bin "$prog" check -C "$big" </dev/null >"$work/check" 2>&1 || fail "check after the put-back: $(cat "$work/check")"
# 5. A link at KSSYS.LCK: the command is refused with the link named, and
# the file it leads to is left as it was.
printf 'not a lock file\n' > "$work/victim"
want=$(md5sum < "$work/victim")
rm -f "$big/KSSYS.LCK"
ln -s "$work/victim" "$big/KSSYS.LCK"
before=$(sums "$big")
start "$big"
wait_for "Kestrova! 2.30"
keys Enter
gone "Kestrova! 2.30"
keys M-c
wait_for "Are you sure you want to Re-Calculate Ratings"
keys y
wait_for "symbolic link: it must be a regular file of this home"
wait_for "Nothing was done"
keys Enter
gone "symbolic link: it must be"
keys M-x
wait_exit 0
[ "$(md5sum < "$work/victim")" = "$want" ] || fail "the link's target was written"
[ "$(sums "$big")" = "$before" ] || fail "a table changed"
# 6. SIGTERM while the program shows its screen: the terminal's modes are
# given back as they were (stty -a in the pane before and after).
rm -f "$big/KSSYS.LCK"
tmux -L "$sock" kill-server >/dev/null 2>&1 || true
runs=$((runs + 1))
sock="ks-failsafe-$$-$runs"
e2e_start "$big" "stty -a > '$work/stty.before'; '$prog'; r=\$?; stty -a > '$work/stty.after'; (exit \$r)"
wait_for "Kestrova! 2.30"
keys Enter
gone "Kestrova! 2.30"
pid=$(pgrep -P "$(tmux -L "$sock" display -p -t kst '#{pane_pid}')" -x kssys)
kill -TERM "$pid"
wait_exit 143
diff "$work/stty.before" "$work/stty.after" >&2 || fail "the terminal's modes were not given back"
[ "$(cursor_shown)" = 1 ] || fail "the cursor is still hidden"
echo "failsafe e2e: passed"
