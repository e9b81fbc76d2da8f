# SPDX-License-Identifier: GPL-2.0-or-later
# One render through the program. When the render starts, a Shot checks everything a frame
# will need (the program, the camera, the settings, the star file, the output format) and
# asks the program once for the camera ticks of every frame. For each frame, a Frame samples
# Blender's camera at those ticks; the frame Blender wrote is the plate, and one run of the
# program writes the frame in the user's format (depth, channels, values, metadata) into a
# temporary file beside it, which a rename puts in the frame's place, so an interrupted
# render never leaves half a frame.
import json
import math
import os
import shutil
import tempfile

import bpy
from . import camera, program


class FrameError(Exception):
    pass


FORMATS = {"PNG": ".png", "OPEN_EXR": ".exr"}
# The filter's streak starts at the view this many ticks before the frame's.
STREAK_TICKS = 160


def fps(scene):
    return scene.render.fps / scene.render.fps_base


def pixel_aspect(scene):
    # The filter scales rows by the pixel's width over its height.
    return scene.render.pixel_aspect_x / scene.render.pixel_aspect_y


def frame_aspect(scene):
    r = scene.render
    return (r.resolution_x * r.pixel_aspect_x) / (r.resolution_y * r.pixel_aspect_y)


def frame_size(scene):
    r = scene.render
    scale = r.resolution_percentage / 100.0
    return max(1, int(r.resolution_x * scale)), max(1, int(r.resolution_y * scale))


def check_format(image_settings, mode=None):
    if image_settings.file_format not in FORMATS:
        raise FrameError(f"frames in {image_settings.file_format} cannot take stars: choose PNG or OpenEXR output")
    if (mode or image_settings.color_mode) not in ("RGB", "RGBA"):
        raise FrameError(f"frames in {mode or image_settings.color_mode} cannot take stars: choose RGB or RGBA")


def settings_args(settings, fields):
    if settings.settings_path:
        path = bpy.path.abspath(settings.settings_path)
        if not os.path.isfile(path):
            raise FrameError(f"the settings block {path} does not exist")
        return ["--settings", path]
    args = []
    for field in fields:
        for assignment in field.assignments(settings):
            args += ["--set", assignment]
    return args


def block_values(settings, fields):
    """The settings the frames will use, by field name: the block's when one is named."""
    if not settings.settings_path:
        return {f.name: getattr(settings, f.attr) for f in fields if f.kind != "colour"}
    shown = program.run(["settings", "show", bpy.path.abspath(settings.settings_path)])
    values = {}
    for line in shown.splitlines():
        name, sep, value = line.partition(" = ")
        if sep:
            try:
                values[name.strip()] = float(value.strip().strip('"'))
            except ValueError:
                values[name.strip()] = value.strip()
    return values


def _first_setting(owners, name):
    for owner in owners:
        if owner is not None and hasattr(owner, name):
            return getattr(owner, name)
    return None


def shutter(scene):
    """Blender's shutter as (opens, closes) in frames from the frame's time, or None when its
    motion blur is off. Each engine keeps these in its own settings, the render's as fallback."""
    r = scene.render
    engine_settings = getattr(scene, "eevee", None) if "EEVEE" in r.engine else getattr(scene, "cycles", None)
    owners = (engine_settings, r) if "EEVEE" in r.engine else (r, engine_settings)
    if r.engine not in ("CYCLES",) and "EEVEE" not in r.engine:
        return None
    if not _first_setting(owners, "use_motion_blur"):
        return None
    length = float(_first_setting(owners, "motion_blur_shutter") or 0.0)
    if length <= 0.0:
        return None
    # The render's own setting where there is one (Blender 4.3 keeps the position there for
    # every engine), else the engine's (3.4).
    position = _first_setting((r, engine_settings), "motion_blur_position") or "CENTER"
    opens = {"START": 0.0, "END": -length}.get(position, -0.5 * length)
    return opens, opens + length


class TimeMap:
    """Blender's time for each of the filter's ticks in one frame. Without Blender's motion
    blur, or without any blur of the stars, a tick is Blender's frame tick / ticks per frame.
    With both, the part of the time line the stars' blur draws (the kept share of the streak
    before the first sub-frame, to the last sub-frame) is stretched over Blender's shutter."""

    def __init__(self, frame, time, ticks, ticks_per_frame, values, shutter_interval):
        self.frame, self.ticks_per_frame = frame, ticks_per_frame
        self.span = None
        if shutter_interval is None or len(ticks) < 2:
            return
        # The frame's (first sub-frame's) time to the last sub-frame's; the view a streak
        # starts from is asked for even when no streak is drawn.
        low, high = time, max(ticks)
        if values.get("blurOn"):
            kept = min(max(float(values.get("blurAmount", 100)), 0.0), 100.0) / 100.0
            low -= STREAK_TICKS * kept
        if high - low < 1e-6:
            return
        self.span = (low, high, frame + shutter_interval[0], frame + shutter_interval[1])

    def __call__(self, tick):
        if self.span is None:
            return camera.blender_frame(tick, self.ticks_per_frame)
        low, high, opens, closes = self.span
        t = opens + (tick - low) / (high - low) * (closes - opens)
        whole = math.floor(t)
        return whole, t - whole


