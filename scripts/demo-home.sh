#!/usr/bin/env bash
# Makes the demo home directory the first time: sample tables and the help file.
set -euo pipefail
build=$1 demo=$2
if [ ! -d "$demo" ]; then
  if [ -x "$build/bin/kestrova-sample" ]; then
    "$build/bin/kestrova-sample" "$demo"
  else
    mkdir -p "$demo"
  fi
fi
if [ -f "$build/help/KSSYSHLP.HLP" ]; then
  cp "$build/help/KSSYSHLP.HLP" "$demo/KSSYSHLP.HLP"
fi
