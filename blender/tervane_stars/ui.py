# SPDX-License-Identifier: GPL-2.0-or-later
# Preferences (the program's path), the scene's Stars properties, the "Stars" panel in
# Render Properties with its sub-panels and presets, and the "Setup Dialog…" button.
import os
import shutil
import subprocess
import tempfile

import bpy
from bl_operators.presets import AddPresetBase
from bl_ui.utils import PresetPanel

from . import camera, fields, frames, program

PRESETS_SUBDIR = "tervane_stars"
# The presets that come with the add-on; the user's own go where Blender keeps presets.
SHIPPED_PRESETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "presets")
# The dialog's preview follows the camera through at most this many sampled frames.
MOST_SETUP_SAMPLES = 1000

FIELDS = []

# The property arguments of the annotated classes below live outside the annotations: a
# checker reads a string inside an annotation as a type name.
PROGRAM_PATH_PROPERTY = dict(
    name="tervane program", subtype="FILE_PATH",
    description="The tervane program; empty: the one installed with the add-on, else the one on PATH, "
                "else the build's")
REPORT_KINDS = [("ERROR", "Error", ""), ("WARNING", "Warning", ""), ("INFO", "Info", "")]


class TervanePreferences(bpy.types.AddonPreferences):
    bl_idname = __package__

    program_path: bpy.props.StringProperty(**PROGRAM_PATH_PROPERTY)

    def draw(self, context):
        layout = self.layout
        layout.prop(self, "program_path")
        try:
            layout.label(text=f"Using {program.resolve()}")
        except program.ProgramError as e:
            layout.label(text=str(e), icon="ERROR")


class TERVANE_OT_report(bpy.types.Operator):
    """Shows a message of the Stars add-on as a Blender report"""
    bl_idname = "tervane.report"
    bl_label = "Stars Report"
    bl_options = {"INTERNAL"}

    kind: bpy.props.EnumProperty(items=REPORT_KINDS)
    message: bpy.props.StringProperty()

    # Reports of an operator that a script runs to its end stay with the script; those made
    # while the operator is modal go to the status bar and the Info editor.
    def invoke(self, context, event):
        wm = context.window_manager
        self._timer = wm.event_timer_add(0.01, window=context.window)
        wm.modal_handler_add(self)
        return {"RUNNING_MODAL"}

    def modal(self, context, event):
        if event.type != "TIMER":
            return {"PASS_THROUGH"}
        context.window_manager.event_timer_remove(self._timer)
        self.report({self.kind}, self.message)
        return {"FINISHED"}

    def execute(self, context):
        self.report({self.kind}, self.message)
        return {"FINISHED"}


def _show_lines(text):
    values = {}
    for line in text.splitlines():
        name, sep, value = line.partition(" = ")
        if sep:
            values[name.strip()] = value.strip()
    return values


def _apply_shown(settings, values):
    """Copies what `tervane settings show` printed back into the properties."""
    for field in FIELDS:
        if field.name in values:
            field.set_from_text(settings, values[field.name])


