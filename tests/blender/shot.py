# SPDX-License-Identifier: GPL-2.0-or-later
# The test shot, made by script inside Blender: a cube, and a camera parented to a scaled rig
# whose rotation and the camera's focal length are animated; film transparent, 96 x 64,
# Cycles with one sample. Also the add-on, unpacked from the build's zip, and a star
# database of known directions.
import math
import os
import shutil
import struct
import subprocess
import sys
import textwrap
import zipfile

import bpy
import numpy as np
from bpy_extras.object_utils import world_to_camera_view
from mathutils import Matrix, Vector

WIDTH, HEIGHT = 96, 64
# Far along the time line, where ticks and Blender's seconds part at 29.97 fps.
FRAMES = (1001, 1003)
# Blender's Z-up world to the program's Y-up one, and back.
TO_Y_UP = Matrix(((1.0, 0.0, 0.0), (0.0, 0.0, 1.0), (0.0, -1.0, 0.0)))
# Screen spots (pixels, the middle frame) that the stars are put at: spread over the sky around the
# cube, apart enough that no two stars' pixels meet in any frame; the last one lies behind
# the cube.
SKY_SPOTS = [(18.3, 12.6), (76.7, 11.2), (16.1, 52.4), (78.5, 53.8), (47.2, 7.3), (30.6, 55.1)]
CUBE_SPOT = (48.0, 32.0)


def arguments():
    """zip=, program= and work=, after --; the work folder starts empty."""
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    args = {k: v for k, v in (a.split("=", 1) for a in argv)}
    shutil.rmtree(args["work"], ignore_errors=True)
    os.makedirs(args["work"])
    return args


def install_addon(zip_path, workdir, program=None):
    """Unpacks the add-on where Blender's user scripts are looked for and enables it here."""
    scripts = os.path.join(workdir, "scripts")
    addons = os.path.join(scripts, "addons")
    os.makedirs(addons, exist_ok=True)
    with zipfile.ZipFile(zip_path) as z:
        z.extractall(addons)
    sys.path.insert(0, addons)
    import addon_utils

    addon_utils.enable("tervane_stars", default_set=True)
    if program:
        bpy.context.preferences.addons["tervane_stars"].preferences.program_path = program
    return scripts


def make_scene(fps=30, fps_base=1.0):
    scene = bpy.context.scene
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj)
    scene.render.engine = "CYCLES"
    scene.cycles.samples = 1
    scene.cycles.use_denoising = False
    scene.cycles.device = "CPU"
    scene.render.resolution_x, scene.render.resolution_y = WIDTH, HEIGHT
    scene.render.resolution_percentage = 100
    scene.render.film_transparent = True
    scene.render.fps, scene.render.fps_base = fps, fps_base
    scene.frame_start, scene.frame_end = FRAMES
    scene.render.image_settings.file_format = "PNG"
    scene.render.image_settings.color_mode = "RGBA"
    scene.render.image_settings.color_depth = "16"

    bpy.ops.mesh.primitive_cube_add(size=2.0, location=(0.0, 0.0, 0.0))
    world = bpy.data.worlds.new("World")
    scene.world = world
    light = bpy.data.objects.new("Sun", bpy.data.lights.new("Sun", "SUN"))
    scene.collection.objects.link(light)
    light.rotation_euler = (0.6, 0.2, 0.3)

    rig = bpy.data.objects.new("Rig", None)
    scene.collection.objects.link(rig)
    rig.scale = (1.5, 1.5, 1.5)
    for frame, yaw, pitch in ((FRAMES[0], 0.0, 0.0), (FRAMES[1], 0.1, 0.04)):
        rig.rotation_euler = (pitch, 0.0, yaw)
        rig.keyframe_insert("rotation_euler", frame=frame)
    cam_data = bpy.data.cameras.new("ShotLens")
    cam = bpy.data.objects.new("ShotCam", cam_data)
    scene.collection.objects.link(cam)
    cam.parent = rig
    cam.location = (0.0, -6.0, 0.4)
    cam.rotation_euler = (math.radians(88.0), 0.0, 0.0)
    for frame, lens in ((FRAMES[0], 30.0), (FRAMES[1], 38.0)):
        cam_data.lens = lens
        cam_data.keyframe_insert("lens", frame=frame)
    scene.camera = cam
    scene.frame_set(FRAMES[0] + 1)
    return scene


def use_eevee(scene):
    """Eevee as the render engine, under the name this Blender gives it (BLENDER_EEVEE in 3.4,
    BLENDER_EEVEE_NEXT in 4.3)."""
    for name in ("BLENDER_EEVEE", "BLENDER_EEVEE_NEXT"):
        try:
            scene.render.engine = name
            return
        except TypeError:
            continue
    raise RuntimeError("this Blender has no Eevee engine")


