# What goes wrong is a Blender error report with the cause, Blender's frame stays exactly as
# Blender rendered it, and the animation stops there (a background render exits with 1).
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shot  # noqa: E402

import bpy  # noqa: E402
import numpy as np  # noqa: E402

args = shot.arguments()
work = args["work"]
os.makedirs(work, exist_ok=True)
scripts = shot.install_addon(args["zip"], work)
scene = shot.make_scene()
sky, behind_cube = shot.star_directions(scene)
stars = os.path.join(work, "known.stb")
shot.write_stars(stars, sky)
shot.configure(scene, args["program"], stars)
blend = os.path.join(work, "shot.blend")
bpy.ops.wm.save_as_mainfile(filepath=blend)

CASES = [  # name, program, setup, what the report says
    ("no program", os.path.join(work, "absent", "tervane"), "",
     f"the tervane program {os.path.join(work, 'absent', 'tervane')} does not exist"),
    ("orthographic camera", args["program"], "s.camera.data.type = 'ORTHO'",
     'camera "ShotCam" is orthographic'),
    ("panoramic camera", args["program"], "s.camera.data.type = 'PANO'", 'camera "ShotCam" is panoramic'),
    ("no star database", args["program"], f"s.tervane.fileName = {os.path.join(work, 'absent.stb')!r}",
     "Lumenfall Error: Can't locate star database file"),
    ("bad settings block", args["program"], f"s.tervane.settings_path = {os.path.join(work, 'absent.tvs')!r}",
     f"the settings block {os.path.join(work, 'absent.tvs')} does not exist"),
]
failures = []
first = shot.FRAMES[0]
for name, program, setup, message in CASES:
    plain = os.path.join(work, name.replace(" ", "-") + "-plain", "f_")
    run = shot.render(blend, scripts, args["program"], plain, False, "; ".join(filter(None, [setup, f"s.frame_end = {first}"])))
    assert run.returncode == 0, run.stderr
    want = shot.read_png(shot.frame_file(plain, first))
    out = os.path.join(work, name.replace(" ", "-"), "f_")
    run = shot.render(blend, scripts, program, out, True, setup)
    reports = [line for line in run.stderr.splitlines() if line.startswith("Error: Stars:")]
    print(f"{name}: exit {run.returncode}, {reports}")
    if run.returncode != 1:
        failures.append(f"{name}: Blender exited with {run.returncode}, not 1")
    if len(reports) != 1 or message not in reports[0]:
        failures.append(f"{name}: reports {reports}, expected one saying {message!r}")
    if not os.path.exists(shot.frame_file(out, first)):
        failures.append(f"{name}: Blender's frame {first} was not kept")
    elif not np.array_equal(shot.read_png(shot.frame_file(out, first)), want):
        failures.append(f"{name}: frame {first} is not as Blender rendered it")
    later = [f for f in range(first + 1, shot.FRAMES[1] + 1) if os.path.exists(shot.frame_file(out, f))]
    if later:
        failures.append(f"{name}: the animation went on to frames {later}")
    leftovers = [f for f in os.listdir(os.path.dirname(out)) if f.startswith(".")]
    if leftovers:
        failures.append(f"{name}: temporary files left: {leftovers}")
assert not failures, "\n".join(failures)
