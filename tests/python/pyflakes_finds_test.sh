#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The check must read a script that has no .py name but a python first line, must skip build
# trees and .git, and must fail on what pyflakes reports.
# Usage: pyflakes_finds_test.sh PYFLAKES CHECK_SCRIPT SCRATCH_DIR
set -euo pipefail
pyflakes=$1
check=$2
tree=$3
rm -rf "$tree"
mkdir -p "$tree/tools" "$tree/build-x" "$tree/.git"
printf 'import os\nprint(os.sep)\n' >"$tree/clean.py"
printf '#!/usr/bin/env python3\nimport sys\n' >"$tree/tools/runner"
chmod +x "$tree/tools/runner"
printf '#!/bin/sh\nimport_me=1\n' >"$tree/tools/shell-tool"
chmod +x "$tree/tools/shell-tool"
: >"$tree/build-x/CMakeCache.txt"
printf 'import json\n' >"$tree/build-x/generated.py"
printf 'import json\n' >"$tree/.git/hook.py"

fail() { echo "FAIL: $*" >&2; exit 1; }
if out=$(bash "$check" "$pyflakes" "$tree" 2>&1); then
  fail "the check passed a tree with an unused import in tools/runner: $out"
fi
echo "$out"
grep -q "tools/runner:2:.*'sys' imported but unused" <<<"$out" || fail "tools/runner was not read"
grep -q "pyflakes over 2 files" <<<"$out" || fail "expected clean.py and tools/runner only"
! grep -q -e generated.py -e hook.py -e shell-tool <<<"$out" || fail "read a file it should skip"

# Mended, the same tree passes.
printf '#!/usr/bin/env python3\nimport sys\nprint(sys.argv)\n' >"$tree/tools/runner"
bash "$check" "$pyflakes" "$tree" || fail "the mended tree did not pass"
