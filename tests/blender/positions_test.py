# SPDX-License-Identifier: GPL-2.0-or-later
# Frames rendered with `blender -b shot.blend -a` through the add-on: every star's centroid
# agrees with the box the filter draws where Blender's own camera puts its direction, no
# star light falls on the opaque cube, and the rest of Blender's frame is kept exactly.
# Run at 29.97 fps, where the program's whole ticks per frame are not Blender's.
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shot  # noqa: E402

import bpy  # noqa: E402

TOLERANCE = 0.01  # pixels
LEVEL = 255       # magnitude 0 on the linear scale 0 to 255
SIZE = 0.9

args = shot.arguments()
work = args["work"]
os.makedirs(work, exist_ok=True)
scripts = shot.install_addon(args["zip"], work)
scene = shot.make_scene(fps=30, fps_base=1.001)
sky, behind_cube = shot.star_directions(scene)
stars = os.path.join(work, "known.stb")
shot.write_stars(stars, sky + [behind_cube])
shot.configure(scene, args["program"], stars)
blend = os.path.join(work, "shot.blend")
bpy.ops.wm.save_as_mainfile(filepath=blend)

out, ref, sub = (os.path.join(work, name, "f_") for name in ("stars", "plain", "subframes"))
# Two sub-frames half a frame apart: the second looks through Blender's camera at f + 0.5.
for path, enabled, extra in ((out, True, ""), (ref, False, ""),
                             (sub, True, "s.tervane.subframeOn = True; s.tervane.subdivisions = 2; "
                                         "s.tervane.duration = 1.0")):
    run = shot.render(blend, scripts, args["program"], path, enabled, extra)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "Error" not in run.stderr, run.stderr

failures = []
worst = 0.0
for frame in range(shot.FRAMES[0], shot.FRAMES[1] + 1):
    lit = shot.read_png(shot.frame_file(out, frame))
    plain = shot.read_png(shot.frame_file(ref, frame))
    assert lit.shape == (shot.HEIGHT, shot.WIDTH, 4), lit.shape
    added = lit - plain
    assert (added[:, :, 3] == 0).all(), "alpha changed"
    assert (added >= 0).all(), "a channel got darker"
    # Opaque pixels, the cube's, are Blender's exactly; so is everything no star reached.
    opaque = plain[:, :, 3] == 65535
    assert opaque.sum() > 300, "the cube should cover the middle of the frame"
    assert (added[opaque] == 0).all(), f"frame {frame}: star light on the opaque cube"
    claimed = set()
    for i, direction in enumerate(sky):
        x, y = shot.expected_position(scene, frame, direction)
        want = shot.box(x, y, SIZE, LEVEL)
        wx, wy, _ = shot.centroid(want)
        window = {(c, r): int(added[r, c, 0]) // 256
                  for r in range(int(y) - 2, int(y) + 3) for c in range(int(x) - 2, int(x) + 3)
                  if 0 <= r < shot.HEIGHT and 0 <= c < shot.WIDTH}
        claimed |= set(window)
        got = {k: v for k, v in window.items() if v > 0}
        if not got:
            failures.append(f"frame {frame} star {i}: nothing drawn near ({x:.3f}, {y:.3f})")
            continue
        gx, gy, _ = shot.centroid(got)
        error = max(abs(gx - wx), abs(gy - wy))
        worst = max(worst, error)
        print(f"frame {frame} star {i}: Blender ({x:.4f}, {y:.4f}) box centroid ({wx:.4f}, {wy:.4f}) "
              f"drawn ({gx:.4f}, {gy:.4f}) error {error:.5f} px")
        if error > TOLERANCE:
            failures.append(f"frame {frame} star {i}: centroid off by {error:.4f} px")
    stray = [(c, r) for r in range(shot.HEIGHT) for c in range(shot.WIDTH)
             if added[r, c, :3].any() and (c, r) not in claimed]
    if stray:
        failures.append(f"frame {frame}: light at {stray[:5]} away from every star")
    # Each sub-frame weighs exactly a half, so the frame is the plate plus half of each box.
    halves = shot.read_png(shot.frame_file(sub, frame)) - plain
    want = {}
    for direction in sky:
        for subframe in (0.0, 0.5):
            x, y = shot.expected_position(scene, frame, direction, subframe)
            for pixel, level in shot.box(x, y, SIZE, LEVEL).items():
                want[pixel] = want.get(pixel, 0) + 128 * level
    got = {(c, r): int(halves[r, c, 0]) for r in range(shot.HEIGHT) for c in range(shot.WIDTH) if halves[r, c, 0]}
    want = {k: v for k, v in want.items() if v and 0 < k[0] < shot.WIDTH and 0 < k[1] < shot.HEIGHT}
    if got != want:
        wrong = sorted(set(got) ^ set(want) | {k for k in got if k in want and got[k] != want[k]})
        failures.append(f"frame {frame} sub-frames: {len(wrong)} pixels differ from the boxes at f and f + 0.5, "
                        f"first {wrong[:3]}: got {[got.get(k) for k in wrong[:3]]}, want {[want.get(k) for k in wrong[:3]]}")
print(f"largest centroid error {worst:.5f} px")
assert not failures, "\n".join(failures)
