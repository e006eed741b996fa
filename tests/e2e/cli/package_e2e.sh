#!/usr/bin/env bash
# The Debian package and make install: the .deb passes lintian with no error
# or warning, the manual pages pass mandoc -Tlint, and cmake --install
# --strip (what make install runs) installs the files the package holds,
# stripped; kshelpc, a build tool, is in neither.
#   package_e2e.sh BUILD-DIR SOURCE-DIR
build=$1
src=$2
source "$(dirname "$0")/common.sh"
cli_init
for tool in lintian mandoc cpack dpkg-deb readelf; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done

for page in "$src"/man/*.1; do
  mandoc -Tlint "$page" >"$work/mandoc" 2>&1 || fail "mandoc -Tlint $(basename "$page"): $(cat "$work/mandoc")"
  [ ! -s "$work/mandoc" ] || fail "mandoc -Tlint $(basename "$page"): $(cat "$work/mandoc")"
  awk -v p="$page" 'length($0) > 80 { print p ": line " FNR " is over 80 bytes"; bad = 1 } END { exit bad }' "$page" ||
    fail "a manual page line is over 80 bytes"
done

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack" 2>&1 || fail "cpack: $(cat "$work/cpack")"
deb=$(ls "$work"/pkg/kestrova_*.deb)
lintian --no-tag-display-limit "$deb" >"$work/lintian" 2>&1 || fail "lintian: $(cat "$work/lintian")"
grep -E '^(E|W): ' "$work/lintian" && fail "lintian: errors or warnings"

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print "/" $6 }' | sort >"$work/deb-files"
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr --strip >/dev/null
(cd "$work/stage" && find . ! -type d | sed 's/^\.//' | sort) >"$work/install-files"
diff "$work/deb-files" "$work/install-files" >&2 || fail "make install does not install what the package holds"
grep -q kshelpc "$work/install-files" && fail "kshelpc is installed"
for p in kssys kestrova-sample; do
  readelf -S "$work/stage/usr/bin/$p" | grep -q '\.symtab' && fail "the installed $p is not stripped"
done
grep -qx 'ExecStart=/usr/bin/kssys recalc --wait' "$work/stage/usr/lib/systemd/system/kestrova-recalc.service" ||
  fail "the service does not run the installed kssys"
echo "package e2e: passed"