def motion_blur(scene, length, position):
    """Blender's motion blur on with this shutter, wherever this Blender keeps it for the scene's
    engine: Eevee's own settings in 3.4 (Cycles there: the render's, the position in Cycles'),
    the render's for every engine in 4.3."""
    eevee = "EEVEE" in scene.render.engine
    engine = scene.eevee if eevee else scene.cycles
    for name, value in (("use_motion_blur", True), ("motion_blur_shutter", length),
                        ("motion_blur_position", position)):
        if eevee and hasattr(engine, name):
            setattr(engine, name, value)
        else:
            setattr(scene.render if hasattr(scene.render, name) else engine, name, value)


def glowing(material, colour):
    """Gives the material's Principled BSDF this emission colour at strength 1, no specular
    reflection and the colour as its base. Blender 4 renamed the inputs ("Emission Color",
    "Specular IOR Level") and turned emission off by default (strength 0)."""
    node = material.node_tree.nodes["Principled BSDF"]

    def socket(*names):
        return next(node.inputs[n] for n in names if n in node.inputs)

    socket("Emission Color", "Emission").default_value = colour
    socket("Emission Strength").default_value = 1.0
    socket("Specular IOR Level", "Specular").default_value = 0.0
    socket("Base Color").default_value = colour


def direction_at(scene, px, py):
    """The Blender world direction that the scene's camera shows at pixel (px, py) now."""
    cam = scene.camera
    frame = cam.data.view_frame(scene=scene)
    right, left = max(c.x for c in frame), min(c.x for c in frame)
    top, bottom = max(c.y for c in frame), min(c.y for c in frame)
    local = Vector((left + (right - left) * px / WIDTH, top - (top - bottom) * py / HEIGHT, frame[0].z))
    return (cam.matrix_world.to_3x3().normalized() @ local).normalized()


def write_stars(path, directions):
    """A star database: the count, then x, y, z (Y up, 1000 long) and magnitude 0 per star."""
    with open(path, "wb") as f:
        f.write(struct.pack("<i", len(directions)))
        for d in directions:
            g = TO_Y_UP @ d * 1000.0
            f.write(struct.pack("<4fB", g.x, g.y, g.z, 0.0, 0))


def star_directions(scene):
    scene.frame_set(FRAMES[0] + 1)
    sky = [direction_at(scene, *p) for p in SKY_SPOTS]
    return sky, direction_at(scene, *CUBE_SPOT)


def expected_position(scene, frame, direction, subframe=0.0):
    """Where Blender's own camera puts the direction: pixels, rows from the top."""
    scene.frame_set(frame, subframe=subframe)
    cam = scene.camera
    point = cam.matrix_world.translation + direction * 1.0e4
    v = world_to_camera_view(scene, cam, point)
    return v.x * WIDTH, (1.0 - v.y) * HEIGHT


def configure(scene, program, star_file, **fields):
    s = scene.tervane
    s.enabled = True
    s.useFile = True
    s.fileName = star_file
    s.blurOn = False
    s.starSize = 0.9
    s.dimmest, s.brightest = 0, 255
    s.logScale = False
    for name, value in fields.items():
        setattr(s, name, value)


def render(blend, scripts, program, out, enabled=True, extra="", tmp=None, how=("-a",)):
    """blender -b shot.blend -a in a fresh Blender with the add-on enabled; answers the run.
    tmp: the temporary folder Blender and the add-on get."""
    # --addons would enable it without its preferences, so it is enabled as the user would.
    setup = ("import bpy, addon_utils; addon_utils.enable('tervane_stars', default_set=True); "
             "bpy.context.preferences.addons['tervane_stars'].preferences.program_path = %r; "
             "s = bpy.context.scene; s.tervane.enabled = %r; s.render.filepath = %r; %s"
             % (program, enabled, out, extra))
    env = dict(os.environ, BLENDER_USER_SCRIPTS=scripts)
    if tmp:
        os.makedirs(tmp, exist_ok=True)
        env["TMPDIR"] = tmp
    return subprocess.run([bpy.app.binary_path, "-b", "--factory-startup", blend, "--python-expr", setup] + list(how),
                          env=env, capture_output=True, text=True)