def common_args(scene, settings, fields, frames, scene_path, camera_name):
    args = ["render", "--scene", scene_path, "--camera", camera_name, "--frames", frames,
            "--fps", repr(fps(scene)), "--pixel-aspect", repr(pixel_aspect(scene))]
    if bpy.data.filepath:
        # A star file named without a folder is looked for beside the .blend too.
        args += ["--map-path", os.path.dirname(bpy.path.abspath(bpy.data.filepath))]
    return args + settings_args(settings, fields)


def render_frames(scene):
    """The frames an animation renders, and the current one (a still), as --frames takes them."""
    first, last, now = scene.frame_start, scene.frame_end, scene.frame_current
    items = [f"{min(first, last)}-{max(first, last)}", str(now)]
    return ",".join(items)


def small_size(scene):
    """A frame of the render's aspect with few pixels, for checking runs."""
    w, h = frame_size(scene)
    g = math.gcd(w, h)
    w, h = w // g, h // g
    while w * h > 4096:
        w, h = max(1, w // 2), max(1, h // 2)
    return f"{w}x{h}"


class Shot:
    """What every frame of one render shares, checked before Blender renders anything."""

    def __init__(self, scene, settings, fields, check_output=True):
        self.workdir = tempfile.mkdtemp(prefix="tervane-stars-")
        try:
            self._prepare(scene, settings, fields, check_output)
        except Exception:
            self.close()
            raise

    def _prepare(self, scene, settings, fields, check_output):
        program.resolve()
        if check_output:
            check_format(scene.render.image_settings)
        cam = camera.check_camera(scene)
        self.camera_name = cam.name
        self.settings, self.fields = settings, fields
        self.aspect = frame_aspect(scene)
        self.values = block_values(settings, fields)
        self.shutter = shutter(scene)
        now = camera.sample(scene, cam, bpy.context.evaluated_depsgraph_get())
        stub = os.path.join(self.workdir, "now.gltf")
        camera.write_scene(stub, cam.name, [(0,) + now], self.aspect)
        # One small frame renders everything the frames will: the settings, the star file, the camera.
        frame = str(scene.frame_current)
        _, self.warnings = program.run_full(common_args(scene, settings, fields, frame, stub, cam.name)
                                            + ["--size", small_size(scene), "--no-output", "--quiet"])
        w, h = frame_size(scene)
        out = program.run(common_args(scene, settings, fields, render_frames(scene), stub, cam.name)
                          + ["--camera-ticks", "--size", f"{w}x{h}", "--quiet"])
        self.ticks = {}
        for line in out.splitlines():
            line = line.strip()
            if line.startswith("{"):
                answer = json.loads(line)
                self.ticks[answer["frame"]] = (answer["cameraTicks"], answer["ticksPerFrame"], answer["time"])

    def close(self):
        shutil.rmtree(self.workdir, ignore_errors=True)

    def frame(self, scene):
        return Frame(self, scene)


class Frame:
    """One frame's camera, sampled at the filter's ticks before Blender renders the frame."""

    def __init__(self, shot, scene):
        self.shot = shot
        self.frame = scene.frame_current
        if self.frame not in shot.ticks:
            raise FrameError(f"the program named no camera ticks for frame {self.frame}")
        ticks, per_frame, time = shot.ticks[self.frame]
        cam = camera.check_camera(scene)
        if cam.name != shot.camera_name:
            raise FrameError(f'the active camera changed from "{shot.camera_name}" to "{cam.name}" during the render')
        to_blender = TimeMap(self.frame, time, ticks, per_frame, shot.values, shot.shutter)
        self.ticks, self.ticks_per_frame, self.blender_time = ticks, per_frame, to_blender
        samples = camera.sample_ticks(scene, cam, ticks, to_blender, lambda: bpy.context.evaluated_depsgraph_get())
        self.samples = samples
        self.scene_path = os.path.join(shot.workdir, f"camera-{self.frame}.gltf")
        camera.write_scene(self.scene_path, cam.name, samples, shot.aspect)
        self.args = common_args(scene, shot.settings, shot.fields, str(self.frame), self.scene_path, cam.name)
        self.args += ["--quiet"]
        self.display_encoded = scene.view_settings.view_transform != "Raw"

    def close(self):
        try:
            os.remove(self.scene_path)
        except OSError:
            pass

    def composite(self, plate, out, depth, channels="rgba"):
        """Draws the stars into plate, writing out (.png or .exr) with that depth and channels;
        the program keeps the plate's values and metadata."""
        args = ["--plate", plate, "--out", out, "--depth", str(depth), "--channels", channels]
        if plate.lower().endswith(".png") and self.display_encoded:
            # Blender's PNG holds straight colour through the view transform's display curve:
            # alpha applies in linear light, as in Blender's own frame over black.
            args += ["--plate-alpha", "straight-srgb"]
        if plate.lower().endswith(".exr"):
            # The module's levels are display values: decoded into the scene-linear floats, a
            # star shows in Blender's image editor as it does in a PNG frame.
            args += ["--exr-light", "srgb"]
        program.run(self.args + args)

    def composite_in_place(self, path, image_settings):
        """Replaces the frame file at path by the frame with stars, in the user's format, through
        a temporary file in the same folder and a rename."""
        check_format(image_settings)
        ext = FORMATS[image_settings.file_format]
        folder, name = os.path.split(path)
        temp = os.path.join(folder, f".{name}.stars-{os.getpid()}{ext}")
        try:
            self.composite(path, temp, image_settings.color_depth, image_settings.color_mode.lower())
            os.replace(temp, path)
        finally:
            if os.path.exists(temp):
                os.remove(temp)
