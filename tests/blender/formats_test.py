# Output formats through the add-on: 8-bit RGB PNG and OpenEXR (half RGBA, float RGB) come
# out in the format the user chose, every pixel that no star reaches exactly as Blender
# wrote it (HDR values above 1 included), the stars where Blender's camera puts them.
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shot  # noqa: E402

import bpy  # noqa: E402
import numpy as np  # noqa: E402

CASES = [  # file format, depth, colour mode
    ("PNG", "8", "RGB"),
    ("PNG", "16", "RGB"),
    ("OPEN_EXR", "16", "RGBA"),
    ("OPEN_EXR", "32", "RGB"),
]
FRAME = shot.FRAMES[0]


def png_signature(path):
    with open(path, "rb") as f:
        head = f.read(33)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    width, height, depth, colour = struct.unpack(">IIBB", head[16:26])
    return {"size": (width, height), "depth": depth, "colour type": colour}


def exr_signature(path):
    """The EXR header's channels with their pixel types, and its compression."""
    with open(path, "rb") as f:
        data = f.read(4096)
    assert data[:4] == b"\x76\x2f\x31\x01", path
    at = data.index(b"channels\x00chlist\x00") + len(b"channels\x00chlist\x00") + 4
    channels = []
    while data[at] != 0:
        end = data.index(b"\x00", at)
        channels.append((data[at:end].decode(), struct.unpack("<i", data[end + 1:end + 5])[0]))
        at = end + 17
    at = data.index(b"compression\x00compression\x00") + len(b"compression\x00compression\x00") + 4
    return {"channels": channels, "compression": data[at]}


def load(path):
    """Pixels as stored, height x width x 4, top row first: PNG as integers, EXR as floats."""
    if path.endswith(".png"):
        from tervane_stars import png

        return png.read(path)[0].astype(np.float64)
    image = bpy.data.images.load(path, check_existing=False)
    image.colorspace_settings.name = "Non-Color"
    values = np.empty(image.size[0] * image.size[1] * 4, np.float32)
    image.pixels.foreach_get(values)
    bpy.data.images.remove(image)
    return values.reshape(shot.HEIGHT, shot.WIDTH, 4)[::-1].astype(np.float64)


args = shot.arguments()
work = args["work"]
os.makedirs(work, exist_ok=True)
scripts = shot.install_addon(args["zip"], work)
scene = shot.make_scene(fps=24)
sky, behind_cube = shot.star_directions(scene)
stars = os.path.join(work, "known.stb")
shot.write_stars(stars, sky + [behind_cube])
shot.configure(scene, args["program"], stars)
# A bright cube: values above 1 in EXR, which the program's 16-bit channels cannot hold.
material = bpy.data.materials.new("Hot")
material.use_nodes = True
material.node_tree.nodes["Principled BSDF"].inputs["Emission"].default_value = (3.0, 2.0, 1.0, 1.0)
bpy.data.objects["Cube"].data.materials.append(material)
blend = os.path.join(work, "shot.blend")
bpy.ops.wm.save_as_mainfile(filepath=blend)

near_stars = set()
for direction in sky:
    x, y = shot.expected_position(scene, FRAME, direction)
    near_stars |= set(shot.box(x, y, 0.9, 255))

failures = []
for fmt, depth, mode in CASES:
    name = f"{fmt}-{depth}-{mode}"
    ext = ".png" if fmt == "PNG" else ".exr"
    paths = {}
    for kind, enabled in (("stars", True), ("plain", False)):
        out = os.path.join(work, name, kind, "f_")
        setup = (f"s.frame_end = {FRAME}; i = s.render.image_settings; i.file_format = {fmt!r}; "
                 f"i.color_depth = {depth!r}; i.color_mode = {mode!r}")
        run = shot.render(blend, scripts, args["program"], out, enabled, setup)
        assert run.returncode == 0 and "Error" not in run.stderr, f"{name}: {run.stderr}"
        paths[kind] = shot.frame_file(out, FRAME, ext)
    signature = png_signature if fmt == "PNG" else exr_signature
    got, want = signature(paths["stars"]), signature(paths["plain"])
    if got != want:
        failures.append(f"{name}: written as {got}, Blender writes {want}")
    lit, plain = load(paths["stars"]), load(paths["plain"])
    changed = {(c, r) for r, c in zip(*np.nonzero((lit != plain).any(axis=2)))}
    brighter = {(c, r) for r, c in zip(*np.nonzero((lit[:, :, :3] > plain[:, :, :3]).any(axis=2)))}
    print(f"{name}: {len(changed)} pixels changed, {len(brighter)} brighter; largest value kept "
          f"{plain[:, :, :3].max():.3f}")
    if changed - near_stars:
        failures.append(f"{name}: pixels away from every star changed, first {sorted(changed - near_stars)[:4]}")
    if len(brighter) < len(sky):
        failures.append(f"{name}: only {len(brighter)} pixels got star light")
assert not failures, "\n".join(failures)
