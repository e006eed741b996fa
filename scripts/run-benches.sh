#!/usr/bin/env bash
# Runs every benchmark that was built, one after the other.
set -euo pipefail
build=$1
for b in "$build"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
echo "== bench/cli/recalc.sh"
"$(dirname "$0")/../bench/cli/recalc.sh" "$build"
