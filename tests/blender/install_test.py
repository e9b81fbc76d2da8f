# SPDX-License-Identifier: GPL-2.0-or-later
# The user's ways in, each into a fresh home: scripts/install-blender-addon from a checkout,
# and `tervane blender-addon install` of a program installed into a prefix, which installs
# the prefix's add-on and program, never the build's. Then a .blend saved with Stars ticked
# renders with `blender -b shot.blend -a` and nothing else: the add-on finds the program it
# was installed with.
import os
import subprocess
import sys
import textwrap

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
    star_file = os.path.join(work, "known.stb")
    make = f"""
    import sys, bpy
    sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
    import shot
    scene = shot.make_scene()
    sky, _ = shot.star_directions(scene)
    shot.write_stars({star_file!r}, sky)
    scene.tervane.enabled = True
    scene.tervane.useFile = True
    scene.tervane.fileName = {star_file!r}
    scene.render.filepath = "//frames/f_"
    bpy.ops.wm.save_as_mainfile(filepath={os.path.join(root, "shot.blend")!r})
    """
    made = subprocess.run([bpy.app.binary_path, "-b", "--python-exit-code", "1", "--python-expr",
                           textwrap.dedent(make)], env=env, capture_output=True, text=True)
    assert made.returncode == 0, made.stdout + made.stderr
    run = subprocess.run([bpy.app.binary_path, "-b", os.path.join(root, "shot.blend"), "-a"], env=env,
                         capture_output=True, text=True)
    assert run.returncode == 0 and "Error" not in run.stderr, run.stdout + run.stderr
    plain = subprocess.run([bpy.app.binary_path, "-b", os.path.join(root, "shot.blend"), "--python-expr",
                            "import bpy; bpy.context.scene.tervane.enabled = False", "-o", "//plain/f_", "-a"],
                           env=env, capture_output=True, text=True)
    assert plain.returncode == 0, plain.stderr
    for frame in range(shot.FRAMES[0], shot.FRAMES[1] + 1):
        lit = shot.read_png(shot.frame_file(os.path.join(root, "frames", "f_"), frame))
        unlit = shot.read_png(shot.frame_file(os.path.join(root, "plain", "f_"), frame))
        brighter = (lit[:, :, :3] > unlit[:, :, :3]).any(axis=2).sum()
        print(f"{installer} frame {frame}: {brighter} pixels brighter than Blender's own frame")
        assert brighter >= len(shot.SKY_SPOTS), f"frame {frame}: no stars"
        assert (lit >= unlit).all(), f"frame {frame}: a pixel got darker"
