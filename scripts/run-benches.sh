#!/usr/bin/env bash
# Runs every benchmark that was built, one after the other.
set -euo pipefail
build=$1
for b in "$build"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  case "$(basename "$b")" in
    # the recalculation against its limit at three sizes of door
    bench_recalc) for games in 20000 200000 2000000; do "$b" --games "$games"; done ;;
    *) "$b" ;;
  esac
done
echo "== bench/cli/recalc.sh"
"$(dirname "$0")/../bench/cli/recalc.sh" "$build"
echo "== bench/cli/list_memory.sh"
"$(dirname "$0")/../bench/cli/list_memory.sh" "$build"
