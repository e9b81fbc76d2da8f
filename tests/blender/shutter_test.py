# SPDX-License-Identifier: GPL-2.0-or-later
# With Blender's motion blur on, the stars' blur covers Blender's shutter. A far sphere,
# smeared by Blender's own motion blur as the camera pans, and a star just above it in the
# same direction, blurred by the filter (streak or sub-frames), must start and end within
# 1 pixel of each other, for the shutter centred on the frame, starting or ending there, in
# Cycles and in Eevee (whose motion blur settings Blender 3.4 keeps apart from Cycles').
#
# Where a blur starts and ends is read at half its height: a disc of chord c moving a length
# L > c in the shutter leaves a ramp of width c at each end whose middle is the disc's centre
# at the shutter's opening (or closing), whatever c is, so summing the sphere's rows keeps
# that point; the star's blur is a dot of star size drawn along the same track.
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shot  # noqa: E402

import bpy  # noqa: E402
import numpy as np  # noqa: E402

TOLERANCE = 1.0  # pixels
FRAME = 2
SPHERE = (48.0, 32.0)   # where the sphere is at the frame's time, pixels
STAR = (48.0, 20.0)     # the star, 12 pixels above it
STAR_SIZE = 1.0
CASES = [  # Blender's engine, its shutter position, its length in frames, the filter's settings
    ("CYCLES", "CENTER", 0.5, dict(blurOn=True, blurAmount=100, blurDimming=0, subframeOn=False)),
    ("CYCLES", "START", 0.5, dict(blurOn=True, blurAmount=60, blurDimming=0, subframeOn=False)),
    ("CYCLES", "END", 0.4, dict(blurOn=False, subframeOn=True, subdivisions=16)),
    ("EEVEE", "START", 0.5, dict(blurOn=True, blurAmount=60, blurDimming=0, subframeOn=False)),
]


def make_scene():
    scene = shot.make_scene(fps=24)
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj)
    scene.frame_start = scene.frame_end = FRAME
    scene.cycles.samples = 256
    scene.cycles.use_adaptive_sampling = False
    scene.cycles.filter_width = 0.01
    rig = bpy.data.objects.new("Rig", None)
    scene.collection.objects.link(rig)
    for frame, yaw in ((FRAME - 1, -0.15), (FRAME + 1, 0.15)):
        rig.rotation_euler = (0.0, 0.0, yaw)
        rig.keyframe_insert("rotation_euler", frame=frame)
    for curve in rig.animation_data.action.fcurves:
        for key in curve.keyframe_points:
            key.interpolation = "LINEAR"
    cam = bpy.data.objects.new("ShotCam", bpy.data.cameras.new("ShotLens"))
    scene.collection.objects.link(cam)
    cam.parent = rig
    cam.rotation_euler = (math.pi / 2, 0.0, 0.0)
    scene.camera = cam
    scene.frame_set(FRAME)
    centre = shot.direction_at(scene, *SPHERE)
    bpy.ops.mesh.primitive_uv_sphere_add(radius=1.8, location=tuple(centre * 100.0), segments=48, ring_count=24)
    return scene


def crossings(profile):
    """Where the profile first and last reaches half its height, between pixel centres."""
    half = profile.max() / 2.0
    above = np.nonzero(profile >= half)[0]
    first, last = above[0], above[-1]
    left = first - 0.5 + (half - profile[first - 1]) / (profile[first] - profile[first - 1])
    right = last + 0.5 + (profile[last] - half) / (profile[last] - profile[last + 1])
    return left, right


def blender_x(scene, direction, time):
    whole = math.floor(time)
    x, _ = shot.expected_position(scene, whole, direction, time - whole)
    return x


args = shot.arguments()
work = args["work"]
scripts = shot.install_addon(args["zip"], work)
failures = []
for engine, position, length, fields in CASES:
    scene = make_scene()
    if engine == "EEVEE":
        shot.use_eevee(scene)
        scene.eevee.taa_render_samples = 16
    shot.motion_blur(scene, length, position)
    star, centre = shot.direction_at(scene, *STAR), shot.direction_at(scene, *SPHERE)
    stars = os.path.join(work, "star.stb")
    shot.write_stars(stars, [star])
    shot.configure(scene, args["program"], stars, starSize=STAR_SIZE, **fields)
    name = f"{engine}-{position}-{'subframes' if fields.get('subframeOn') else 'streak'}"
    blend = os.path.join(work, name + ".blend")
    bpy.ops.wm.save_as_mainfile(filepath=blend)
    out = os.path.join(work, name, "f_")
    run = shot.render(blend, scripts, args["program"], out, True, how=("-f", str(FRAME)))
    assert run.returncode == 0 and not shot.reports(run), run.stderr
    pixels = shot.read_png(shot.frame_file(out, FRAME)).astype(np.float64)
    sphere = pixels[int(SPHERE[1]) - 6:int(SPHERE[1]) + 7, :, 3].sum(axis=0)
    lit = pixels[int(STAR[1]) - 4:int(STAR[1]) + 5, :, 0].sum(axis=0)
    opens = {"START": 0.0, "END": -length}.get(position, -length / 2)
    truth = [blender_x(scene, centre, FRAME + t) for t in (opens, opens + length)]
    # The star's blur is its dot, star size across, drawn along the track.
    (s0, s1), (t0, t1) = crossings(sphere), crossings(lit)
    t0, t1 = t0 + 0.5 * STAR_SIZE, t1 - 0.5 * STAR_SIZE
    print(f"{name}: Blender's shutter {FRAME + opens:.2f} to {FRAME + opens + length:.2f}: sphere's centre "
          f"{truth[0]:.2f} to {truth[1]:.2f} px; its blur {s0:.2f} to {s1:.2f}; the star's {t0:.2f} to {t1:.2f}; "
          f"start {t0 - s0:+.2f} px, end {t1 - s1:+.2f} px")
    if abs(t0 - s0) > TOLERANCE or abs(t1 - s1) > TOLERANCE:
        failures.append(f"{name}: the star's blur {t0:.2f} to {t1:.2f} px, the sphere's {s0:.2f} to {s1:.2f}")
    if abs(s0 - truth[0]) > TOLERANCE or abs(s1 - truth[1]) > TOLERANCE:
        failures.append(f"{name}: the sphere's blur {s0:.2f} to {s1:.2f} px is not where Blender's camera puts it, "
                        f"{truth[0]:.2f} to {truth[1]:.2f}: the measurement does not hold")
assert not failures, "\n".join(failures)
