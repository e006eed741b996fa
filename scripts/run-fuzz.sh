#!/usr/bin/env bash
# Runs every fuzz target for a bounded time each.
set -euo pipefail
build=$1 seconds=$2
for f in "$build"/bin/fuzz_*; do
  [ -x "$f" ] || continue
  corpus="$build/corpus/$(basename "$f")"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/$(basename "$f" | sed 's/^fuzz_//')"
  [ -d "$seeds" ] || seeds=""
  echo "== $(basename "$f") for ${seconds}s"
  "$f" -max_total_time="$seconds" -rss_limit_mb=1024 "$corpus" $seeds
done
