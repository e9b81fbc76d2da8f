#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Checks the package's copyright file against the files the package holds.

    copyright_check.py COPYRIGHT UNPACKED_TREE LICENSE

The file must parse as machine-readable copyright format 1.0 (python3-debian, strict); each
file of the unpacked package must fall under the terms the project gives its part (the
Blender add-on and the star databases GPL-2+, everything else Expat); every licence named
must have its text; and the Expat text and copyright line must be those of the source's
LICENSE, so the two cannot drift apart.
"""
import fnmatch
import os
import re
import sys

from debian import copyright as dep5

# Installed path pattern -> short licence name, first match wins.
EXPECTED = [
    ("usr/share/tervane/blender/*", "GPL-2+"),
    ("usr/share/tervane/stars/*.stb", "GPL-2+"),
    ("*", "Expat"),
]


def words(text):
    return " ".join(text.split())


def main(copyright_path, tree, license_path):
    faults = []
    with open(copyright_path, encoding="utf-8") as f:
        try:
            parsed = dep5.Copyright(f, strict=True)
        except (dep5.Error, ValueError) as error:
            return [f"{copyright_path} is not machine-readable copyright format 1.0: {error}"]

    format_url = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    if parsed.header.format != format_url:
        faults.append(f"its Format is {parsed.header.format!r}, not {format_url}")
    texts = {p.license.synopsis: p.license.text for p in parsed.all_license_paragraphs()}
    for paragraph in parsed.all_files_paragraphs():
        name = paragraph.license.synopsis
        if not paragraph.copyright:
            faults.append(f"Files: {' '.join(paragraph.files)} has no Copyright")
        if not paragraph.license.text and not texts.get(name):
            faults.append(f"Files: {' '.join(paragraph.files)} names {name}, whose text is nowhere")

    for folder, _, names in os.walk(tree):
        for name in names:
            path = os.path.relpath(os.path.join(folder, name), tree)
            want = next(terms for pattern, terms in EXPECTED if fnmatch.fnmatchcase(path, pattern))
            paragraph = parsed.find_files_paragraph(path)
            got = paragraph.license.synopsis if paragraph else None
            if got != want:
                faults.append(f"{path} is under {got}, not {want}")

    with open(license_path, encoding="utf-8") as f:
        license_text = f.read()
    mit = license_text[license_text.find("Permission is hereby granted"):]
    if words(texts.get("Expat", "")) != words(mit):
        faults.append("the Expat text differs from the MIT licence in LICENSE")
    holder = re.search(r"^Copyright \(c\) (.+)$", license_text, re.MULTILINE)
    expat_holders = [p.copyright for p in parsed.all_files_paragraphs() if p.license.synopsis == "Expat"]
    if not holder or any(words(c) != holder.group(1) for c in expat_holders):
        faults.append(f"the Expat files' Copyright {expat_holders} is not LICENSE's "
                      f"{holder.group(1) if holder else '(none)'}")
    return faults


if __name__ == "__main__":
    found = main(*sys.argv[1:4])
    for fault in found:
        print(f"copyright: {fault}", file=sys.stderr)
    sys.exit(1 if found else 0)
