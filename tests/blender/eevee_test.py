# SPDX-License-Identifier: GPL-2.0-or-later
# The add-on with Eevee beside Cycles: a frame rendered by Eevee through the add-on has every
# star where Blender's camera puts it (the centroid of the box the filter draws, within 0.01
# pixel) and no star light on the opaque cube. Eevee renders without a display through EGL.
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shot  # noqa: E402

import bpy  # noqa: E402

TOLERANCE = 0.01  # pixels

args = shot.arguments()
work = args["work"]
scripts = shot.install_addon(args["zip"], work)
scene = shot.make_scene()
shot.use_eevee(scene)
scene.eevee.taa_render_samples = 1
sky, behind_cube = shot.star_directions(scene)
stars = os.path.join(work, "known.stb")
shot.write_stars(stars, sky + [behind_cube])
shot.configure(scene, args["program"], stars)
blend = os.path.join(work, "shot.blend")
bpy.ops.wm.save_as_mainfile(filepath=blend)

frame = shot.FRAMES[0] + 1
out, ref = (os.path.join(work, name, "f_") for name in ("stars", "plain"))
for path, enabled in ((out, True), (ref, False)):
    run = shot.render(blend, scripts, args["program"], path, enabled, how=("-f", str(frame)))
    assert run.returncode == 0 and not shot.reports(run), run.stdout + run.stderr

lit, plain = shot.read_png(shot.frame_file(out, frame)), shot.read_png(shot.frame_file(ref, frame))
added = lit - plain
opaque = plain[:, :, 3] == 65535
assert opaque.sum() > 300, "the cube should cover the middle of the frame"
assert (added[opaque] == 0).all(), "star light on the opaque cube"
failures = []
for i, direction in enumerate(sky):
    x, y = shot.expected_position(scene, frame, direction)
    wx, wy, _ = shot.centroid(shot.box(x, y, 0.9, 255))
    window = {(c, r): int(added[r, c, 0])
              for r in range(int(y) - 2, int(y) + 3) for c in range(int(x) - 2, int(x) + 3)
              if 0 <= r < shot.HEIGHT and 0 <= c < shot.WIDTH and added[r, c, 0] > 0}
    if not window:
        failures.append(f"star {i}: nothing drawn near ({x:.3f}, {y:.3f})")
        continue
    gx, gy, _ = shot.centroid(window)
    error = max(abs(gx - wx), abs(gy - wy))
    print(f"Eevee star {i}: Blender ({x:.4f}, {y:.4f}), drawn ({gx:.4f}, {gy:.4f}), error {error:.5f} px")
    if error > TOLERANCE:
        failures.append(f"star {i}: centroid off by {error:.4f} px")
assert not failures, "\n".join(failures)
