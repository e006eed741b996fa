#!/usr/bin/env bash
# The progress messages of "Calculate Ratings/Stats" are on the screen while
# the run works, over the desktop (not over the answered question), on a
# door of 200,000 games that takes the run a second or more. A frame the
# terminal is still drawing is not judged: a wrong one must stay.
#   progress_e2e.sh PATH-TO-kssys PATH-TO-kestrova-sample
set -euo pipefail
prog=$1
sample=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
e2e_init progress
home=$work/home
"$sample" "$home" --areas 5 --players 2000 --games 40000 --completed 80 --move-files 0 \
  --seed 1 >/dev/null

e2e_start "$home" "'$prog'"
wait_for "Kestrova! 2.30"
keys Enter
gone "Kestrova! 2.30"
keys M-c
wait_for "Are you sure you want to Re-Calculate Ratings"
keys y

desktop=$(printf '░%.0s' $(seq 1 80))
seen=""
bad=0    # polls in a row that saw a wrong frame
quiet=0  # polls in a row without a message, once one was seen (2 s of them
         # end the watch: a loaded machine may pause between two steps)
for i in $(seq 1 600); do
  p=$(pane)
  step=$(printf '%s\n' "$p" | sed -n 11p | grep -oE 'Resetting original Ratings|Recalculating Area Stats|Calculating All Ratings' || true)
  if [ -n "$step" ]; then
    wrong=""
    printf '%s\n' "$p" | grep -qF "Are you sure" && wrong="the question is still on the screen under '$step'"
    [ "$(printf '%s\n' "$p" | sed -n 7p)" = "$desktop" ] || wrong="not the desktop under '$step'"
    if [ -n "$wrong" ]; then
      bad=$((bad + 1))
      [ "$bad" -ge 10 ] && fail "$wrong"
    else
      bad=0
      case "$seen" in *"$step"*) ;; *) seen="$seen; $step" ;; esac
    fi
    quiet=0
  elif [ -n "$seen" ]; then
    quiet=$((quiet + 1))
    [ "$quiet" -ge 40 ] && break
  fi
  sleep 0.05
done
# Each step the polls met was checked; a step can pass between two polls
# on a loaded machine, so at least one must have been met, not each.
[ -n "$seen" ] || fail "no progress message seen during the run"
gone "Are you sure"
keys M-x
wait_exit 0
echo "progress e2e: passed (seen:$seen)"
