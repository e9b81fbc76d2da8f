# SPDX-License-Identifier: GPL-2.0-or-later
# The user's ways in, each into a fresh home: scripts/install-blender-addon from a checkout,
# and `tervane blender-addon install` of a program installed into a prefix, which installs
# the prefix's add-on and program, never the build's. Then a .blend saved with Stars ticked
# renders with `blender -b shot.blend -a` and nothing else: the add-on finds the program it
# was installed with.
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shot  # noqa: E402

import bpy  # noqa: E402

args = shot.arguments()
work = args["work"]
env = {k: v for k, v in os.environ.items() if not k.startswith("BLENDER_USER_") and k != "XDG_CONFIG_HOME"}
env["PATH"] = "/usr/bin:/bin"  # no tervane on PATH: the one installed with the add-on is used
prefix = os.path.join(work, "prefix")
installed_into = subprocess.run(["cmake", "--install", args["build"], "--prefix", prefix], capture_output=True, text=True)
assert installed_into.returncode == 0, installed_into.stdout + installed_into.stderr
INSTALLERS = [  # name, command, the program the add-on must be told about
    ("script", [args["script"], args["zip"], "--blender", bpy.app.binary_path], args["program"]),
    ("installed program", [os.path.join(prefix, "bin", "tervane"), "blender-addon", "install", "--blender",
                           bpy.app.binary_path], os.path.join(prefix, "bin", "tervane")),
]

for installer, command, program in INSTALLERS:
    root = os.path.join(work, installer.replace(" ", "-"))
    home = os.path.join(root, "home")
    os.makedirs(home)
    env["HOME"] = home
    installed = subprocess.run(command, env=env, capture_output=True, text=True)
    assert installed.returncode == 0, installed.stdout + installed.stderr
    assert "tervane_stars installed in" in installed.stdout, installed.stdout
    folder = installed.stdout.split("tervane_stars installed in ", 1)[1].split(" and enabled")[0]
    with open(os.path.join(folder, "tervane-program"), encoding="utf-8") as f:
        told = f.read().strip()
    assert told == program, f"{installer}: the add-on was told to use {told}, not {program}"
    if installer == "installed program":
        # The installed add-on knows no build to fall back on.
        assert not os.path.exists(os.path.join(folder, "build_info.py")), f"{installer}: the build's add-on"
    shot.render_as_installed(installer, root, env, os.path.join(work, "known.stb"), "tervane_stars")
