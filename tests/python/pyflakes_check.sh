#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs pyflakes over every Python file under a source tree: each *.py, and each executable
# whose first line names python. Build trees (a folder holding CMakeCache.txt), .git and
# __pycache__ are skipped. Usage: pyflakes_check.sh PYFLAKES SOURCE_DIR
set -euo pipefail
pyflakes=$1
src=$2
files=()
while IFS= read -r -d '' f; do
  case $f in
    *.py) files+=("$f") ;;
    *) if [ -x "$f" ] && [ "$(head -c 2 "$f")" = '#!' ] && head -n 1 "$f" | grep -q python; then
         files+=("$f")
       fi ;;
  esac
done < <(find "$src" -type d \( -name .git -o -name __pycache__ -o -exec test -e '{}/CMakeCache.txt' \; \) -prune \
              -o -type f -print0 | sort -z)
if [ ${#files[@]} -eq 0 ]; then
  echo "no Python file found under $src" >&2
  exit 1
fi
echo "pyflakes over ${#files[@]} files under $src"
"$pyflakes" "${files[@]}"
