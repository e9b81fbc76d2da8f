# SPDX-License-Identifier: GPL-2.0-or-later
# Render handlers. When a render starts, everything the stars need is checked before Blender
# renders anything; before each frame the camera is sampled at the filter's ticks (Blender's
# scene can only be evaluated at other times from here); after Blender writes the frame the
# stars go into it; a still render that writes nothing gets the image "Stars Result".
import os
import shutil
import sys
import tempfile

import bpy
from bpy.app.handlers import persistent

from . import camera, frames, program

RESULT_IMAGE = "Stars Result"
ERRORS = (program.ProgramError, camera.CameraError, frames.FrameError, OSError)


class Job:
    """One render job, from render_init to render_complete or render_cancel."""

    def __init__(self):
        self.shot = None        # the frames.Shot checked when the render started
        self.frame = None       # the frames.Frame prepared for the frame being rendered
        self.failed = False
        self.wrote = False
        self.restore_mode = None
        self.restore_compression = None
        self.before = {}        # the candidate output files as they were before the frame


job = None


def settings_of(scene):
    return getattr(scene, "tervane", None)


def enabled(scene):
    s = settings_of(scene)
    return bool(s and s.enabled)


def report(kind, message):
    """A report in Blender's status bar and Info editor (and a popup for an error); in the
    background, a line on standard error."""
    text = f"Stars: {message}"
    print(f"{'Error' if kind == 'ERROR' else 'Warning'}: {text}", file=sys.stderr, flush=True)
    if bpy.app.background:
        return
    # Handlers may run in the render job's thread: the report is made on Blender's own.
    bpy.app.timers.register(lambda: show_report(kind, text), first_interval=0.0)


def show_report(kind, text):
    wm = bpy.context.window_manager
    window = wm.windows[0] if wm.windows else None
    if window is None:
        return None
    # Blender shows an error report in a popup of its own too.
    with bpy.context.temp_override(window=window, screen=window.screen):
        bpy.ops.tervane.report("INVOKE_DEFAULT", kind=kind, message=text)
    return None


def fail(message):
    """Reports the error once; the frame stays as Blender rendered it, in the format the user
    chose, and the animation stops: a background render exits with 1 after this frame, an
    interactive one draws no more stars."""
    if job is not None:
        if job.failed:
            return
        job.failed = True
        drop_frame()
    report("ERROR", message)


def stop_background():
    if bpy.app.background and job is not None and job.failed:
        restore_mode(bpy.context.scene)
        close_shot()
        # Leaving at once skips Blender's own clean-up of its session folder.
        shutil.rmtree(bpy.app.tempdir, ignore_errors=True)
        sys.stderr.flush()
        sys.stdout.flush()
        os._exit(1)


def drop_frame():
    if job is not None and job.frame is not None:
        job.frame.close()
        job.frame = None


def close_shot():
    if job is not None and job.shot is not None:
        drop_frame()
        job.shot.close()
        job.shot = None


def restore_mode(scene):
    if job is not None and job.restore_mode is not None:
        scene.render.image_settings.color_mode = job.restore_mode
        job.restore_mode = None
    if job is not None and job.restore_compression is not None:
        scene.render.image_settings.compression = job.restore_compression
        job.restore_compression = None


def output_candidates(scene):
    """Where Blender writes this frame: an animation frame has its number in the name, a
    still written from a script (write_still) has none."""
    r = scene.render
    numbered = r.frame_path(frame=scene.frame_current)
    still = bpy.path.abspath(r.filepath)
    if r.use_file_extension and not still.lower().endswith(r.file_extension.lower()):
        still += r.file_extension
    return [numbered, still]


def file_state(path):
    try:
        st = os.stat(path)
    except OSError:
        return None
    return (st.st_ino, st.st_size, st.st_mtime_ns)


def written_path(scene):
    """The candidate Blender has just written: the one whose file changed since the frame began."""
    changed = [p for p in output_candidates(scene)
               if file_state(p) is not None and file_state(p) != job.before.get(p)]
    if not changed:
        raise frames.FrameError(f"Blender wrote no file at {output_candidates(scene)[0]}")
    return changed[0]


def writes_files():
    """True when this render is known to write frames (blender -b ... -a or -f N), so that the
    output format can be checked before the first frame; a still render from the interface
    or a script may write nothing, and its format is checked when a file is written."""
    argv = sys.argv[:sys.argv.index("--")] if "--" in sys.argv else sys.argv
    return bpy.app.background and any(a in ("-a", "--render-anim", "-f", "--render-frame") for a in argv)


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
    if not bpy.app.background and not scene.render.use_lock_interface:
        fail("an interactive render with stars needs Render > Lock Interface on: the add-on evaluates the "
             "camera at other times while Blender renders")
        return
    from . import ui

    try:
        job.shot = frames.Shot(scene, settings_of(scene), ui.FIELDS, check_output=writes_files())
    except ERRORS as e:
        fail(str(e))
        stop_background()
        return
    for warning in job.shot.warnings:
        report("WARNING", warning)
    settings = scene.render.image_settings
    # The stars go behind what the alpha leaves open, so Blender must write the alpha even
    # when the user's frames have none; the program writes the frame as the user chose it.
    if settings.file_format in frames.FORMATS and settings.color_mode == "RGB":
        job.restore_mode = settings.color_mode
        settings.color_mode = "RGBA"
    # The PNG Blender writes is read once by the program, which writes the frame with its own
    # compression: stored uncompressed, it costs neither of them a deflate.
    if settings.file_format == "PNG" and settings.compression != 0:
        job.restore_compression = settings.compression
        settings.compression = 0


@persistent
def on_pre(scene, *args):
    if job is None or job.failed or job.shot is None or not enabled(scene):
        return
    drop_frame()
    job.before = {p: file_state(p) for p in output_candidates(scene)}
    try:
        job.frame = job.shot.frame(scene)
    except ERRORS as e:
        fail(f"frame {scene.frame_current}: {e}")


def keep_chosen_format(scene, path):
    """A frame without stars still comes out as the user chose it: Blender's own render saved
    again in the user's colour mode."""
    if job.restore_mode is None and job.restore_compression is None:
        return
    result = bpy.data.images.get("Render Result")
    settings = scene.render.image_settings
    saved = settings.color_mode, settings.compression
    settings.color_mode = job.restore_mode or saved[0]
    settings.compression = saved[1] if job.restore_compression is None else job.restore_compression
    try:
        result.save_render(path, scene=scene)
    except (RuntimeError, AttributeError) as e:
        print(f"Error: Stars: {path}: could not be written again as {settings.color_mode}: {e}", file=sys.stderr)
    finally:
        settings.color_mode, settings.compression = saved


@persistent
def on_write(scene, *args):
    if job is None or not enabled(scene):
        return
    job.wrote = True
    try:
        path = written_path(scene)
    except frames.FrameError as e:
        fail(str(e))
        stop_background()
        return
    if job.failed or job.frame is None:
        keep_chosen_format(scene, path)
        stop_background()
        return
    settings = scene.render.image_settings
    mode = job.restore_mode or settings.color_mode
    try:
        job.frame.composite_in_place(path, FormatView(settings, mode))
    except ERRORS as e:
        fail(f"frame {scene.frame_current}: {e}")
        keep_chosen_format(scene, path)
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
        except (ERRORS + (RuntimeError,)) as e:
            fail(str(e))
    close_shot()


@persistent
def on_cancel(scene, *args):
    if job is None:
        return
    restore_mode(scene)
    close_shot()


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
        job.frame.composite(plate, out, 16, "rgba")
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
