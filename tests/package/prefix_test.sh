#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# cmake --install into a prefix, then the prefix moved elsewhere: the program must still
# find its module and its sky relative to itself, and render the installed example.
#   prefix_test.sh BUILD_DIR SOURCE_DIR VERSION LIBDIR
set -euo pipefail
build=$1 source=$2 version=$3 libdir=$4
. "$(dirname "$0")/common.sh"
work=$(mktemp -d /tmp/tervane-prefix-XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/first" >/dev/null
(cd "$work/first" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$work/found"
expected_files "$libdir" "$build" >"$work/expected"
same_files "$work/found" "$work/expected" "cmake --install"

mkdir -p "$work/moved/to" "$work/run"
mv "$work/first" "$work/moved/to/prefix"
prefix=$work/moved/to/prefix
no_build_paths "$prefix" "$source" "$build" "$work/first"
cd "$work/run"
check_installed_program "$prefix/bin/tervane" "$prefix" "$libdir" "$build" "$source" "$version"
