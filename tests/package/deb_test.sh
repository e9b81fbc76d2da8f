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
# lintian as Debian would run it on the package: no error, and no warning but those that
# lintian-justified names (overrides shipped in the package count for nothing).
command -v lintian >/dev/null || fail "no lintian (scripts/install-deps installs it)"
lintian --no-override --fail-on none "$work/package/$deb" >"$work/lintian" 2>"$work/lintian.err" ||
  fail "lintian could not check $deb: $(cat "$work/lintian.err")"
echo "lintian $deb ($(lintian --version)):"
cat "$work/lintian"
justified=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$(dirname "$0")/lintian-justified" | awk '{ print $1 }')
for tag in $justified; do
  grep -q -F -- "\`$tag\`" "$source/README.md" || fail "lintian-justified lets $tag pass, but the README does not say why"
done
refused=$(awk '$1 == "E:" || $1 == "W:" { print $1, $3 }' "$work/lintian" |
  while read -r severity tag; do
    if [ "$severity" = E: ] || ! grep -q -x -F -- "$tag" <<<"$justified"; then echo "$severity $tag"; fi
  done | sort -u)
[ -z "$refused" ] || fail "lintian reports what lintian-justified does not justify:"$'\n'"$refused"
maintainer=$(dpkg-deb -f "$work/package/$deb" Maintainer)
configured=$(sed -n 's/^TERVANE_PACKAGE_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
[ "$maintainer" = "$configured" ] || fail "the package's Maintainer is '$maintainer', not TERVANE_PACKAGE_MAINTAINER '$configured'"
# No maintainer scripts: the package has nothing to do on install or removal (ldconfig is
# dpkg's trigger's business, and our libraries are private anyway).
dpkg-deb -e "$work/package/$deb" "$work/control"
for script in preinst postinst prerm postrm; do
  [ ! -e "$work/control/$script" ] || fail "the package has a $script: $(cat "$work/control/$script")"
done
dpkg-deb -x "$work/package/$deb" "$work/unpacked"
/usr/bin/python3 "$(dirname "$0")/copyright_check.py" "$work/unpacked/usr/share/doc/tervane/copyright" \
  "$work/unpacked" "$source/LICENSE" || fail "the package's copyright file does not give each part its terms"
# The changelog: its latest entry for this very version, and gzipped -9n, so that the same
# changelog gives the same bytes (gzip's header then has no time and no file name).
changelog=$work/unpacked/usr/share/doc/tervane/changelog.gz
zcat "$changelog" >"$work/changelog" || fail "changelog.gz does not unpack"
logged=$(dpkg-parsechangelog -l "$work/changelog" -S Version) || fail "dpkg-parsechangelog cannot read changelog.gz"
[ "$logged" = "$version" ] || fail "the changelog's latest entry is for $logged, not $version"
header=$(od -A n -t x1 -N 10 "$changelog" | tr -d ' \n')
# ID1 ID2 CM, FLG without FNAME (0x08), MTIME 0, XFL 2 (slowest, best compression).
[[ $header == 1f8b08[0-9a-f][0-9a-f]0000000002* && $((0x${header:6:2} & 8)) -eq 0 ]] ||
  fail "changelog.gz is not gzip -9n output: its header is $header"
depends=$(dpkg-deb -f "$work/package/$deb" Depends)
echo "Depends: $depends"
# Names up to their ABI suffixes, which differ between releases (Debian 12's libfmt9 and
# libfltk1.3, Debian 13's libfmt10 and libfltk1.3t64).
for library in libc6 libstdc++6 libpng16-16 libopenexr-3-1 libfltk1.3 libfmt libx11-6; do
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
# With no maintainer scripts and no configuration files, dpkg keeps no record of a removed
# package: the machine is left as the test found it, with no purge needed.
if dpkg-query -W -f='${Status}' tervane >/dev/null 2>&1; then
  fail "dpkg still knows tervane after apt-get remove: $(dpkg-query -W -f='${Status}' tervane)"
fi
