#!/usr/bin/env bash
# Runs every benchmark that was built, one after the other.
set -euo pipefail
build=$1
for b in "$build"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  case "$(basename "$b")" in
    # the recalculation against its least work and its floor at three sizes
    # of door and with many areas, warm and (as root) cold
    bench_recalc)
      "$b" --games 20000 --cold
      "$b" --games 200000 --cold
      "$b" --games 2000000 --runs 3 --cold
      "$b" --games 200000 --areas 500 --runs 3 --cold
      "$b" --games 20000 --sample --runs 3 ;;
    *) "$b" ;;
  esac
done
echo "== bench/cli/recalc.sh"
"$(dirname "$0")/../bench/cli/recalc.sh" "$build"
echo "== bench/cli/list_memory.sh"
"$(dirname "$0")/../bench/cli/list_memory.sh" "$build"
