#!/usr/bin/env bash
# The peak memory of kssys list on one game table of 10,000, 100,000 and
# 1,000,000 rows (CSV, JSON, the table for people, a sorted top 20), as
# whole processes: it should not grow with the table. The floor is the
# peak of kssys --version (the process itself).
#   bench/cli/list_memory.sh BUILD-DIR [ROWS...]
set -euo pipefail
build=$1
shift
sizes=${*:-10000 100000 1000000}
time=/usr/bin/time
[ -x "$time" ] || { echo "GNU time is not installed (Debian package time)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
kssys=$build/bin/kssys

# measure NAME COMMAND...: wall time and peak memory, output bytes.
measure() {
  local name=$1
  shift
  "$time" -f "%e %M" -o "$work/t" "$@" >"$work/out" 2>"$work/err" || { cat "$work/err"; exit 1; }
  read -r t m < "$work/t"
  printf '  %-34s %7.2f s  %7.1f MiB peak  %9.1f MiB out\n' "$name" "$t" "$(awk "BEGIN{print $m/1024}")" \
    "$(awk "BEGIN{print $(stat -c %s "$work/out")/1048576}")"
}
measure "kssys --version (the floor)" "$kssys" --version
for n in $sizes; do
  home=$work/door-$n
  "$build/bin/kestrova-sample" "$home" --areas 1 --players 200 --games "$n" --move-files 0 --seed 7 >/dev/null
  table=$(ls "$home"/AREA1/AREA1.DBF)
  echo "$n games ($(awk "BEGIN{print $(stat -c %s "$table")/1048576}") MiB table):"
  measure "list games AREA1 --csv" "$kssys" list games AREA1 --csv -C "$home"
  measure "list games AREA1 --json" "$kssys" list games AREA1 --json -C "$home"
  measure "list games AREA1 (for people)" "$kssys" list games AREA1 -C "$home"
  measure "--sort move_numbr --desc --limit 20" "$kssys" list games AREA1 --sort move_numbr --desc --limit 20 -C "$home"
  rm -rf "$home"
done