def setup_samples(scene, cam, ticks_per_frame, depsgraph_get):
    """The camera at every frame of the scene's range (and one streak before each), so that
    the dialog's preview looks through it at whatever frame its slider is on."""
    first, last = scene.frame_start, max(scene.frame_start, scene.frame_end)
    step = max(1, -(-(last - first + 1) // MOST_SETUP_SAMPLES))
    ticks = []
    for f in list(range(first, last + 1, step)) + ([last] if (last - first) % step else []):
        ticks += [f * ticks_per_frame - frames.STREAK_TICKS, f * ticks_per_frame]
    ticks = sorted(set(ticks))
    return camera.sample_ticks(scene, cam, ticks, lambda t: camera.blender_frame(t, ticks_per_frame), depsgraph_get)


class TERVANE_OT_setup_dialog(bpy.types.Operator):
    """Opens the filter's setup dialog on these settings, with the scene's camera and frame range"""
    bl_idname = "tervane.setup_dialog"
    bl_label = "Setup Dialog…"
    bl_options = {"REGISTER", "UNDO"}

    _process = None
    _timer = None
    _folder = None

    def execute(self, context):
        scene = context.scene
        settings = scene.tervane
        if bpy.app.background or not os.environ.get("DISPLAY"):
            self.report({"ERROR"}, "Stars: the setup dialog needs a display: DISPLAY is not set "
                                   "(run Blender on a desktop, or under xvfb-run)")
            return {"CANCELLED"}
        self._folder = tempfile.mkdtemp(prefix="tervane-setup-")
        try:
            path = program.resolve()
            cam = camera.check_camera(scene)
            ticks_per_frame = max(1, round(4800.0 / frames.fps(scene)))
            samples = setup_samples(scene, cam, ticks_per_frame, context.evaluated_depsgraph_get)
            scene_path = os.path.join(self._folder, "camera.gltf")
            camera.write_scene(scene_path, cam.name, samples, frames.frame_aspect(scene))
            if settings.settings_path:
                self.block = bpy.path.abspath(settings.settings_path)
                self.write_back = False
            else:
                self.block = os.path.join(self._folder, "stars.tvs")
                program.run(["settings", "new", self.block] + frames.settings_args(settings, FIELDS))
                self.write_back = True
            self._errors = open(os.path.join(self._folder, "errors.txt"), "w+", encoding="utf-8")
            first, last = scene.frame_start, max(scene.frame_start, scene.frame_end)
            self._process = subprocess.Popen(
                [path, "setup", "--settings", self.block, "--scene", scene_path, "--fps", repr(frames.fps(scene)),
                 "--frames", f"{first}-{last}"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=self._errors)
        except (program.ProgramError, camera.CameraError, frames.FrameError, OSError) as e:
            self.report({"ERROR"}, f"Stars: {e}")
            self.clean_up()
            return {"CANCELLED"}
        self._timer = context.window_manager.event_timer_add(0.25, window=context.window)
        context.window_manager.modal_handler_add(self)
        return {"RUNNING_MODAL"}

    def clean_up(self):
        if getattr(self, "_errors", None) is not None:
            self._errors.close()
            self._errors = None
        if self._folder:
            shutil.rmtree(self._folder, ignore_errors=True)
            self._folder = None

    def modal(self, context, event):
        if event.type != "TIMER" or self._process.poll() is None:
            return {"PASS_THROUGH"}
        context.window_manager.event_timer_remove(self._timer)
        code = self._process.returncode
        try:
            if code == 0 and self.write_back:
                _apply_shown(context.scene.tervane, _show_lines(program.run(["settings", "show", self.block])))
            elif code not in (0, 1):
                self._errors.seek(0)
                self.report({"ERROR"}, "Stars: " + program.one_line(self._errors.read(), code))
        except program.ProgramError as e:
            self.report({"ERROR"}, f"Stars: {e}")
            code = 2
        finally:
            self.clean_up()
        # Only an OK makes a change, and with it one undo step.
        return {"FINISHED"} if code == 0 else {"CANCELLED"}


class TERVANE_PT_presets(PresetPanel, bpy.types.Panel):
    bl_label = "Stars Presets"
    preset_subdir = PRESETS_SUBDIR
    preset_operator = "script.execute_preset"
    preset_add_operator = "tervane.preset_add"

    def draw(self, context):
        # Blender's own preset list, over the add-on's presets and the user's.
        layout = self.layout
        layout.emboss = "PULLDOWN_MENU"
        layout.operator_context = "EXEC_DEFAULT"
        bpy.types.Menu.path_menu(self, [SHIPPED_PRESETS] + bpy.utils.preset_paths(self.preset_subdir),
                                 self.preset_operator, filter_ext=lambda ext: ext.lower() == ".py",
                                 add_operator=self.preset_add_operator,
                                 display_name=lambda name: bpy.path.display_name(name, title_case=False))


class TERVANE_OT_preset_add(AddPresetBase, bpy.types.Operator):
    """Adds the Stars settings as a preset, or removes one"""
    bl_idname = "tervane.preset_add"
    bl_label = "Add Stars Preset"
    preset_menu = "TERVANE_PT_presets"
    preset_subdir = PRESETS_SUBDIR
    preset_defines = ["s = bpy.context.scene.tervane"]

    @property
    def preset_values(self):
        return [f"s.{field.attr}" for field in FIELDS]


def _panel_settings(context):
    return context.scene.tervane


class StarsPanel:
    bl_space_type = "PROPERTIES"
    bl_region_type = "WINDOW"
    bl_context = "render"

    @classmethod
    def poll(cls, context):
        return getattr(context.scene, "tervane", None) is not None


class RENDER_PT_tervane_stars(StarsPanel, bpy.types.Panel):
    bl_label = "Stars"

    def draw_header(self, context):
        self.layout.prop(context.scene.tervane, "enabled", text="")

    def draw_header_preset(self, context):
        TERVANE_PT_presets.draw_panel_header(self.layout)

    def draw(self, context):
        layout = self.layout
        layout.use_property_split = True
        layout.use_property_decorate = False
        settings = context.scene.tervane
        layout.active = settings.enabled
        cam = context.scene.camera
        layout.label(text=f"Camera: {cam.name}" if cam else "No active camera",
                     icon="CAMERA_DATA" if cam else "ERROR")
        layout.operator(TERVANE_OT_setup_dialog.bl_idname)


class StarsSubPanel(StarsPanel):
    bl_parent_id = "RENDER_PT_tervane_stars"

    def body(self, context):
        layout = self.layout
        layout.use_property_split = True
        layout.use_property_decorate = False
        settings = context.scene.tervane
        column = layout.column()
        # A named settings block replaces the fields.
        column.active = settings.enabled and not settings.settings_path
        return settings, column


class RENDER_PT_tervane_sky(StarsSubPanel, bpy.types.Panel):
    bl_label = "Sky"

    def draw(self, context):
        settings, column = self.body(context)
        column.prop(settings, "useFile")
        row = column.row()
        row.active = settings.useFile
        row.prop(settings, "fileName")
        sub = column.column(align=True)
        sub.active = not settings.useFile
        sub.prop(settings, "seed")
        sub.prop(settings, "count")


class RENDER_PT_tervane_size(StarsSubPanel, bpy.types.Panel):
    bl_label = "Size and Brightness"

    def draw(self, context):
        settings, column = self.body(context)
        column.prop(settings, "starSize")
        column.prop(settings, "logScale")
        sub = column.column(align=True)
        sub.active = not settings.logScale
        sub.prop(settings, "dimmest")
        sub.prop(settings, "brightest")


class RENDER_PT_tervane_motion(StarsSubPanel, bpy.types.Panel):
    bl_label = "Motion Blur"

    def draw(self, context):
        settings, column = self.body(context)
        shutter = frames.shutter(context.scene)
        column.prop(settings, "blurOn")
        sub = column.column(align=True)
        sub.active = settings.blurOn
        sub.prop(settings, "blurAmount")
        sub.prop(settings, "blurDimming")
        column.separator()
        column.prop(settings, "subframeOn")
        sub = column.column(align=True)
        sub.active = settings.subframeOn
        sub.prop(settings, "subdivisions")
        row = sub.row()
        row.active = settings.subframeOn and shutter is None
        row.prop(settings, "duration")
        sub.prop(settings, "ditherPercent")
        if shutter is not None and (settings.blurOn or settings.subframeOn):
            column.label(text=f"Blender's shutter: {shutter[0]:+.2f} to {shutter[1]:+.2f} frames", icon="INFO")


class RENDER_PT_tervane_colours(StarsSubPanel, bpy.types.Panel):
    bl_label = "Colours"

    def draw(self, context):
        settings, column = self.body(context)
        row = column.row(align=True)
        for field in FIELDS:
            if field.kind == "colour":
                row.prop(settings, field.attr, text="")


class RENDER_PT_tervane_advanced(StarsSubPanel, bpy.types.Panel):
    bl_label = "Advanced"
    bl_options = {"DEFAULT_CLOSED"}

    def draw(self, context):
        layout = self.layout
        layout.use_property_split = True
        layout.use_property_decorate = False
        settings = context.scene.tervane
        layout.active = settings.enabled
        column = layout.column()
        column.active = settings.enabled and not settings.settings_path
        column.prop(settings, "foreground")
        layout.prop(settings, "settings_path")


def lock_interface(settings, context):
    # The add-on evaluates the scene at other times from inside the render job; with the
    # interface locked Blender's own windows leave the scene alone meanwhile.
    if settings.enabled:
        settings.id_data.render.use_lock_interface = True


def _colours_get(self):
    return [tuple(getattr(self, f.attr)) for f in FIELDS if f.kind == "colour"]


def _colours_set(self, values):
    for f, value in zip([f for f in FIELDS if f.kind == "colour"], values):
        setattr(self, f.attr, value)


def make_settings_class(field_list):
    annotations = {
        "enabled": bpy.props.BoolProperty(name="Stars", description="Draw the star field into every rendered frame "
                                          "(turns on Render > Lock Interface)", default=False, update=lock_interface),
        "settings_path": bpy.props.StringProperty(
            name="Settings Block", subtype="FILE_PATH",
            description="A .tvs settings block (tervane settings new) used instead of the fields above; "
                        "empty: the fields"),
    }
    for field in field_list:
        annotations[field.attr] = field.prop
    # Scripts may read and set the four colours at once, as .colours.
    return type("TervaneSceneSettings", (bpy.types.PropertyGroup,),
                {"__annotations__": annotations, "colours": property(_colours_get, _colours_set)})


SettingsClass = None
CLASSES = (TervanePreferences, TERVANE_OT_report, TERVANE_OT_setup_dialog, TERVANE_PT_presets, TERVANE_OT_preset_add,
           RENDER_PT_tervane_stars, RENDER_PT_tervane_sky, RENDER_PT_tervane_size, RENDER_PT_tervane_motion,
           RENDER_PT_tervane_colours, RENDER_PT_tervane_advanced)


def register():
    global SettingsClass
    FIELDS[:] = fields.make_fields(fields.load_fields())
    SettingsClass = make_settings_class(FIELDS)
    bpy.utils.register_class(SettingsClass)
    for cls in CLASSES:
        bpy.utils.register_class(cls)
    bpy.types.Scene.tervane = bpy.props.PointerProperty(type=SettingsClass)


def unregister():
    del bpy.types.Scene.tervane
    for cls in reversed(CLASSES):
        bpy.utils.unregister_class(cls)
    bpy.utils.unregister_class(SettingsClass)
