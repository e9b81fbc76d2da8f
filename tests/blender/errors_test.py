# SPDX-License-Identifier: GPL-2.0-or-later
# What goes wrong is one Blender error report with the cause and the detail that matters,
# never a command-line hint. What can be checked before the first frame stops the render
# before Blender renders anything (a background render exits with 1 and writes nothing); a
# frame that fails later stays as Blender rendered it, in the format chosen, and the
# animation stops there. No temporary file or folder is left.
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shot  # noqa: E402

import bpy  # noqa: E402
import numpy as np  # noqa: E402

args = shot.arguments()
work = args["work"]
scripts = shot.install_addon(args["zip"], work)
scene = shot.make_scene()
scene.render.image_settings.color_mode = "RGB"
scene.render.image_settings.color_depth = "8"
sky, behind_cube = shot.star_directions(scene)
stars = os.path.join(work, "known.stb")
shot.write_stars(stars, sky)
shot.configure(scene, args["program"], stars)
blend = os.path.join(work, "shot.blend")
bpy.ops.wm.save_as_mainfile(filepath=blend)
damaged = os.path.join(work, "damaged.tvs")
with open(damaged, "wb") as f:
    f.write(b"not a block")
absent = os.path.join(work, "absent", "tervane")
first, second = shot.FRAMES[0], shot.FRAMES[0] + 1
# The lens shifts from the second frame on: the first frame gets its stars, the second fails.
shift_later = (f"s.frame_current = {first}; c = s.camera.data; c.keyframe_insert('shift_x', frame={first}); c.shift_x = 0.2; "
               f"c.keyframe_insert('shift_x', frame={second}); s.frame_set({first})")

CASES = [  # name, program, setup, what the one report says, frames with stars before the failure
    ("no program", absent, "", [f"the tervane program {absent} does not exist"], 0),
    ("orthographic camera", args["program"], "s.camera.data.type = 'ORTHO'", ['camera "ShotCam" is orthographic'], 0),
    ("panoramic camera", args["program"], "s.camera.data.type = 'PANO'", ['camera "ShotCam" is panoramic'], 0),
    ("lens shift", args["program"], "s.camera.data.shift_y = 0.1", ['camera "ShotCam" has a lens shift'], 0),
    ("no star database", args["program"], f"s.tervane.fileName = {os.path.join(work, 'absent.stb')!r}",
     ["Can't locate star database file", f'"{os.path.join(work, "absent.stb")}" is in none of'], 0),
    ("no settings block", args["program"], f"s.tervane.settings_path = {os.path.join(work, 'absent.tvs')!r}",
     [f"{os.path.join(work, 'absent.tvs')}: cannot open settings file"], 0),
    ("damaged settings block", args["program"], f"s.tervane.settings_path = {damaged!r}",
     [f"{damaged}: a settings block is 596 bytes"], 0),
    ("output format", args["program"], "s.render.image_settings.file_format = 'JPEG'",
     ["frames in JPEG cannot take stars"], 0),
    ("shift from the second frame", args["program"], shift_later,
     [f"frame {second}:", 'camera "ShotCam" has a lens shift'], 1),
]
failures = []
for name, program, setup, message, good in CASES:
    folder = name.replace(" ", "-")
    ext = ".jpg" if "JPEG" in setup else ".png"
    plain = os.path.join(work, folder + "-plain", "f_")
    if good:
        run = shot.render(blend, scripts, args["program"], plain, False, setup)
        assert run.returncode == 0, run.stderr
    out = os.path.join(work, folder, "f_")
    tmp = os.path.join(work, folder + "-tmp")
    run = shot.render(blend, scripts, program, out, True, setup, tmp=tmp)
    said = shot.reports(run)
    print(f"{name}: exit {run.returncode}, {said}")
    if run.returncode != 1:
        failures.append(f"{name}: Blender exited with {run.returncode}, not 1")
    if len(said) != 1 or not all(m in said[0] for m in message):
        failures.append(f"{name}: reports {said}, expected one saying {message}")
    elif any(hint in said[0] for hint in ("--frames", "warning", "\n")):
        failures.append(f"{name}: the report carries a command-line hint or a warning: {said[0]}")
    written = sorted(f for f in range(first, shot.FRAMES[1] + 1) if os.path.exists(shot.frame_file(out, f, ext)))
    want = list(range(first, first + good + 1)) if good else []
    if written != want:
        failures.append(f"{name}: frames {written} written, expected {want}")
    if good:
        failed = shot.frame_file(out, first + good)
        with open(failed, "rb") as f:
            colour_type = f.read(26)[25]
        if colour_type != 2:
            failures.append(f"{name}: the failed frame has PNG colour type {colour_type}, not RGB (2)")
        if not np.array_equal(shot.read_png(failed), shot.read_png(shot.frame_file(plain, first + good))):
            failures.append(f"{name}: the failed frame is not Blender's own")
        if np.array_equal(shot.read_png(shot.frame_file(out, first)), shot.read_png(shot.frame_file(plain, first))):
            failures.append(f"{name}: frame {first} has no stars")
    leftovers = [f for f in os.listdir(os.path.dirname(out)) if f.startswith(".")] if written else []
    leftovers += os.listdir(tmp)
    if leftovers:
        failures.append(f"{name}: temporary files left: {leftovers}")
assert not failures, "\n".join(failures)
