# SPDX-License-Identifier: GPL-2.0-or-later
# Run inside Blender by bench/blender-cost: the time the Stars add-on adds to each frame of a
# 1920 x 1080 shot (a ship crossing a panning, zooming camera; Cycles, film transparent, the
# real sky) in each output format, against Blender's own time for the frame.
#
# The add-on's handlers are timed from the inside: everything it does for a frame (sampling
# the camera before it, running the program after Blender has written it) happens in them,
# on the render's own thread, so their time is exactly what the frame waits. The check when
# the render starts is timed apart, once per render. Blender's own frame time is from the
# end of the add-on's handler before the frame to the start of its handler after it:
# rendering and writing the file.
import os
import shutil
import statistics
import sys
import tempfile
import time
import zipfile

import bpy

args = dict(a.split("=", 1) for a in sys.argv[sys.argv.index("--") + 1:])
frames = int(args.get("frames", "6"))
samples = int(args.get("samples", "32"))
work = tempfile.mkdtemp(prefix="tervane-cost-")
addons = os.path.join(work, "addons")
with zipfile.ZipFile(args["zip"]) as z:
    z.extractall(addons)
sys.path.insert(0, addons)
import addon_utils  # noqa: E402

addon_utils.enable("tervane_stars", default_set=True)
bpy.context.preferences.addons["tervane_stars"].preferences.program_path = args["program"]
from tervane_stars import handlers  # noqa: E402

scene = bpy.context.scene
scene.render.engine = "CYCLES"
scene.cycles.samples = samples
scene.cycles.use_denoising = False
scene.cycles.device = "CPU"
scene.render.threads_mode = "FIXED"
scene.render.threads = int(args.get("threads", "8"))
scene.render.resolution_x, scene.render.resolution_y, scene.render.resolution_percentage = 1920, 1080, 100
scene.render.film_transparent = True
scene.frame_start, scene.frame_end = 1, frames
ship = bpy.data.objects["Cube"]
ship.scale = (2.5, 0.6, 0.4)
for frame, x in ((1, -6.0), (frames, 6.0)):
    ship.location = (x, 0.0, 0.0)
    ship.keyframe_insert("location", frame=frame)
cam = scene.camera
cam.location = (0.0, -14.0, 1.0)
for frame, yaw, lens in ((1, -0.25, 35.0), (frames, 0.25, 50.0)):
    cam.rotation_euler = (1.5, 0.0, yaw)
    cam.keyframe_insert("rotation_euler", frame=frame)
    cam.data.lens = lens
    cam.data.keyframe_insert("lens", frame=frame)
s = scene.tervane
s.enabled = True
bpy.ops.script.execute_preset(filepath=os.path.join(addons, "tervane_stars", "presets", "Real_sky,_HD.py"),
                              menu_idname="TERVANE_PT_presets")
s.enabled = True

spent = {}
marks = {}


def timed(name, fn):
    def wrapper(*a):
        start = time.perf_counter()
        if name == "write":
            marks["blender"].append(start - marks.pop("frame_start"))
        try:
            return fn(*a)
        finally:
            end = time.perf_counter()
            spent.setdefault(name, []).append(end - start)
            if name == "pre":
                marks["frame_start"] = end

    wrapper.__name__ = fn.__name__
    return wrapper


for handler_list, name in ((bpy.app.handlers.render_init, "init"), (bpy.app.handlers.render_pre, "pre"),
                           (bpy.app.handlers.render_write, "write")):
    for i, fn in enumerate(handler_list):
        if getattr(fn, "__module__", "").startswith("tervane_stars"):
            handler_list[i] = timed(name, fn)

FORMATS = [  # label, file format, depth, colour mode
    ("8-bit RGB PNG", "PNG", "8", "RGB"),
    ("16-bit RGBA PNG", "PNG", "16", "RGBA"),
    ("OpenEXR half RGBA", "OPEN_EXR", "16", "RGBA"),
]
rows = []
for label, fmt, depth, mode in FORMATS:
    i = scene.render.image_settings
    i.file_format, i.color_depth, i.color_mode = fmt, depth, mode
    scene.render.filepath = os.path.join(work, label.replace(" ", "-"), "f_")
    spent.clear()
    marks.clear()
    marks["blender"] = []
    bpy.ops.render.render(animation=True)
    if handlers.job is not None and handlers.job.failed:
        sys.exit(f"blender-cost: the render of {label} failed")
    # The first frame warms the caches of both; the medians are of the others.
    added = [p + w for p, w in zip(spent["pre"], spent["write"])][1:]
    own = marks["blender"][1:]
    rows.append((label, statistics.median(own), statistics.median(added), statistics.median(spent["pre"][1:]),
                 statistics.median(spent["write"][1:]), spent["init"][0]))

print(f"\n{'format':<20} {'Blender':>10} {'added':>10} {'share':>8} {'camera':>10} {'program':>10} {'check at start':>15}")
for label, own, added, pre, write, init in rows:
    print(f"{label:<20} {own * 1000:>8.0f} ms {added * 1000:>7.1f} ms {100 * added / own:>7.1f} % {pre * 1000:>7.1f} ms "
          f"{write * 1000:>7.1f} ms {init * 1000:>12.0f} ms")
print(f"(medians of frames 2 to {frames}; 1920 x 1080, Cycles {samples} samples, {scene.render.threads} threads; goal: "
      "at most 5 % and 40 ms)")
sys.stdout.flush()
shutil.rmtree(work, ignore_errors=True)
os._exit(0)
