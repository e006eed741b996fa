#!/usr/bin/env bash
# kssys check on damaged homes: a table of damages, each made on a fresh
# copy of one sample home, with the finding the check must print and its
# status; then --repair, a second check, and every row compared (with the
# independent reader dbfcheck.py) with the rows the home must hold: those
# of the sample (same), those right after the damage (damaged: the damage
# itself changed rows), or the first rows of a cut table (prefix:TABLE).
# Sample homes of several sizes check clean.
#   check_e2e.sh PATH-TO-kssys PATH-TO-kestrova-sample
prog=$1
sample=$2
source "$(dirname "$0")/common.sh"
cli_init
dbfcheck=$here/../../support/dbfcheck.py
dmg="$py $here/damage.py"

# Every sample home says clean.
while read -r args; do
  rm -rf "$work/s"
  # shellcheck disable=SC2086
  "$sample" "$work/s" $args >/dev/null
  out=$(kssys check -C "$work/s" 2>/dev/null) || fail "sample $args: $out"
  grep -q ': clean\.$' <<<"$out" || fail "sample $args: $out"
done <<EOF
--areas 1 --players 2 --games 0
--areas 4 --players 40 --games 60 --seed 2
--areas 12 --players 300 --games 200 --completed 90 --move-files 100 --seed 3
EOF

"$sample" "$work/sample" --areas 3 --players 12 --games 30 --seed 4 >/dev/null
"$sample" "$work/other" --areas 1 --players 9 --games 5 --seed 9 >/dev/null
"$py" "$dbfcheck" rows "$work/sample" > "$work/pristine"

# name | damage (run in the home) | a line the check prints | status | status after --repair | rows
while IFS='|' read -r name damage expect before after rows; do
  home=$work/case
  rm -rf "$home"
  cp -a "$work/sample" "$home"
  (cd "$home" && eval "$damage")
  "$py" "$dbfcheck" rows "$home" > "$work/damaged"
  set +e
  kssys check -C "$home" >"$work/out" 2>"$work/err"
  status=$?
  set -e
  [ "$status" -eq "$before" ] || fail "$name: check status $status, not $before: $(cat "$work/out" "$work/err")"
  grep -qF -- "$expect" "$work/out" || fail "$name: no '$expect' in: $(cat "$work/out")"

  # The door may hold the tables open: a table or index the repair changes
  # is changed in its own file, never replaced (the same inode after).
  inodes() { (cd "$home" && find . -path ./KSBACKUP -prune -o -type f \( -iname '*.dbf' -o -iname '*.mdx' \) -printf '%p %i\n' | sort); }
  inodes > "$work/inodes"
  set +e
  kssys check --repair -C "$home" >"$work/out" 2>"$work/err"
  status=$?
  set -e
  [ "$status" -eq "$after" ] || fail "$name: repair status $status, not $after: $(cat "$work/out" "$work/err")"
  join "$work/inodes" <(inodes) | awk '$2 != $3 { print; bad = 1 } END { exit bad }' >&2 ||
    fail "$name: the repair put new files in the place of the door's"
  set +e
  kssys check -C "$home" >"$work/again" 2>&1
  status=$?
  set -e
  [ "$status" -eq "$after" ] || fail "$name: check after the repair: status $status: $(cat "$work/again")"
  if [ "$after" -eq 0 ]; then
    grep -qE ': (clean|no errors.*)\.$' "$work/again" || fail "$name: after the repair: $(cat "$work/again")"
    "$py" "$dbfcheck" check "$home" >"$work/idx" || fail "$name: an index after the repair: $(tail -1 "$work/idx")"
  fi
  "$py" "$dbfcheck" rows "$home" > "$work/now"
  case $rows in
    same) diff "$work/pristine" "$work/now" >&2 || fail "$name: rows differ from the sample's" ;;
    damaged) diff "$work/damaged" "$work/now" >&2 || fail "$name: rows differ from those after the damage" ;;
    prefix:*) $dmg prefix "$work/pristine" "$work/now" "${rows#prefix:}" || fail "$name: rows lost" ;;
  esac
  # What the repair changed is in a backup, which restore puts back.
  if grep -q '^Backup of the files repaired' "$work/out"; then
    b=$(sed -n 's/^Backup of the files repaired: KSBACKUP\///p' "$work/out")
    kssys backups -C "$home" | grep -q "^$b  repair" || fail "$name: backup $b not listed"
  fi
