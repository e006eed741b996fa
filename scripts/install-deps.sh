#!/usr/bin/env bash
# Installs the Debian packages a profile needs, when they are missing.
#   scripts/install-deps.sh build|test|bench|fuzz|package ...
# Not root: prints what is missing and how to install it, and fails.
set -euo pipefail

build_pkgs="g++ cmake ninja-build pkg-config make libncurses-dev libgtest-dev libgmock-dev"
# independent dBASE readers, the terminal used by the end-to-end tests, the
# manual page reader of the installation test, flock(1) of the lock tests,
# lintian and mandoc -Tlint for the package test (which builds the .deb with
# dpkg-shlibdeps and file, and reads sections with readelf), the browser,
# HTML parser and font that check the standings' web page
test_pkgs="$build_pkgs tmux python3 python3-dbfread python3-dbf libdbd-xbase-perl man-db util-linux lintian mandoc dpkg-dev file binutils"
test_pkgs="$test_pkgs chromium python3-html5lib fonts-dejavu-core"
# a door written on another dBASE library, at work beside the program
test_pkgs="$test_pkgs libxbase64-dev"
# the Debian package: dpkg-shlibdeps finds its dependencies
package_pkgs="$build_pkgs dpkg-dev file"
bench_pkgs="$build_pkgs libxbase64-dev time"
fuzz_pkgs="$build_pkgs clang libclang-rt-dev"

want=""
for profile in "$@"; do
  case "$profile" in
    build) want="$want $build_pkgs" ;;
    test)  want="$want $test_pkgs" ;;
    bench) want="$want $bench_pkgs" ;;
    fuzz)  want="$want $fuzz_pkgs" ;;
    package) want="$want $package_pkgs" ;;
    *) echo "install-deps: unknown profile '$profile'" >&2; exit 2 ;;
  esac
done

missing=""
for p in $want; do
  case " $missing " in *" $p "*) continue ;; esac
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "These Debian packages are missing:$missing" >&2
  echo "Install them with: sudo apt-get install$missing" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
echo "Installing:$missing"
apt-get update -qq
apt-get install -y -qq --no-install-recommends $missing
