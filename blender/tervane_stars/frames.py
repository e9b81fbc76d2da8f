# One frame through the program: the frame Blender wrote is the plate, the program draws the
# stars into a temporary file beside it, and a rename puts the result in the frame's place,
# so an interrupted render never leaves half a frame.
import json
import os
import shutil
import tempfile

import bpy
import numpy as np

from . import camera, png, program


class FrameError(Exception):
    pass


def fps(scene):
    return scene.render.fps / scene.render.fps_base


def pixel_aspect(scene):
    # The filter scales rows by the pixel's width over its height.
    return scene.render.pixel_aspect_x / scene.render.pixel_aspect_y


def frame_aspect(scene):
    r = scene.render
    return (r.resolution_x * r.pixel_aspect_x) / (r.resolution_y * r.pixel_aspect_y)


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


def common_args(scene, settings, fields, frame, scene_path, camera_name):
    return (["render", "--scene", scene_path, "--camera", camera_name, "--frames", str(frame),
             "--fps", repr(fps(scene)), "--pixel-aspect", repr(pixel_aspect(scene))]
            + settings_args(settings, fields))


def camera_ticks(scene, settings, fields, frame, camera_name, workdir):
    """The ticks at which the filter will ask for the camera in this frame, and the ticks per
    frame of the program's time line, from a dry run of the program."""
    stub = os.path.join(workdir, "ticks.gltf")
    camera.write_scene(stub, camera_name, [(0, (0.0, 0.0, 0.0, 1.0), (0.0, 0.0, 0.0), 0.8)], frame_aspect(scene))
    out = program.run(common_args(scene, settings, fields, frame, stub, camera_name) + ["--camera-ticks"])
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("{"):
            answer = json.loads(line)
            if answer.get("frame") == frame:
                return answer["cameraTicks"], answer["ticksPerFrame"]
    raise FrameError(f"the program named no camera ticks for frame {frame}")


class Frame:
    """Everything one frame's compositing needs, gathered before Blender renders it."""

    def __init__(self, scene, settings, fields):
        self.scene_name = scene.name
        self.frame = scene.frame_current
        cam = camera.check_camera(scene)
        self.camera_name = cam.name
        self.workdir = tempfile.mkdtemp(prefix="tervane-stars-")
        try:
            ticks, ticks_per_frame = camera_ticks(scene, settings, fields, self.frame, cam.name, self.workdir)
            samples = camera.sample_ticks(scene, cam, ticks, ticks_per_frame,
                                          lambda: bpy.context.evaluated_depsgraph_get())
            self.scene_path = os.path.join(self.workdir, "camera.gltf")
            camera.write_scene(self.scene_path, cam.name, samples, frame_aspect(scene))
            self.args = common_args(scene, settings, fields, self.frame, self.scene_path, cam.name)
        except Exception:
            self.close()
            raise

    def close(self):
        shutil.rmtree(self.workdir, ignore_errors=True)

    def composite(self, plate, out, depth=None):
        """Draws the stars into plate, writing out (.png or .exr)."""
        args = self.args + ["--plate", plate, "--out", out]
        if depth:
            args += ["--depth", str(depth)]
        program.run(args)

    def composite_in_place(self, path, image_settings, scene=None):
        """Replaces the frame file at path by the composited frame, through a temporary file in
        the same folder and a rename."""
        fmt = image_settings.file_format
        if fmt == "PNG":
            ext, depth = ".png", int(image_settings.color_depth)
        elif fmt == "OPEN_EXR":
            ext, depth = ".exr", None
        else:
            raise FrameError(f"frames in {fmt} cannot take stars: choose PNG or OpenEXR output")
        folder, name = os.path.split(path)
        temp = os.path.join(folder, f".{name}.stars-{os.getpid()}{ext}")
        try:
            self.composite(path, temp, depth)
            if fmt == "OPEN_EXR":
                merge_exr(self, path, temp, scene, image_settings)
            elif image_settings.color_mode == "RGB":
                png.drop_alpha(temp)
            os.replace(temp, path)
        finally:
            if os.path.exists(temp):
                os.remove(temp)


def merge_exr(frame, original, composited, scene, image_settings):
    """The program's frames hold 16-bit channels, Blender's EXR half or full floats beyond 1.0:
    every pixel that the stars left alone keeps Blender's own value. Which those are, a second
    run without stars tells. Writes the result over composited in the user's EXR settings."""
    base = os.path.join(frame.workdir, "base.exr")
    program.run(frame.args + ["--plate", original, "--out", base, "--set", "useFile=0", "--set", "count=0"])
    kept, lit, plain = (load_float(p) for p in (original, composited, base))
    if not (kept.shape == lit.shape == plain.shape):
        raise FrameError(f"{original}: the composited frame has another size")
    touched = (lit != plain).any(axis=2)
    kept[touched] = lit[touched]
    height, width = kept.shape[:2]
    image = bpy.data.images.new("Stars Frame", width, height, alpha=True, float_buffer=True)
    try:
        image.colorspace_settings.name = "Non-Color"
        image.pixels.foreach_set(kept[::-1].ravel())
        settings = scene.render.image_settings
        mode = settings.color_mode
        settings.color_mode = image_settings.color_mode
        try:
            image.save_render(composited, scene=scene)
        finally:
            settings.color_mode = mode
    finally:
        bpy.data.images.remove(image)


def load_float(path):
    """An EXR's pixels as stored, height x width x 4 float32, top row first."""
    image = bpy.data.images.load(path, check_existing=False)
    try:
        image.colorspace_settings.name = "Non-Color"
        width, height = image.size
        values = np.empty(width * height * 4, np.float32)
        image.pixels.foreach_get(values)
    finally:
        bpy.data.images.remove(image)
    return values.reshape(height, width, 4)[::-1].copy()
