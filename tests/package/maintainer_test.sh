#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# TERVANE_PACKAGE_MAINTAINER: a value of the form Debian wants reaches the package's
# Maintainer; any other stops the configure step with a message naming the variable, before
# a package with a Maintainer lintian refuses can be made. Configures scratch builds only.
#   maintainer_test.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
source=$1 scratch=$2
. "$(dirname "$0")/common.sh"
rm -rf "$scratch"
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT

# value | accepted?
cases=(
  "Ann Example <ann@example.org>|yes"
  "ann@example.org|no"
  "Ann Example <ann>|no"
  "<ann@example.org>|no"
)
n=0
for entry in "${cases[@]}"; do
  value=${entry%|*} accepted=${entry##*|}
  n=$((n + 1))
  tree=$scratch/$n
  if cmake -S "$source" -B "$tree" -G Ninja "-DTERVANE_PACKAGE_MAINTAINER=$value" >"$tree.log" 2>&1; then
    [ "$accepted" = yes ] || fail "configuring with TERVANE_PACKAGE_MAINTAINER='$value' succeeded"
    grep -q -x -F "set(CPACK_DEBIAN_PACKAGE_MAINTAINER \"$value\")" "$tree/CPackConfig.cmake" ||
      fail "CPackConfig.cmake does not make '$value' the Maintainer: $(grep MAINTAINER "$tree/CPackConfig.cmake")"
    echo "accepted: $value"
  else
    [ "$accepted" = no ] || fail "configuring with TERVANE_PACKAGE_MAINTAINER='$value' failed: $(cat "$tree.log")"
    grep -q -F "TERVANE_PACKAGE_MAINTAINER is '$value'" "$tree.log" ||
      fail "configuring with '$value' failed without naming the variable: $(cat "$tree.log")"
    echo "refused: $value"
  fi
done
