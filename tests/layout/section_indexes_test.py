#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The section index check over small made-up trees: what it must refuse and what it must pass.

Usage: section_indexes_test.py CHECKER SCRATCH_DIR
"""
import os
import shutil
import subprocess
import sys

RULE = "// " + "-" * 40


def cpp(index, banners, lines):
    """A C++ file of `lines` lines: the index (None: none), then each banner, then padding."""
    text = ["// SPDX-License-Identifier: MIT", "// What the file is for."]
    if index is not None:
        text += ["//", "// Sections:"] + [f"//   {name}  a few words" for name in index]
    text.append("#include <cstdio>")
    for banner in banners:
        text += ["", RULE, f"// {banner}", "", "int x();"]
    text += ["int y();"] * (lines - len(text))
    return "\n".join(text) + "\n"


PYTHON_GOOD = "\n".join(
    ["# SPDX-License-Identifier: MIT", '"""What the script is for.', "", "Sections:",
     "    scene    the shot", "    plates   the renders", '"""', "import os", ""]
    + ["# " + "-" * 30 + " scene", "", "x = os.sep"]
    + ["# " + "-" * 30 + " plates", "", "y = os.sep"]
    + ["z = 1"] * 400) + "\n"

# name, files {path: text}, the exit code, a text the output must hold
CASES = [
    ("a 401-line file with no index", {"big.cpp": cpp(None, [], 401)}, 1,
     "big.cpp: 401 lines and no section index"),
    ("a 400-line file with no index", {"small.cpp": cpp(None, [], 400)}, 0, "1 source files checked, 0 at fault"),
    ("index and banners agree, a banner going on after the name",
     {"good.cpp": cpp(["Parsing", "Writing"], ["Parsing", "Writing, in pieces."], 500)}, 0, "0 at fault"),
    ("banners in another order", {"swapped.cpp": cpp(["Parsing", "Writing"], ["Writing", "Parsing"], 500)}, 1,
     "swapped.cpp: the index lists ['Parsing', 'Writing'], the banners are ['Writing', 'Parsing']"),
    ("a section with no banner", {"lost.cpp": cpp(["Parsing", "Writing"], ["Parsing"], 500)}, 1, "lost.cpp: the index"),
    ("a banner the index lacks", {"extra.cpp": cpp(["Parsing"], ["Parsing", "Writing"], 500)}, 1,
     "extra.cpp: the index"),
    ("a name that only begins a banner's word", {"word.cpp": cpp(["Pars"], ["Parsing"], 500)}, 1, "word.cpp: the index"),
    ("a short file is held to its index", {"short.h": cpp(["Parsing", "Writing"], ["Parsing"], 50)}, 1,
     "short.h: the index"),
    ("an index with no sections", {"empty.cpp": cpp([], [], 500)}, 1, "with no sections under it"),
    ("a docstring index and names on the rules", {"tool.py": PYTHON_GOOD}, 0, "0 at fault"),
    ("a script without a suffix is a source file", {"scripts/run": "#!/bin/sh\n" + "true\n" * 450}, 1,
     "scripts/run: 451 lines and no section index"),
    ("build trees, .git and data are not read",
     {"build-x/CMakeCache.txt": "", "build-x/gen.cpp": cpp(None, [], 900), ".git/hook.py": cpp(None, [], 900),
      "data/table.json": "{}\n" * 900, "ok.cpp": cpp(None, [], 10)}, 0, "1 source files checked, 0 at fault"),
]


def main():
    checker, scratch = sys.argv[1], sys.argv[2]
    failed = 0
    for number, (name, files, code, wanted) in enumerate(CASES):
        tree = os.path.join(scratch, str(number))
        shutil.rmtree(tree, ignore_errors=True)
        for path, text in files.items():
            full = os.path.join(tree, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
            if path.startswith("scripts/"):
                os.chmod(full, 0o755)
        run = subprocess.run([sys.executable, checker, tree], capture_output=True, text=True)
        if run.returncode != code or wanted not in run.stdout:
            failed += 1
            print(f"FAIL {name}: exit {run.returncode} (wanted {code}), output:\n{run.stdout}{run.stderr}"
                  f"wanted in it: {wanted}")
        else:
            print(f"ok   {name}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
