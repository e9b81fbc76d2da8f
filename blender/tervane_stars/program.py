# SPDX-License-Identifier: GPL-2.0-or-later
# Finding and running the tervane program. The add-on talks to the module only through it.
import os
import shutil
import subprocess

import bpy

# Written by scripts/install-blender-addon into the installed add-on: the program that was
# installed together with it.
INSTALLED_WITH = "tervane-program"

MODULE_ERROR = "Lumenfall Error:"


class ProgramError(Exception):
    """The program could not be run, or it failed; the text is what a user should read."""


def _package_dir():
    return os.path.dirname(os.path.abspath(__file__))


def _build_program():
    # The build bakes its own program's path into the zip; absent in a source checkout.
    try:
        from . import build_info
    except ImportError:
        return ""
    return getattr(build_info, "PROGRAM", "")


def _installed_with():
    path = os.path.join(_package_dir(), INSTALLED_WITH)
    try:
        with open(path, encoding="utf-8") as f:
            return f.readline().strip()
    except OSError:
        return ""


def candidates():
    """Where the program is looked for when the preference is empty, in order."""
    found = []
    beside = _installed_with()
    if beside:
        found.append(("installed with the add-on", beside))
    on_path = shutil.which("tervane")
    if on_path:
        found.append(("PATH", on_path))
    built = _build_program()
    if built:
        found.append(("the build", built))
    return found


def _is_program(path):
    return bool(path) and os.path.isfile(path) and os.access(path, os.X_OK)


def preferences():
    addon = bpy.context.preferences.addons.get(__package__)
    return addon.preferences if addon else None


def resolve(explicit=None):
    """The program's path: explicit, else the preference, else the first candidate that runs."""
    if explicit is None:
        prefs = preferences()
        explicit = prefs.program_path if prefs else ""
    if explicit:
        path = bpy.path.abspath(explicit)
        if not _is_program(path):
            raise ProgramError(f"the tervane program {path} does not exist or cannot be run "
                               "(Preferences > Add-ons > Tervane Stars)")
        return path
    for _, path in candidates():
        if _is_program(path):
            return path
    raise ProgramError("the tervane program was not found: set its path in Preferences > Add-ons > "
                       "Tervane Stars, or put it on PATH")


def _without_prefix(line):
    # "tervane render: ..." -> "..."
    head, sep, rest = line.partition(": ")
    return rest if sep and head.startswith("tervane") else line


def _is_noise(line):
    """Progress, summaries, warnings and the hints meant for a command line."""
    text = _without_prefix(line)
    return (text.startswith("warning: ") or text.startswith("looking through camera")
            or " not written" in text or "render it with" in text or "render them with" in text
            or " skipped of " in text)


def warnings_in(stderr):
    """The program's warnings, without its prefix."""
    out = []
    for line in stderr.splitlines():
        text = _without_prefix(line.strip())
        if text.startswith("warning: "):
            out.append(text[len("warning: "):])
    return out


def one_line(stderr, returncode, name="tervane"):
    """What went wrong, in one line: the module's message with the detail the program gives
    after it (the file searched for and where, the camera), else the program's own error."""
    lines = [line.strip() for line in stderr.splitlines() if line.strip()]
    for i, line in enumerate(lines):
        if line.startswith(MODULE_ERROR):
            text = line[len(MODULE_ERROR):].strip()
            if i + 1 < len(lines) and not lines[i + 1].startswith(MODULE_ERROR) and not _is_noise(lines[i + 1]):
                text += ": " + _without_prefix(lines[i + 1])
            return text
    useful = [_without_prefix(line) for line in lines if not _is_noise(line)]
    if useful:
        return useful[0]
    return f"{name} exited with {returncode}"


def run_full(args, program_path=None):
    """Runs the program with args; answers its standard output and its warnings. A failure
    raises ProgramError with the program's own message in one line."""
    path = resolve(program_path)
    try:
        done = subprocess.run([path] + list(args), capture_output=True, text=True, stdin=subprocess.DEVNULL)
    except OSError as e:
        raise ProgramError(f"{path}: {e.strerror}") from e
    if done.returncode != 0:
        raise ProgramError(one_line(done.stderr, done.returncode, os.path.basename(path)))
    return done.stdout, warnings_in(done.stderr)


def run(args, program_path=None):
    return run_full(args, program_path)[0]
