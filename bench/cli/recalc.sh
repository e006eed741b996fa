#!/usr/bin/env bash
# kssys recalc against the menu command "Calculate Ratings/Stats" on the
# benchmark door of bench_recalc (50 areas, 5,000 players, 200,000 games):
# the wall time and peak memory of each, as whole processes, best of RUNS.
#   bench/cli/recalc.sh BUILD-DIR [RUNS]
set -euo pipefail
build=$1
runs=${2:-5}
time=/usr/bin/time
[ -x "$time" ] || { echo "GNU time is not installed (Debian package time)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home=$work/door
"$build/bin/bench_recalc" --keep "$home" --recalc-only >/dev/null

# measure NAME COMMAND...: best wall time and the peak memory of that run.
measure() {
  local name=$1 best="" mem="" i t m
  shift
  for i in $(seq 1 "$runs"); do
    "$time" -f "%e %M" -o "$work/t" "$@" >/dev/null 2>"$work/err" || { cat "$work/err"; exit 1; }
    read -r t m < "$work/t"
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; mem=$m; fi
  done
  printf '%-44s %6.2f s  %7.1f MiB\n' "$name" "$best" "$(awk "BEGIN{print $mem/1024}")"
}
# Alternating, so that the cache and the clock treat them alike.
measure "menu command (full-screen program, headless)" "$build/bin/menu_recalc" "$home"
measure "kssys recalc (progress lines on stderr)" "$build/bin/kssys" recalc -C "$home"
measure "kssys recalc --quiet" "$build/bin/kssys" recalc -C "$home" --quiet
measure "menu command again" "$build/bin/menu_recalc" "$home"
