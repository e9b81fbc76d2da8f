#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package as a user meets it: made by cpack from this build, installed on this
# machine with apt-get, run from a folder outside the checkout, then removed, leaving no
# file behind. Needs root, since it installs /usr/bin/tervane for the length of the test;
# without root it is skipped (exit 77).
#   deb_test.sh BUILD_DIR SOURCE_DIR VERSION LIBDIR
set -euo pipefail
build=$1 source=$2 version=$3 libdir=$4
. "$(dirname "$0")/common.sh"
skip() {
  echo "SKIP: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "installing the package needs root (CI runs as root); run ctest as root to include it"
command -v apt-get >/dev/null || skip "no apt-get: not a Debian system"
export DEBIAN_FRONTEND=noninteractive

work=$(mktemp -d /tmp/tervane-deb-XXXXXX)
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then apt-get remove -y -qq tervane >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Other checkouts on the same machine install and remove the same package in their own test
# runs; one at a time, or one would remove what another is testing.
exec 9>/tmp/tervane-package-test.lock
flock -w 900 9 || fail "another package test held /tmp/tervane-package-test.lock for 15 minutes"
if dpkg-query -W -f='${Status}' tervane 2>/dev/null | grep -q 'ok installed'; then
  skip "a tervane package is installed on this machine already; this test would remove it"
fi

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
deb=tervane_${version}_amd64.deb
[ -f "$work/package/$deb" ] || fail "cpack made no $deb"
dpkg-deb -c "$work/package/$deb"
dpkg-deb -c "$work/package/$deb" | awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' | LC_ALL=C sort >"$work/found"
expected_files "$libdir" "$build" >"$work/expected"
same_files "$work/found" "$work/expected" "dpkg-deb -c $deb"
depends=$(dpkg-deb -f "$work/package/$deb" Depends)
echo "Depends: $depends"
for library in libc6 libstdc++6 libpng16-16 libopenexr-3-1 libfltk1.3 libfmt9 libx11-6; do
  grep -q -F "$library" <<<"$depends" || fail "Depends lacks $library"
done

(cd "$work/package" && apt-get install -y -qq -o DPkg::Lock::Timeout=300 "./$deb" >/dev/null) ||
  fail "apt-get install ./$deb failed"
installed=1
mkdir "$work/run"
cd "$work/run"
[ "$(command -v tervane)" = /usr/bin/tervane ] || fail "tervane on the PATH is $(command -v tervane), not /usr/bin/tervane"
check_installed_program tervane /usr "$libdir" "$build" "$source" "$version"
manual=$(man -w tervane) || fail "man -w tervane found no manual page"
[ "$manual" = /usr/share/man/man1/tervane.1.gz ] || fail "man -w tervane answered $manual"
echo "man -w tervane: $manual"
# The page is the package's own, naming the folders under /usr, whatever this build's prefix.
zcat "$manual" | grep -F -- "/usr/$libdir/tervane/Tervane.flt" >/dev/null ||
  fail "the manual page does not name /usr/$libdir/tervane/Tervane.flt"
while IFS= read -r file; do no_build_paths "/usr/$file" "$source" "$build"; done <"$work/expected"

apt-get remove -y -qq -o DPkg::Lock::Timeout=300 tervane >/dev/null || fail "apt-get remove tervane failed"
installed=0
while IFS= read -r file; do
  [ ! -e "/usr/$file" ] || fail "/usr/$file is left after apt-get remove"
done <"$work/expected"
for folder in "/usr/$libdir/tervane" /usr/share/tervane /usr/share/doc/tervane; do
  [ ! -e "$folder" ] || fail "$folder is left after apt-get remove"
done
if dpkg-query -W -f='${Status}' tervane 2>/dev/null | grep -q 'ok installed'; then
  fail "dpkg still counts tervane as installed"
fi
echo "apt-get remove left none of the package's files"
# dpkg keeps a removed package's record while it has maintainer scripts (cpack's ldconfig
# calls); purge it, so the machine is left as the test found it.
apt-get purge -y -qq -o DPkg::Lock::Timeout=300 tervane >/dev/null || fail "apt-get purge tervane failed"
