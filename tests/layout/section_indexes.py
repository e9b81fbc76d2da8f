#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the section indexes of the source files under a tree.

A source file over 400 lines opens with an index of its sections: a "Sections:" line in
its opening comment (or docstring), then one line for each section, its name first and a
few words after two spaces. Each section begins at a banner: a comment rule of dashes,
with the section's name on the rule or on the comment line below it (which may go on
after the name). The banners must name the index's sections, in its order; a shorter file
that has an index is held to it too. Build trees (a folder holding CMakeCache.txt), .git and __pycache__ are skipped.

Usage: section_indexes.py SOURCE_DIR
Prints one line for each file at fault and exits 1 when there is any.
"""
import os
import re
import sys

LIMIT = 400
SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".py", ".sh", ".cmake")
INDEX_HEAD = re.compile(r"^\s*(?://|#)?\s*Sections\b[^:]*:\s*$")
INDEX_ENTRY = re.compile(r"^(?:(?://|#) {3}| {4})(\S.*?)(?: {2,}\S.*)?$")
RULE = re.compile(r"^\s*(?://|#) -{20,}(?: +(\S.*?))?\s*$")
COMMENT = re.compile(r"^\s*(?://|#) (\S.*?)\s*$")
# The index must come with the file's opening comment.
INDEX_WITHIN = 60


def is_source(path):
    name = os.path.basename(path)
    if name.endswith(SOURCE_SUFFIXES) or name == "CMakeLists.txt":
        return True
    if not os.access(path, os.X_OK):
        return False
    try:
        with open(path, "rb") as f:
            return f.read(2) == b"#!"
    except OSError:
        return False


def source_files(top):
    for folder, subfolders, files in os.walk(top):
        subfolders[:] = sorted(d for d in subfolders
                               if d not in (".git", "__pycache__")
                               and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt")))
        for name in sorted(files):
            path = os.path.join(folder, name)
            if os.path.isfile(path) and is_source(path):
                yield path


def index_of(lines):
    """The section names the index lists, or None when the file has no index."""
    for at, line in enumerate(lines[:INDEX_WITHIN]):
        if INDEX_HEAD.match(line):
            names = []
            for entry in lines[at + 1:]:
                m = INDEX_ENTRY.match(entry)
                if not m:
                    break
                names.append(m.group(1))
            return names
    return None


def banners_of(lines):
    names = []
    for at, line in enumerate(lines):
        m = RULE.match(line)
        if not m:
            continue
        if m.group(1):
            names.append(m.group(1))
            continue
        below = COMMENT.match(lines[at + 1]) if at + 1 < len(lines) else None
        names.append(below.group(1) if below else "")
    return names


def faults(path):
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
    except (OSError, UnicodeDecodeError):
        return []  # not text: nothing to index
    if lines and lines[-1] == "":
        lines.pop()
    index = index_of(lines)
    if index is None:
        return [f"{len(lines)} lines and no section index"] if len(lines) > LIMIT else []
    if not index:
        return ["a \"Sections:\" line with no sections under it"]
    banners = banners_of(lines)
    if len(banners) != len(index) or not all(map(names_section, banners, index)):
        return [f"the index lists {index}, the banners are {banners}"]
    return []


def names_section(banner, name):
    """A banner names a section when it is the name, or starts with it and goes on."""
    return banner == name or (banner.startswith(name) and not banner[len(name)].isalnum())


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: section_indexes.py SOURCE_DIR")
    top = sys.argv[1]
    checked = bad = 0
    for path in source_files(top):
        checked += 1
        for fault in faults(path):
            bad += 1
            print(f"{os.path.relpath(path, top)}: {fault}")
    print(f"section indexes: {checked} source files checked, {bad} at fault")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
