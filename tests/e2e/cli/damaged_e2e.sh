#!/usr/bin/env bash
# A batch command that finds a damaged table reports it (the file and what
# is wrong), ends with status 1 and changes nothing: a table of damages and
# the command run on each, every case on a fresh copy of one sample home.
#   damaged_e2e.sh PATH-TO-kssys PATH-TO-kestrova-sample
prog=$1
sample=$2
source "$(dirname "$0")/common.sh"
cli_init

"$sample" "$work/sample" --areas 3 --players 12 --games 30 --seed 4 >/dev/null
printf 'ann\nbob\ncid\n' > "$work/sample/AREA1/PAIR.TXT"
# (The indexes reindex rebuilt before it met the damaged table hold the
# same trees; their change counters moved on.)
# damage FILE: the version byte of the header made one no dBASE file has.
damage() { printf '\x07' | dd of="$1" bs=1 seek=0 conv=notrunc 2>/dev/null; }

while IFS='|' read -r table command; do
  home=$work/case
  rm -rf "$home"
  cp -a "$work/sample" "$home"
  damage "$home/$table"
  how=""
  [ "${command%% *}" = reindex ] && how=--counters
  snap "$home" $how > "$work/before"
  set +e
  eval "env -i PATH=/usr/bin:/bin '$prog' $command -C '$home'" </dev/null >/dev/null 2>"$work/err"
  status=$?
  set -e
  [ "$status" -eq 1 ] || fail "$command with $table damaged: status $status"
  grep -qF "$table" "$work/err" || fail "$command with $table damaged: $(cat "$work/err")"
  diff "$work/before" <(snap "$home" $how) >&2 || fail "$command with $table damaged changed the home"
done <<EOF2
AREA1/AREA1.DBF|recalc
PLAYER.DBF|recalc
AREA2/PBASE.DBF|recalc
AREA1/AREA1.DBF|pairings AREA1
AREA2/AREA2.DBF|status 'ANY BODY' --suspend
PLAYER.DBF|list players
AREA1/PSTATS.DBF|reindex
EOF2
echo "damaged e2e: passed"
