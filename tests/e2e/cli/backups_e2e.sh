#!/usr/bin/env bash
# Backups: a recalculation keeps its snapshot, kssys restore gives back
# every table byte for byte (and a second restore undoes the first), and
# --keep-backups N keeps the newest N.
#   backups_e2e.sh PATH-TO-kssys PATH-TO-kestrova-sample
prog=$1
sample=$2
source "$(dirname "$0")/common.sh"
cli_init
kssys() { env -i PATH=/usr/bin:/bin "$prog" "$@" </dev/null 2>>"$work/err"; }
# Every file's bytes, the backups and the lock file left out.
sums() { (cd "$1" && find . -path ./KSBACKUP -prune -o -type f ! -name KSSYS.LCK -print | sort | xargs sha1sum); }

home=$work/door
"$sample" "$home" --areas 3 --players 20 --games 40 --seed 5 >/dev/null
sums "$home" > "$work/before"
kssys recalc -C "$home" >/dev/null
sums "$home" > "$work/recalc"
cmp -s "$work/before" "$work/recalc" && fail "the recalculation changed nothing"
name=$(kssys backups -C "$home" | sed -n 's/^\([0-9-]*-recalc\)  recalc, started .*; kept$/\1/p')
[ -n "$name" ] || fail "no kept recalc backup: $(kssys backups -C "$home")"
kssys backups -C "$home" | grep -q '^    PLAYER.DBF  *[0-9]* bytes, 20 rows$' || fail "backups: $(kssys backups -C "$home")"

kssys restore "$name" -C "$home" > "$work/out"
diff "$work/before" <(sums "$home") >&2 || fail "restore did not give back the tables byte for byte"
undo=$(sed -n 's/.*(kssys restore \([^ ]*\) undoes this).*/\1/p' "$work/out")
[ -n "$undo" ] || fail "restore: $(cat "$work/out")"
kssys restore "$undo" -C "$home" >/dev/null
diff "$work/recalc" <(sums "$home") >&2 || fail "the second restore did not undo the first"
set +e
kssys restore NO-SUCH -C "$home" >/dev/null
status=$?
set -e
[ "$status" -eq 2 ] || fail "an unknown backup: status $status"

# The newest N kept: three more runs with --keep-backups 2.
for i in 1 2 3; do kssys --keep-backups 2 recalc -C "$home" >/dev/null; sleep 1; done
n=$(find "$home/KSBACKUP" -mindepth 1 -maxdepth 1 -type d | wc -l)
[ "$n" -eq 2 ] || fail "--keep-backups 2 left $n backups"
: > "$work/err"
kssys --keep-backups 0 recalc -C "$home" >/dev/null
[ ! -e "$home/KSBACKUP" ] || fail "--keep-backups 0 kept $(ls "$home/KSBACKUP")"
grep -q -- '--keep-backups 0: 2 older backups of runs removed' "$work/err" || fail "--keep-backups 0 said: $(cat "$work/err")"

# The status walk copies only the game tables that hold a game of the
# player it changes; a walk that has nothing to change makes no backup, so
# ten of them never push out the recalculation's.
st=$work/status
"$sample" "$st" --areas 4 --players 40 --games 6 --seed 11 >/dev/null
kssys recalc -C "$st" >/dev/null
for a in $(kssys list areas -C "$st" --csv --fields door_id | sed 1d | cut -d, -f3); do
  kssys list games "$a" -C "$st" --csv --fields white_name,black_name,status | sed 1d |
    awk -F, -v a="$a" '$5 !~ /^[DJC]/ {print $3 "|" a; print $4 "|" a}'
done | sort -u > "$work/plays"
name=$(cut -d'|' -f1 "$work/plays" | uniq -c | awk '$1 == 1 {sub(/^ *1 /, ""); print; exit}')
[ -n "$name" ] || fail "no player with games in one area only"
area=$(grep "^$name|" "$work/plays" | cut -d'|' -f2)
kssys status "$name" --delete -C "$st" | grep -q "^  $area  *[1-9]" || fail "status: nothing changed in $area"
manifest=$(ls "$st"/KSBACKUP/*-status/MANIFEST)
files=$(grep -c '^file' "$manifest")
[ "$files" -eq 2 ] || fail "the status walk copied $files files: $(cat "$manifest")"
grep -q "/$area\.DBF\$" "$manifest" || fail "the status walk copied another table: $(cat "$manifest")"
for i in $(seq 1 10); do
  kssys status "$name" --delete -C "$st" | grep -q "0 games changed" || fail "a second walk changed games"
done
n=$(find "$st/KSBACKUP" -mindepth 1 -maxdepth 1 -type d | wc -l)
[ "$n" -eq 2 ] || fail "ten walks that changed nothing left $n backups: $(ls "$st/KSBACKUP")"
ls -d "$st"/KSBACKUP/*-recalc >/dev/null || fail "the recalculation's backup was pushed out"
echo "backups e2e: passed"
