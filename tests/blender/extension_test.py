# SPDX-License-Identifier: GPL-2.0-or-later
# The add-on as an extension, in a Blender that has them: the build's extension zip passes
# Blender's `--command extension validate`, declares the licence and the one permission it
# needs, installs with `install-file` into a fresh home, is enabled there as an extension
# (bl_ext.user_default.tervane_stars), and a .blend saved with Stars ticked renders its stars
# with `blender -b shot.blend -a` and nothing else: the extension finds the build's program.
import os
import subprocess
import sys
import tomllib
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shot  # noqa: E402

import bpy  # noqa: E402

MODULE = "bl_ext.user_default.tervane_stars"

args = shot.arguments()
work = args["work"]
extension = args["extension"]
env = {k: v for k, v in os.environ.items() if not k.startswith("BLENDER_USER_") and k != "XDG_CONFIG_HOME"}
env["PATH"] = "/usr/bin:/bin"  # no tervane on PATH: the program the build packed in is used
env["HOME"] = os.path.join(work, "home")
os.makedirs(env["HOME"])


def blender_command(*words):
    done = subprocess.run([bpy.app.binary_path, "--command", "extension"] + list(words), env=env,
                          capture_output=True, text=True)
    print(f"extension {words[0]}: exit {done.returncode}: {(done.stdout + done.stderr).strip()}")
    return done


validated = blender_command("validate", extension)
assert validated.returncode == 0, validated.stdout + validated.stderr

with zipfile.ZipFile(extension) as z:
    manifest = tomllib.loads(z.read("blender_manifest.toml").decode("utf-8"))
    names = set(z.namelist())
assert manifest["license"] == ["SPDX:GPL-2.0-or-later"], manifest["license"]
assert set(manifest["permissions"]) == {"files"}, manifest["permissions"]
# The build's fields and its program go into the extension as into the legacy zip.
assert {"__init__.py", "fields.json", "build_info.py", "presets/Filter_defaults.py"} <= names, sorted(names)

installed = blender_command("install-file", "--repo", "user_default", "--enable", extension)
assert installed.returncode == 0, installed.stdout + installed.stderr
shot.render_as_installed("extension", work, env, os.path.join(work, "known.stb"), MODULE)
