# SPDX-License-Identifier: GPL-2.0-or-later
# Output formats through the add-on: PNG (8 and 16 bit, RGB and RGBA) and OpenEXR (half
# RGBA, float RGB) come out in the format the user chose, with Blender's metadata, every pixel
# that no star reaches as Blender wrote it (OpenEXR exactly, HDR values above 1 included; PNG
# within 1 level, Blender's own dither), alpha edges of a cube moving under Blender's motion
# blur included, and the stars where Blender's camera puts them.
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shot  # noqa: E402

import bpy  # noqa: E402
import numpy as np  # noqa: E402

# A straight PNG holds colour clipped to 1 before alpha divides it out, so the frame over black
# can be had back from it only where the colour is at most 1: the PNG cases' cube is lit and
# coloured to stay below that, the OpenEXR cases' glows far above it.
DIM, HOT = (0.3, 0.2, 0.1, 1.0), (3.0, 2.0, 1.0, 1.0)
CASES = [  # file format, depth, colour mode, cube's glow, largest difference from Blender's frame away from stars
    ("PNG", "8", "RGB", DIM, 1),
    ("PNG", "16", "RGB", DIM, 257),
    ("PNG", "16", "RGBA", DIM, 257),
    ("OPEN_EXR", "16", "RGBA", HOT, 0),
    ("OPEN_EXR", "32", "RGB", HOT, 0),
]
FRAME = shot.FRAMES[0]


def png_signature(path):
    with open(path, "rb") as f:
        head = f.read(33)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    width, height, depth, colour = struct.unpack(">IIBB", head[16:26])
    return {"size": (width, height), "depth": depth, "colour type": colour}


def png_texts(path):
    """The keywords of a PNG's text chunks (tEXt, zTXt, iTXt)."""
    with open(path, "rb") as f:
        data = f.read()
    at, keys = 8, set()
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        if kind in (b"tEXt", b"zTXt", b"iTXt"):
            keys.add(data[at + 8:at + 8 + length].split(b"\x00", 1)[0].decode("latin-1"))
        at += 12 + length
    return keys


def exr_attributes(path):
    """The names of an OpenEXR header's attributes."""
    with open(path, "rb") as f:
        data = f.read(1 << 16)
    at, names = 8, set()
    while data[at] != 0:
        name_end = data.index(b"\x00", at)
        type_end = data.index(b"\x00", name_end + 1)
        size = int.from_bytes(data[type_end + 1:type_end + 5], "little")
        names.add(data[at:name_end].decode("latin-1"))
        at = type_end + 5 + size
    return names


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
        return shot.read_png(path).astype(np.float64)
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
shot.glowing(material, HOT)
cube = bpy.data.objects["Cube"]
cube.data.materials.append(material)
# Moving under Blender's motion blur: a see-through smear of part-transparent pixels.
for frame, x in ((FRAME - 1, -0.6), (FRAME + 1, 0.6)):
    cube.location.x = x
    cube.keyframe_insert("location", frame=frame)
scene.render.use_motion_blur = True
scene.cycles.samples = 16  # anti-aliased edges
# The sRGB curve from scene to file, and no noise added on the way, so that two renders of
# the frame agree to the level.
scene.view_settings.view_transform = "Standard"
scene.render.dither_intensity = 0.0
blend = os.path.join(work, "shot.blend")
bpy.ops.wm.save_as_mainfile(filepath=blend)

near_stars = set()
for direction in sky:
    x, y = shot.expected_position(scene, FRAME, direction)
    near_stars |= set(shot.box(x, y, 0.9, 255))

