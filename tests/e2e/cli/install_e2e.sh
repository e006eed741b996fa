#!/usr/bin/env bash
# The installation: cmake --install into a staging directory (DESTDIR) puts
# the programs, the help file and the manual pages in place; the installed
# kssys runs, man reads its pages, and after the tree is moved elsewhere the
# full-screen program still finds its help file from an empty home.
#   install_e2e.sh BUILD-DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
e2e_init install
command -v man >/dev/null || { echo "man is not installed: skipped"; exit 77; }

stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /opt/kestrova >/dev/null
root=$stage/opt/kestrova
for p in kssys kestrova-sample; do
  [ -x "$root/bin/$p" ] || fail "bin/$p not installed"
done
[ ! -e "$root/bin/kshelpc" ] || fail "kshelpc, a build tool, is installed"
[ -f "$root/share/kestrova/KSSYSHLP.HLP" ] || fail "the help file is not in share/kestrova"
"$root/bin/kssys" --version | grep -q '^kssys (Kestrova data base manager) [0-9]' || fail "kssys --version"

page() { MANPAGER=cat MANWIDTH=80 man -l "$1" 2>"$work/man.err"; }
page "$root/share/man/man1/kssys.1.gz" > "$work/kssys.txt" || fail "man kssys: $(cat "$work/man.err")"
for section in NAME SYNOPSIS COMMANDS OPTIONS LOCKING "THE FULL-SCREEN PROGRAM" FILES "EXIT STATUS" ENVIRONMENT; do
  grep -q "^$section" "$work/kssys.txt" || fail "man kssys: no section $section"
done
for word in recalc pairings status list reindex --csv --json --wait KSSYS.LCK F1 Alt-X; do
  grep -qF -- "$word" "$work/kssys.txt" || fail "man kssys: nothing on $word"
done
page "$root/share/man/man1/kestrova-sample.1.gz" | grep -q -- '--move-files' || fail "man kestrova-sample"

# Moved: the help file is found next to the program, wherever it is.
mv "$root" "$work/moved"
mkdir "$work/home"
"$work/moved/bin/kestrova-sample" "$work/home/door" --areas 1 --players 4 --games 2 >/dev/null
e2e_start "$work/home/door" "'$work/moved/bin/kssys'"
wait_for "Kestrova! 2.30"
keys Enter
gone "Kestrova! 2.30"
keys M-m
wait_for "│ Calculate Ratings/Stats" 3
keys F1
wait_for "═ Help ═" 4
line 5 | grep -qF '║  Calculate Ratings/Stats' || fail "the installed help file was not used"
keys Escape
gone "═ Help ═" 4
keys Escape M-x
wait_for "EXITED=0"
echo "install e2e: passed"