def render_as_installed(name, root, env, star_file, module):
    """With the add-on installed in env's home as module: a .blend saved there with Stars ticked
    renders with `blender -b shot.blend -a` and nothing else, and every frame has stars over
    Blender's own frame and no pixel darker than it."""
    make = f"""
    import sys, bpy
    sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
    import shot
    assert {module!r} in bpy.context.preferences.addons, sorted(bpy.context.preferences.addons.keys())
    scene = shot.make_scene()
    sky, _ = shot.star_directions(scene)
    shot.write_stars({star_file!r}, sky)
    scene.tervane.enabled = True
    scene.tervane.useFile = True
    scene.tervane.fileName = {star_file!r}
    scene.render.filepath = "//frames/f_"
    bpy.ops.wm.save_as_mainfile(filepath={os.path.join(root, "shot.blend")!r})
    """
    made = subprocess.run([bpy.app.binary_path, "-b", "--python-exit-code", "1", "--python-expr",
                           textwrap.dedent(make)], env=env, capture_output=True, text=True)
    assert made.returncode == 0, made.stdout + made.stderr
    run = subprocess.run([bpy.app.binary_path, "-b", os.path.join(root, "shot.blend"), "-a"], env=env,
                         capture_output=True, text=True)
    assert run.returncode == 0 and "Error" not in run.stderr, run.stdout + run.stderr
    plain = subprocess.run([bpy.app.binary_path, "-b", os.path.join(root, "shot.blend"), "--python-expr",
                            "import bpy; bpy.context.scene.tervane.enabled = False", "-o", "//plain/f_", "-a"],
                           env=env, capture_output=True, text=True)
    assert plain.returncode == 0, plain.stderr
    for frame in range(FRAMES[0], FRAMES[1] + 1):
        lit = read_png(frame_file(os.path.join(root, "frames", "f_"), frame))
        unlit = read_png(frame_file(os.path.join(root, "plain", "f_"), frame))
        brighter = (lit[:, :, :3] > unlit[:, :, :3]).any(axis=2).sum()
        print(f"{name} frame {frame}: {brighter} pixels brighter than Blender's own frame")
        assert brighter >= len(SKY_SPOTS), f"{name}, frame {frame}: no stars"
        assert (lit >= unlit).all(), f"{name}, frame {frame}: a pixel got darker"


def reports(run, kind="Error"):
    """The add-on's reports in a background run's standard error."""
    return [line for line in run.stderr.splitlines() if line.startswith(f"{kind}: Stars:")]


def srgb_encode(linear):
    """The sRGB curve: how the image editor shows a linear value with the Standard view."""
    return np.where(linear <= 0.0031308, linear * 12.92, 1.055 * np.power(linear, 1 / 2.4) - 0.055)


def frame_file(out, frame, ext=".png"):
    return f"{out}{frame:04d}{ext}"


def read_png(path):
    """Pixels as stored, height x width x 4 integers of the file's depth, top row first (no
    colour transform, no premultiplication), through Blender's own image loader."""
    image = bpy.data.images.load(path, check_existing=False)
    try:
        image.colorspace_settings.name = "Non-Color"
        image.alpha_mode = "CHANNEL_PACKED"
        width, height = image.size
        depth = 16 if image.depth > 32 else 8
        values = np.empty(width * height * 4, np.float32)
        image.pixels.foreach_get(values)
    finally:
        bpy.data.images.remove(image)
    top = (1 << depth) - 1
    return np.rint(values.reshape(height, width, 4)[::-1] * top).astype(np.int64)


def box(cx, cy, size, level):
    """The pixels of a size x size box of the given level at (cx, cy), as the filter deposits
    them on an empty sky: {(column, row): level}."""
    f32 = np.float32
    left = f32(f32(cx) - f32(size) * f32(0.5))
    top = f32(f32(cy) - f32(size) * f32(0.5))
    right, bottom = f32(left + f32(size)), f32(top + f32(size))
    c0, c1, r0, r1 = int(left), int(right), int(top), int(bottom)
    fl, fr = f32(1 - math.fmod(left, 1)), f32(math.fmod(right, 1))
    ft, fb = f32(1 - math.fmod(top, 1)), f32(math.fmod(bottom, 1))
    cols = {c0: fl, c1: fr} if c0 != c1 else {c0: f32(fl + fr - 1)}
    rows = {r0: ft, r1: fb} if r0 != r1 else {r0: f32(ft + fb - 1)}
    return {(c, r): int(float(wr) * float(wc) * level) for r, wr in rows.items() for c, wc in cols.items()}


def centroid(weights):
    total = sum(weights.values())
    x = sum(w * (c + 0.5) for (c, r), w in weights.items()) / total
    y = sum(w * (r + 0.5) for (c, r), w in weights.items()) / total
    return x, y, total