failures = []
light = {}  # star light added in the open sky, per case, as the image editor shows it with Standard
for fmt, depth, mode, glow, tolerance in CASES:
    name = f"{fmt}-{depth}-{mode}"
    ext = ".png" if fmt == "PNG" else ".exr"
    paths = {}
    kinds = [("stars", True, mode), ("plain", False, mode)]
    if mode == "RGB" and fmt == "PNG":
        kinds.append(("alpha", False, "RGBA"))  # Blender's own RGBA frame: what the edges were
    for kind, enabled, colours in kinds:
        out = os.path.join(work, name, kind, "f_")
        setup = (f"s.frame_end = {FRAME}; i = s.render.image_settings; i.file_format = {fmt!r}; "
                 f"i.color_depth = {depth!r}; i.color_mode = {colours!r}; "
                 f"import sys; sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r}); import shot; "
                 f"shot.glowing(bpy.data.materials['Hot'], {glow})")
        run = shot.render(blend, scripts, args["program"], out, enabled, setup)
        assert run.returncode == 0 and not shot.reports(run), f"{name}: {run.stderr}"
        paths[kind] = shot.frame_file(out, FRAME, ext)
    signature = png_signature if fmt == "PNG" else exr_signature
    got, want = signature(paths["stars"]), signature(paths["plain"])
    if got != want:
        failures.append(f"{name}: written as {got}, Blender writes {want}")
    texts = png_texts if fmt == "PNG" else exr_attributes
    got, want = texts(paths["stars"]), texts(paths["plain"])
    if not want <= got:
        failures.append(f"{name}: Blender's metadata {sorted(want - got)} lost")
    lit, plain = load(paths["stars"]), load(paths["plain"])
    sky_pixels = plain[:, :, 3] == 0
    added = (lit[:, :, :3] - plain[:, :, :3])[sky_pixels]
    light[name] = added / ((1 << int(depth)) - 1) if fmt == "PNG" else shot.srgb_encode(np.maximum(added, 0.0))
    difference = np.abs(lit - plain).max(axis=2)
    away = np.ones(difference.shape, bool)
    for c, r in near_stars:
        away[r, c] = False
    brighter = {(c, r) for r, c in zip(*np.nonzero((lit[:, :, :3] > plain[:, :, :3]).any(axis=2)))}
    print(f"{name}: {int((difference > 0).sum())} pixels differ, {len(brighter)} brighter; largest difference "
          f"away from the stars {difference[away].max():.4g}; largest value kept {plain[:, :, :3].max():.3f}")
    # Opaque and transparent pixels exactly (to the level); part-transparent ones of a PNG as
    # far as its straight colour holds them: one whose colour came out above 1 was clipped
    # before alpha divided it, and no frame over black can be had back from it.
    edges = np.zeros(difference.shape, bool)
    if "alpha" in paths:
        alpha = load(paths["alpha"])
        edges = away & (alpha[:, :, 3] > 0) & (alpha[:, :, 3] < (1 << int(depth)) - 1)
        straight = np.abs(alpha[:, :, :3] - plain[:, :, :3]).max(axis=2)[edges]
        now = difference[edges]
        clipped = edges & (alpha[:, :, :3].max(axis=2) >= (1 << int(depth)) - 1)
        kept = difference[edges & ~clipped]
        print(f"{name}: {int(edges.sum())} part-transparent pixels away from the stars; Blender's straight colour "
              f"differs from its RGB frame by up to {straight.max():.0f} (median {np.median(straight):.0f}) levels, "
              f"the add-on's RGB frame by up to {now.max():.0f} (median {np.median(now):.0f}); of the "
              f"{kept.size} whose straight colour is not clipped, by up to {kept.max():.0f}")
        if kept.max() > tolerance:
            failures.append(f"{name}: a part-transparent pixel differs from Blender's own frame by {kept.max():.0f}")
    solid = away & ~edges
    if difference[solid].max() > tolerance:
        worst = np.unravel_index(np.argmax(np.where(solid, difference, 0)), difference.shape)
        failures.append(f"{name}: a pixel away from every star differs by {difference[solid].max():.4g}, "
                        f"at column {worst[1]}, row {worst[0]}")
    if len(brighter) < len(sky):
        failures.append(f"{name}: only {len(brighter)} pixels got star light")
# A star reads the same in a PNG frame and in a scene-linear OpenEXR frame.
png_light, exr_light = light["PNG-16-RGBA"], light["OPEN_EXR-16-RGBA"]
lit = png_light > 0
gap = np.abs(png_light - exr_light)[lit]
print(f"star light in the open sky, PNG against OpenEXR through the sRGB curve: {int(lit.sum())} channel values, "
      f"largest difference {gap.max():.4f} (1/255 = {1 / 255:.4f})")
if gap.max() > 1.5 / 255:
    failures.append(f"a star in the OpenEXR frame shows {gap.max():.4f} away from the PNG frame's")
assert not failures, "\n".join(failures)
