# Shared by the end-to-end scripts: one tmux server per test, an 80 x 25 pane,
# and ways to wait for and read what the pane shows.
#   source lib.sh; e2e_init NAME; e2e_start COMMAND ...
# Skips (exit 77) when tmux is missing.

command -v tmux >/dev/null 2>&1 || { echo "tmux is not installed: skipped"; exit 77; }
export LC_ALL=C.UTF-8 TERM=xterm-256color

e2e_init() {
  sock="ks-$1-$$"
  work=$(mktemp -d)
  trap e2e_cleanup EXIT
}
e2e_cleanup() {
  tmux -L "$sock" kill-server >/dev/null 2>&1 || true
  rm -rf "$work"
}
# e2e_start DIR COMMAND...: runs COMMAND in DIR; its exit status is shown
# after it, and written to a file of its own (wait_exit reads that: a line
# on the pane can wrap or be drawn over by what the program left there).
e2e_start() {
  local dir=$1
  shift
  rm -f "$work/$sock.exit"
  tmux -L "$sock" -f /dev/null new-session -d -s kst -x 80 -y 25 \
    "cd '$dir' && $*; s=\$?; echo EXITED=\$s; echo \$s > '$work/$sock.exit.new' && mv '$work/$sock.exit.new' '$work/$sock.exit'; sleep 60"
}
# wait_exit STATUS: until the command of e2e_start has ended, then checks
# its exit status.
wait_exit() {
  local i
  for i in $(seq 1 "$e2e_tries"); do
    if [ -f "$work/$sock.exit" ]; then
      [ "$(cat "$work/$sock.exit")" = "$1" ] && return 0
      fail "exit status $(cat "$work/$sock.exit"), not $1"
    fi
    sleep 0.1
  done
  fail "waited for the program to end (status $1)"
}
# lock_free FILE: true when no process holds the home lock FILE (an
# open-file-description lock, which a POSIX fcntl lock of another process
# conflicts with; flock(1) would not see it).
lock_free() {
  /usr/bin/python3 -c 'import fcntl, sys
try:
    f = open(sys.argv[1], "r+b")
    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
except OSError:
    sys.exit(1)' "$1" 2>/dev/null
}
fail() {
  echo "FAIL: $*"
  echo "---- pane ----"
  tmux -L "$sock" capture-pane -p -t kst 2>/dev/null || true
  exit 1
}
pane() { tmux -L "$sock" capture-pane -p -t kst; }
pane_e() { tmux -L "$sock" capture-pane -p -e -t kst; }
line() { pane | sed -n "$1p"; }
# cursor_shown: 1 when the pane shows its cursor, 0 when it is hidden.
cursor_shown() { tmux -L "$sock" display -p -t kst '#{cursor_flag}'; }
eline() { pane_e | sed -n "$1p"; }
keys() { tmux -L "$sock" send-keys -t kst "$@"; }
# How long the waits below go on before they give up (tenths of a second):
# long enough for a machine under load; a wait that succeeds ends at once.
e2e_tries=${KS_E2E_WAIT_TENTHS:-600}
# wait_for TEXT [LINE]: until the pane (or its line LINE, from 1) holds TEXT.
wait_for() {
  local i
  for i in $(seq 1 "$e2e_tries"); do
    if [ -n "${2:-}" ]; then
      pane | sed -n "${2}p" | grep -qF -- "$1" && return 0
    else
      pane | grep -qF -- "$1" && return 0
    fi
    sleep 0.1
  done
  fail "waited for '$1'${2:+ on line $2}"
}
# gone TEXT [LINE]: until the pane (or line LINE) no longer holds TEXT.
gone() {
  local i
  for i in $(seq 1 "$e2e_tries"); do
    if [ -n "${2:-}" ]; then
      pane | sed -n "${2}p" | grep -qF -- "$1" || return 0
    else
      pane | grep -qF -- "$1" || return 0
    fi
    sleep 0.1
  done
  fail "'$1' still there${2:+ on line $2}"
}
