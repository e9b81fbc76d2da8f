# SPDX-License-Identifier: MIT
# The camera the add-on hands the program, at every tick the filter asks for (the frame, the
# streak's view 160 ticks before, the sub-frames and theirs), puts each star within 0.001
# pixel of world_to_camera_view at Blender's time for that tick, projected as the filter
# projects: at 24 fps the streak's view is 0.8 of a frame back, at 29.97 fps a whole one.
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shot  # noqa: E402

import numpy as np  # noqa: E402
from mathutils import Quaternion, Vector  # noqa: E402

TOLERANCE = 0.001  # pixels

args = shot.arguments()
shot.install_addon(args["zip"], args["work"], args["program"])
from tervane_stars import camera, frames, ui  # noqa: E402


def project(sample, direction, aspect):
    """The filter's projection of a Y-up direction through one sample, from the values as the
    glTF scene stores them (float32)."""
    _, q, _, hfov = sample
    x, y, z, w = (float(c) for c in np.float32(q))
    yfov = float(np.float32(2.0 * math.atan(math.tan(0.5 * hfov) / aspect)))
    t = 1.0 / math.tan(math.atan(math.tan(0.5 * yfov) * aspect))
    p = Quaternion((w, x, y, z)).normalized().to_matrix().transposed() @ direction
    half = shot.WIDTH / 2
    return half - (p.x / p.z) * half * t, shot.HEIGHT / 2 + (p.y / p.z) * half * t


failures = []
for fps, base in ((24, 1.0), (30, 1.001)):
    scene = shot.make_scene(fps=fps, fps_base=base)
    sky, _ = shot.star_directions(scene)
    stars = os.path.join(args["work"], "known.stb")
    shot.write_stars(stars, sky)
    shot.configure(scene, args["program"], stars, blurOn=True, subframeOn=True, subdivisions=7, duration=1.3)
    aspect = frames.frame_aspect(scene)
    worst = 0.0
    for frame in range(shot.FRAMES[0], shot.FRAMES[1] + 1):
        scene.frame_set(frame)
        shot_ = frames.Shot(scene, scene.tervane, ui.FIELDS)
        try:
            prepared = shot_.frame(scene)
        finally:
            shot_.close()
        ticks, per_frame = prepared.ticks, prepared.ticks_per_frame
        if frame * per_frame - 160 not in ticks or frame * per_frame not in ticks or len(ticks) < 14:
            failures.append(f"{fps / base:.3f} fps frame {frame}: ticks {ticks}")
        if scene.frame_current != frame or scene.frame_subframe != 0.0:
            failures.append(f"frame {frame}: the scene was left at {scene.frame_current} + {scene.frame_subframe}")
        for sample in prepared.samples:
            at, sub = camera.blender_frame(sample[0], per_frame)
            for d in sky:
                sx, sy = project(sample, Vector(np.float32(shot.TO_Y_UP @ d * 1000.0)), aspect)
                ex, ey = shot.expected_position(scene, at, d, sub)
                worst = max(worst, abs(sx - ex), abs(sy - ey))
    print(f"{fps / base:.3f} fps: largest difference {worst:.2e} px")
    if worst > TOLERANCE:
        failures.append(f"{fps / base:.3f} fps: a star is {worst:.4f} px from world_to_camera_view")
assert not failures, "\n".join(failures)
