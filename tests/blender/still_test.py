# A still render (F12) shows the stars in the image "Stars Result" and writes no file.
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shot  # noqa: E402

import bpy  # noqa: E402
import numpy as np  # noqa: E402

args = shot.arguments()
work = args["work"]
shot.install_addon(args["zip"], work, args["program"])
scene = shot.make_scene()
sky, _ = shot.star_directions(scene)
stars = os.path.join(work, "known.stb")
shot.write_stars(stars, sky)
shot.configure(scene, args["program"], stars)
out = os.path.join(work, "out")
os.makedirs(out)
scene.render.filepath = os.path.join(out, "f_")
frame = shot.FRAMES[0] + 1
scene.frame_set(frame)
bpy.ops.render.render()

assert os.listdir(out) == [], f"a still render wrote {os.listdir(out)}"
result = bpy.data.images.get("Stars Result")
assert result is not None, "no Stars Result image"
assert tuple(result.size) == (shot.WIDTH, shot.HEIGHT), tuple(result.size)
plain_path = os.path.join(work, "render.png")
settings = scene.render.image_settings
bpy.data.images["Render Result"].save_render(plain_path, scene=scene)
result.colorspace_settings.name = "Non-Color"  # the values as stored
values = np.empty(shot.WIDTH * shot.HEIGHT * 4, np.float32)
result.pixels.foreach_get(values)
lit = np.rint(values.reshape(shot.HEIGHT, shot.WIDTH, 4)[::-1] * 65535).astype(np.int64)
plain = shot.read_png(plain_path)
added = lit - plain
for direction in sky:
    x, y = shot.expected_position(scene, frame, direction)
    want = {k: 256 * v for k, v in shot.box(x, y, 0.9, 255).items() if v}
    got = {k: int(added[k[1], k[0], 0]) for k in want}
    assert got == want, f"star at ({x:.3f}, {y:.3f}): got {got}, want {want}"
near = set()
for direction in sky:
    near |= set(shot.box(*shot.expected_position(scene, frame, direction), 0.9, 255))
away = [(c, r) for r, c in zip(*np.nonzero(added.any(axis=2))) if (c, r) not in near]
assert not away, f"pixels away from the stars changed: {away[:5]}"
assert result.packed_file is not None and not result.filepath_raw, "Stars Result should live in memory only"
print("Stars Result holds the render with", len(sky), "stars")
