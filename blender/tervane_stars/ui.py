# Preferences (the program's path), the scene's Stars properties and the "Stars" panel in
# Render Properties, with its "Setup Dialog…" button.
import os
import subprocess
import tempfile

import bpy

from . import camera, fields, frames, program

FIELDS = []


class TervanePreferences(bpy.types.AddonPreferences):
    bl_idname = __package__

    program_path: bpy.props.StringProperty(
        name="tervane program", subtype="FILE_PATH",
        description="The tervane program; empty: the one installed with the add-on, else the one on PATH, "
                    "else the build's")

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

    kind: bpy.props.EnumProperty(items=[("ERROR", "Error", ""), ("WARNING", "Warning", ""), ("INFO", "Info", "")])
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
        if field.kind == "colours":
            rgb = [fields.colour_to_rgb(values[f"{field.name}[{i}]"]) for i in range(field.count)
                   if f"{field.name}[{i}]" in values]
            if len(rgb) == field.count:
                setattr(settings, field.name, [c for colour in rgb for c in colour])
            continue
        if field.name not in values:
            continue
        text = values[field.name]
        if field.kind == "text":
            setattr(settings, field.name, text[1:-1] if text.startswith('"') and text.endswith('"') else text)
        elif field.kind == "float":
            setattr(settings, field.name, float(text))
        elif field.kind == "switch":
            setattr(settings, field.name, int(text, 0) != 0)
        else:
            setattr(settings, field.name, int(text, 0))


class TERVANE_OT_setup_dialog(bpy.types.Operator):
    """Opens the filter's setup dialog on these settings, with the scene's camera"""
    bl_idname = "tervane.setup_dialog"
    bl_label = "Setup Dialog…"

    _process = None
    _timer = None

    def execute(self, context):
        scene = context.scene
        settings = scene.tervane
        if bpy.app.background or not os.environ.get("DISPLAY"):
            self.report({"ERROR"}, "The setup dialog needs a display: DISPLAY is not set "
                                   "(run Blender on a desktop, or under xvfb-run)")
            return {"CANCELLED"}
        try:
            cam = camera.check_camera(scene)
            self.folder = tempfile.mkdtemp(prefix="tervane-setup-")
            scene_path = os.path.join(self.folder, "camera.gltf")
            # The camera as it is now; one sample holds at every time the dialog's slider asks for.
            rotation, position, hfov = camera.sample(scene, cam, context.evaluated_depsgraph_get())
            camera.write_scene(scene_path, cam.name, [(0, rotation, position, hfov)], frames.frame_aspect(scene))
            if settings.settings_path:
                self.block = bpy.path.abspath(settings.settings_path)
                self.write_back = False
            else:
                self.block = os.path.join(self.folder, "stars.tvs")
                program.run(["settings", "new", self.block] + frames.settings_args(settings, FIELDS))
                self.write_back = True
            path = program.resolve()
        except (program.ProgramError, camera.CameraError, frames.FrameError) as e:
            self.report({"ERROR"}, str(e))
            return {"CANCELLED"}
        self._process = subprocess.Popen([path, "setup", "--settings", self.block, "--scene", scene_path,
                                          "--fps", repr(frames.fps(scene))])
        self._timer = context.window_manager.event_timer_add(0.25, window=context.window)
        context.window_manager.modal_handler_add(self)
        return {"RUNNING_MODAL"}

    def modal(self, context, event):
        if event.type != "TIMER" or self._process.poll() is None:
            return {"PASS_THROUGH"}
        context.window_manager.event_timer_remove(self._timer)
        if self._process.returncode == 0 and self.write_back:
            try:
                _apply_shown(context.scene.tervane, _show_lines(program.run(["settings", "show", self.block])))
            except program.ProgramError as e:
                self.report({"ERROR"}, str(e))
        return {"FINISHED"}


class RENDER_PT_tervane_stars(bpy.types.Panel):
    bl_label = "Stars"
    bl_space_type = "PROPERTIES"
    bl_region_type = "WINDOW"
    bl_context = "render"
    bl_options = {"DEFAULT_CLOSED"}

    def draw_header(self, context):
        self.layout.prop(context.scene.tervane, "enabled", text="")

    def draw(self, context):
        layout = self.layout
        layout.use_property_split = True
        settings = context.scene.tervane
        layout.active = settings.enabled
        cam = context.scene.camera
        layout.label(text=f"Camera: {cam.name}" if cam else "No active camera",
                     icon="CAMERA_DATA" if cam else "ERROR")
        layout.prop(settings, "settings_path")
        layout.operator(TERVANE_OT_setup_dialog.bl_idname)
        column = layout.column()
        column.active = not settings.settings_path
        for field in FIELDS:
            if field.kind == "colours":
                column.prop(settings, field.name, text="Colours")
            else:
                column.prop(settings, field.name)


def lock_interface(settings, context):
    # The add-on evaluates the scene at other times from inside the render job; with the
    # interface locked Blender's own windows leave the scene alone meanwhile.
    if settings.enabled:
        settings.id_data.render.use_lock_interface = True


def make_settings_class(field_list):
    annotations = {
        "enabled": bpy.props.BoolProperty(name="Stars", description="Draw the star field into every rendered frame "
                                          "(turns on Render > Lock Interface)", default=False, update=lock_interface),
        "settings_path": bpy.props.StringProperty(
            name="Settings Block", subtype="FILE_PATH",
            description="A .tvs settings block; empty: the fields below"),
    }
    for field in field_list:
        annotations[field.name] = field.prop
    return type("TervaneSceneSettings", (bpy.types.PropertyGroup,), {"__annotations__": annotations})


SettingsClass = None
CLASSES = (TervanePreferences, TERVANE_OT_report, TERVANE_OT_setup_dialog, RENDER_PT_tervane_stars)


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
