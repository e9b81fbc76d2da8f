# SPDX-License-Identifier: GPL-2.0-or-later
# Still renders of every kind: a render that writes nothing (F12, bpy.ops.render.render())
# shows the stars in the image "Stars Result" and leaves no file; one that writes
# (write_still, blender -b -f N) gets the stars in the file Blender actually wrote. Every
# star's box is where Blender's camera puts it, and nothing else changes.
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shot  # noqa: E402

import bpy  # noqa: E402
import numpy as np  # noqa: E402

args = shot.arguments()
work = args["work"]
scripts = shot.install_addon(args["zip"], work, args["program"])
scene = shot.make_scene()
sky, _ = shot.star_directions(scene)
stars = os.path.join(work, "known.stb")
shot.write_stars(stars, sky)
shot.configure(scene, args["program"], stars)
frame = shot.FRAMES[0] + 1
scene.frame_set(frame)
blend = os.path.join(work, "shot.blend")
bpy.ops.wm.save_as_mainfile(filepath=blend)


def check_stars(lit, plain, what):
    """Each star's box added where Blender's camera puts it; nothing else changed."""
    added = lit - plain
    near = set()
    for direction in sky:
        x, y = shot.expected_position(scene, frame, direction)
        want = {k: 256 * v for k, v in shot.box(x, y, 0.9, 255).items() if v}
        near |= set(want)
        got = {k: int(added[k[1], k[0], 0]) for k in want}
        assert got == want, f"{what}: star at ({x:.3f}, {y:.3f}): got {got}, want {want}"
    away = [(c, r) for r, c in zip(*np.nonzero(added.any(axis=2))) if (c, r) not in near]
    assert not away, f"{what}: pixels away from the stars changed: {away[:5]}"


def listing(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


# A render that writes nothing.
out = os.path.join(work, "nothing")
os.makedirs(out)
scene.render.filepath = os.path.join(out, "f_")
bpy.ops.render.render()
assert listing(out) == [], f"a still render wrote {listing(out)}"
result = bpy.data.images.get("Stars Result")
assert result is not None, "no Stars Result image"
assert tuple(result.size) == (shot.WIDTH, shot.HEIGHT), tuple(result.size)
plain_path = os.path.join(work, "render.png")
bpy.data.images["Render Result"].save_render(plain_path, scene=scene)
result.colorspace_settings.name = "Non-Color"  # the values as stored
values = np.empty(shot.WIDTH * shot.HEIGHT * 4, np.float32)
result.pixels.foreach_get(values)
lit = np.rint(values.reshape(shot.HEIGHT, shot.WIDTH, 4)[::-1] * 65535).astype(np.int64)
check_stars(lit, shot.read_png(plain_path), "Stars Result")
assert result.packed_file is not None and not result.filepath_raw, "Stars Result should live in memory only"

# write_still: Blender names the file without a frame number.
written = {}
for kind, on in (("stars", True), ("plain", False)):
    folder = os.path.join(work, f"still-{kind}")
    scene.tervane.enabled = on
    scene.render.filepath = os.path.join(folder, "still_")
    bpy.ops.render.render(write_still=True)
    assert listing(folder) == ["still_.png"], f"write_still ({kind}) wrote {listing(folder)}"
    written[kind] = shot.read_png(os.path.join(folder, "still_.png"))
check_stars(written["stars"], written["plain"], "write_still")

# blender -b shot.blend -f N: an animation of one frame, named with its number.
for kind, on in (("stars", True), ("plain", False)):
    run = shot.render(blend, scripts, args["program"], os.path.join(work, f"f-{kind}", "f_"), on,
                      how=("-f", str(frame)))
    assert run.returncode == 0 and not shot.reports(run), run.stderr
    assert listing(os.path.join(work, f"f-{kind}")) == [f"f_{frame:04d}.png"], listing(os.path.join(work, f"f-{kind}"))
check_stars(shot.read_png(shot.frame_file(os.path.join(work, "f-stars", "f_"), frame)),
            shot.read_png(shot.frame_file(os.path.join(work, "f-plain", "f_"), frame)), "-f")
print("Stars Result, write_still and -f all hold the render with", len(sky), "stars")

# A size above the dialog's range renders, with the program's warning as one Blender warning.
run = shot.render(blend, scripts, args["program"], os.path.join(work, "large", "f_"), True,
                  "s.tervane.starSize = 5.0", how=("-f", str(frame)))
warned = shot.reports(run, "Warning")
assert run.returncode == 0 and not shot.reports(run), run.stderr
assert len(warned) == 1 and "starSize" in warned[0] and "5" in warned[0], f"warnings: {warned}"
assert os.path.exists(shot.frame_file(os.path.join(work, "large", "f_"), frame)), "the large stars' frame"
print("star size 5:", warned[0])
