# Shared by the command-line end-to-end scripts (the tmux scripts share
# ../lib.sh): strict mode, the independent tools, a work directory removed
# at the end, and the program as a timed event starts it.
#   prog=$1; source "$(dirname "$0")/common.sh"; cli_init
# A script that drives the terminal too sources ../lib.sh (e2e_init makes
# the work directory) and this file for the rest, without cli_init.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
py=/usr/bin/python3
cli_on_exit=
# cli_init: a fresh work directory in $work, removed at the end after what
# on_exit was given has run.
cli_init() {
  work=$(mktemp -d)
  trap cli_cleanup EXIT
}
on_exit() { cli_on_exit="$cli_on_exit$1;"; }
cli_cleanup() {
  eval "$cli_on_exit" || true
  rm -rf "$work"
}
declare -F fail >/dev/null || fail() {
  echo "FAIL: $*"
  exit 1
}
# kssys ARGS...: the program with nothing of this shell's environment (the
# drive table from $DRIVES when it is set) and no terminal on its input.
kssys() { env -i PATH=/usr/bin:/bin ${DRIVES:+KESTROVA_DRIVES="$DRIVES"} "$prog" "$@" </dev/null; }
# snap DIR [--counters]: every file under DIR with what it holds (tree.py).
snap() { "$py" "$here/tree.py" "$@"; }
