# Render handlers: before each frame the camera is sampled at the filter's ticks (Blender's
# scene can only be evaluated at other times from here); after Blender writes the frame the
# stars go into it; a still render's result becomes the image "Stars Result".
import os
import shutil
import sys
import tempfile

import bpy
from bpy.app.handlers import persistent

from . import camera, frames, program

RESULT_IMAGE = "Stars Result"


class Job:
    """One render job, from render_init to render_complete or render_cancel."""

    def __init__(self):
        self.frame = None       # the frames.Frame prepared for the frame being rendered
        self.failed = False
        self.wrote = False
        self.restore_mode = None


job = None


def settings_of(scene):
    return getattr(scene, "tervane", None)


def enabled(scene):
    s = settings_of(scene)
    return bool(s and s.enabled)


def report_error(message):
    text = f"Stars: {message}"
    print(f"Error: {text}", file=sys.stderr, flush=True)
    if bpy.app.background:
        return

    # Handlers may run in the render job's thread: the report is made on Blender's own.
    def show():
        try:
            bpy.ops.tervane.report("EXEC_DEFAULT", message=text)
        except RuntimeError:
            pass  # an error report raises here; it has reached the Info log
        return None

    bpy.app.timers.register(show, first_interval=0.0)


def fail(message):
    """Reports the error once; the frame stays as Blender rendered it and the animation stops:
    a background render exits with 1 after this frame, an interactive one draws no more stars."""
    if job is not None:
        if job.failed:
            return
        job.failed = True
        drop_frame()
    report_error(message)


def stop_background():
    if bpy.app.background and job is not None and job.failed:
        restore_mode(bpy.context.scene)
        sys.stderr.flush()
        sys.stdout.flush()
        os._exit(1)


def drop_frame():
    if job is not None and job.frame is not None:
        job.frame.close()
        job.frame = None


def restore_mode(scene):
    if job is not None and job.restore_mode is not None:
        scene.render.image_settings.color_mode = job.restore_mode
        job.restore_mode = None


@persistent
def on_load(*args):
    # Files saved with Stars on before the interface was locked by the checkbox.
    for scene in bpy.data.scenes:
        if enabled(scene):
            scene.render.use_lock_interface = True


@persistent
def on_init(scene, *args):
    global job
    job = Job()
    if not enabled(scene):
        return
    settings = scene.render.image_settings
    # The stars go behind what the alpha leaves open, so Blender must write the alpha even
    # when the user's frames have none; it is dropped again after compositing.
    if settings.file_format in ("PNG", "OPEN_EXR") and settings.color_mode != "RGBA":
        job.restore_mode = settings.color_mode
        settings.color_mode = "RGBA"


@persistent
def on_pre(scene, *args):
    if job is None or job.failed or not enabled(scene):
        return
    drop_frame()
    if not bpy.app.background and not scene.render.use_lock_interface:
        fail("an interactive render with stars needs Render > Lock Interface on: the add-on evaluates the "
             "camera at other times while Blender renders")
        return
    try:
        job.frame = frames.Frame(scene, settings_of(scene), ui_fields())
    except (program.ProgramError, camera.CameraError, frames.FrameError) as e:
        fail(str(e))


@persistent
def on_write(scene, *args):
    if job is None or not enabled(scene):
        return
    job.wrote = True
    if job.failed or job.frame is None:
        stop_background()
        return
    path = scene.render.frame_path(frame=scene.frame_current)
    settings = scene.render.image_settings
    mode = job.restore_mode or settings.color_mode
    try:
        job.frame.composite_in_place(path, FormatView(settings, mode), scene)
    except (program.ProgramError, frames.FrameError, OSError) as e:
        fail(f"frame {scene.frame_current}: {e}")
    drop_frame()
    stop_background()


class FormatView:
    """The image settings as the user chose them (the colour mode before it became RGBA)."""

    def __init__(self, settings, mode):
        self.file_format = settings.file_format
        self.color_depth = settings.color_depth
        self.color_mode = mode


@persistent
def on_complete(scene, *args):
    if job is None:
        return
    restore_mode(scene)
    if enabled(scene) and not job.wrote and not job.failed and job.frame is not None:
        try:
            composite_still(scene)
        except (program.ProgramError, frames.FrameError, OSError, RuntimeError) as e:
            fail(str(e))
    drop_frame()


@persistent
def on_cancel(scene, *args):
    if job is None:
        return
    restore_mode(scene)
    drop_frame()


def composite_still(scene):
    """The still render with stars, as the image "Stars Result"; no file stays behind."""
    render_result = bpy.data.images.get("Render Result")
    if render_result is None:
        raise frames.FrameError("there is no render result")
    folder = tempfile.mkdtemp(prefix="tervane-still-")
    try:
        plate = os.path.join(folder, "plate.png")
        out = os.path.join(folder, "stars.png")
        settings = scene.render.image_settings
        saved = (settings.file_format, settings.color_mode, settings.color_depth)
        settings.file_format, settings.color_mode, settings.color_depth = "PNG", "RGBA", "16"
        try:
            render_result.save_render(plate, scene=scene)
        finally:
            settings.file_format, settings.color_mode, settings.color_depth = saved
        job.frame.composite(plate, out, 16)
        old = bpy.data.images.get(RESULT_IMAGE)
        if old is not None:
            bpy.data.images.remove(old)
        image = bpy.data.images.load(out)
        image.name = RESULT_IMAGE
        # Stars over a transparent sky have alpha 0; premultiplying would wipe them out.
        image.alpha_mode = "CHANNEL_PACKED"
        image.pack()
        image.filepath_raw = ""
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if not bpy.app.background:
        bpy.app.timers.register(show_result, first_interval=0.0)


def show_result():
    image = bpy.data.images.get(RESULT_IMAGE)
    if image is None:
        return None
    for window in bpy.context.window_manager.windows:
        for area in window.screen.areas:
            if area.type == "IMAGE_EDITOR":
                space = area.spaces.active
                space.image = image
                # The filter leaves alpha alone, so over a transparent sky the stars have alpha
                # 0: shown with alpha they would not be seen at all.
                space.display_channels = "COLOR"
    return None


def ui_fields():
    from . import ui

    return ui.FIELDS


HANDLERS = (
    (bpy.app.handlers.load_post, on_load),
    (bpy.app.handlers.render_init, on_init),
    (bpy.app.handlers.render_pre, on_pre),
    (bpy.app.handlers.render_write, on_write),
    (bpy.app.handlers.render_complete, on_complete),
    (bpy.app.handlers.render_cancel, on_cancel),
)


def register():
    for handlers, fn in HANDLERS:
        if fn not in handlers:
            handlers.append(fn)


def unregister():
    for handlers, fn in HANDLERS:
        if fn in handlers:
            handlers.remove(fn)