done <<EOF
truncated data file|$dmg cut PLAYER.DBF 5 20|PLAYER.DBF: error: its header counts 12 rows, but the file holds 5 whole rows and 20 bytes of a torn row|1|0|prefix:PLAYER.DBF
torn last row|$dmg tear AREA1/AREA1.DBF 70|AREA1/AREA1.DBF: error: 70 bytes of a torn row after the last row|1|0|same
count above the rows|$dmg count RBASE.DBF 3|RBASE.DBF: error: its header counts 14 rows, but the file holds 11 whole rows [--repair sets the count to 11]|1|0|same
count below the rows|$dmg count AREA2/PSTATS.DBF -2|AREA2/PSTATS.DBF: error: 2 whole rows lie past its header count of 10|1|0|same
stale index|cp ../other/PLAYER.MDX PLAYER.MDX|PLAYER.MDX: error: the index is stale: 9 keys for 12 rows|1|0|same
keys that do not match|$dmg set PLAYER.DBF 3 name ZED|PLAYER.MDX: error: the index keys do not match the rows|1|0|damaged
index missing|rm AREA2/PBASE.MDX|AREA2/PBASE.MDX: error: no index (PBASE.MDX is missing) [--repair builds it from the rows]|1|0|same
index of another table|cp AREA1/PBASE.MDX AREA1/PSTATS.MDX|AREA1/PSTATS.MDX: error: the index of another table (its header names PBASE)|1|0|same
index damaged|$dmg poke AREA1/AREA1.MDX 2060 ffff|AREA1/AREA1.MDX: error: the index cannot be used|1|0|same
missing area directory|rm -rf AREA2|KSDOOR.DBF: error: area AREA2: its directory AREA2 is missing|1|1|damaged
shared area directory|$dmg set KSDOOR.DBF 3 door_path AREA1|KSDOOR.DBF: warning: areas AREA1 and AREA3 share the directory AREA1|0|0|damaged
two ids, one game table|$dmg set KSDOOR.DBF 2 door_id area1; $dmg set KSDOOR.DBF 2 door_path AREA1|KSDOOR.DBF: error: areas AREA1 and area1 name one game table, AREA1/AREA1.DBF|1|1|damaged
DOS drive path on an unmapped drive|$dmg set KSDOOR.DBF 1 door_path 'C:\\KESTROVA\\AREA1'|KSDOOR.DBF: error: Area AREA1 is at C:\\KESTROVA\\AREA1: drive C: is not mapped to a directory of this machine|1|1|damaged
leftover tempdata|cp PLAYER.DBF TEMPDATA.DBF; cp PLAYER.MDX TEMPDATA.MDX|TEMPDATA.DBF: error: left by a recalculation that did not end [--repair removes it]|1|0|same
leftover temporary files|cp PLAYER.DBF 'PLAYER.DBF.\$A1B2C3'; touch AREA1/PSTATS.MDX.ksback-12-3|AREA1/PSTATS.MDX.ksback-12-3: error: a temporary file left by an interrupted run|1|0|same
games of nobody|$dmg set AREA1/AREA1.DBF 2 white_name Nobody; $dmg set AREA1/AREA1.DBF 3 black_name Nobody|AREA1/AREA1.DBF: warning: 2 player names of games are in no player row (first: row 2, 'Nobody')|0|0|damaged
layout not the door's|$dmg poke RBASE.DBF 80 03; $dmg poke RBASE.DBF 10 1800|RBASE.DBF: error: its fields differ from the door's: field 2 is RATING C 3, the door's is RATING C 4|1|1|damaged
EOF

# The repair says what it did per file and keeps the torn row in the backup.
home=$work/case
rm -rf "$home"
cp -a "$work/sample" "$home"
$dmg tear "$home/PLAYER.DBF" 50
size=$(stat -c %s "$home/PLAYER.DBF")
kssys check --repair -C "$home" >"$work/out" 2>&1
grep -qF "PLAYER.DBF: 50 bytes of a torn row cut after the last row, kept in the backup" "$work/out" || fail "repair: $(cat "$work/out")"
grep -qF "PLAYER.MDX: rebuilt from the rows" "$work/out" || fail "repair: $(cat "$work/out")"
kept=$(ls "$home"/KSBACKUP/*-repair/*-PLAYER.DBF)
[ "$(stat -c %s "$kept")" -eq "$size" ] || fail "the backup does not hold the torn row"
echo "check e2e: passed"
