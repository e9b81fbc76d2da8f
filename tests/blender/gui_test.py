# SPDX-License-Identifier: GPL-2.0-or-later
# The add-on in Blender's interface, on a virtual screen (xvfb-run blender, not -b):
# 1. Setup Dialog…: the dialog (worked by the display's script hook) changes every field and
#    every colour and is closed with OK; each property then holds the dialog's value, no
#    temporary folder is left, and one undo step takes every change back.
# 2. A still render (F12) with a missing star file and one with Render > Lock Interface off
#    each put one error report into Blender's report list (status bar and Info editor).
# 3. The presets in the panel's menu: "Real sky, HD" turns the real sky on, "Filter defaults"
#    puts every field back.
# Blender quits with 0 when every check passed, else with 1 after printing what failed.
import os
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shot  # noqa: E402

import bpy  # noqa: E402

args = shot.arguments()
work = args["work"]
failures = []


def finish():
    for failure in failures:
        print(f"FAILED: {failure}", flush=True)
    print("gui checks:", "failed" if failures else "all passed", flush=True)
    sys.stdout.flush()
    os._exit(1 if failures else 0)


def window_override():
    window = bpy.context.window_manager.windows[0]
    return bpy.context.temp_override(window=window, screen=window.screen)


def steps(*functions):
    """Runs the steps one after another on Blender's timer; a step answers a delay to be
    called again (it waits for something), or None when it is done."""
    queue = list(functions)
    started = [time.monotonic()]

    def tick():
        if not queue:
            finish()
            return None
        try:
            again = queue[0]()
        except Exception:
            failures.append(f"{queue[0].__name__}: {traceback.format_exc()}")
            finish()
            return None
        if again is not None:
            if time.monotonic() - started[0] > 60:
                failures.append(f"{queue[0].__name__}: gave up waiting after 60 s")
                finish()
            return again
        queue.pop(0)
        started[0] = time.monotonic()
        return 0.05

    bpy.app.timers.register(tick, first_interval=1.0)


bpy.context.preferences.view.show_splash = False
shot.install_addon(args["zip"], work, args["program"])
scene = shot.make_scene()
sky, _ = shot.star_directions(scene)
stars = os.path.join(work, "known.stb")
shot.write_stars(stars, sky)
shot.configure(scene, args["program"], stars)
settings = scene.tervane

# The dialog's control ids (resources/resource.h) and what each step puts there.
CHANGES = [  # step, property, value afterwards
    ("type 1030 10", "dimmest", 10),
    ("type 1031 200", "brightest", 200),
    ("click 1011", "logScale", True),
    ("type 1032 2.25", "starSize", 2.25),
    ("click 1009", "blurOn", True),
    ("type 1028 60", "blurAmount", 60),
    ("type 1033 20", "blurDimming", 20),
    ("type 1008 other stars.stb", "fileName", "other stars.stb"),
    ("click 1006", "useFile", False),
    ("type 1034 4242", "seed", 4242),
    ("type 1029 777", "count", 777),
    ("click 1014", "foreground", True),
    ("colour 1035 0x000000FF", "colour1", (1.0, 0.0, 0.0)),
    ("colour 1036 0x0000FF00", "colour2", (0.0, 1.0, 0.0)),
    ("colour 1037 0x00FF0000", "colour3", (0.0, 0.0, 1.0)),
    ("colour 1038 0x00336699", "colour4", (0x99 / 255, 0x66 / 255, 0x33 / 255)),
    ("click 1039", "subframeOn", True),
    ("type 1040 2.5", "duration", 2.5),
    ("type 1041 7", "subdivisions", 7),
    ("type 1042 30", "ditherPercent", 30),
]


def value_of(name):
    value = getattr(settings, name)
    return tuple(round(c, 4) for c in value) if name.startswith("colour") else value


def same(a, b):
    if isinstance(a, tuple):
        return all(abs(x - y) < 1e-4 for x, y in zip(a, b))
    if isinstance(a, float) or isinstance(b, float):
        return abs(a - b) < 1e-5
    return a == b


before = {}
temp_root = tempfile.gettempdir()


def setup_folders():
    return sorted(f for f in os.listdir(temp_root) if f.startswith("tervane-setup-"))


def open_dialog():
    before.update({name: value_of(name) for _, name, _ in CHANGES})
    before["folders"] = setup_folders()
    os.environ["TERVANE_DISPLAY_SCRIPT"] = "; ".join([step for step, _, _ in CHANGES] + ["click 1"])
    with window_override():
        bpy.ops.ed.undo_push(message="before the dialog")
        answer = bpy.ops.tervane.setup_dialog("EXEC_DEFAULT")
    print("dialog:", answer, setup_folders(), before["folders"], flush=True)
    if answer != {"RUNNING_MODAL"}:
        failures.append(f"Setup Dialog… answered {answer}")
    return None


def dialog_closed():
    if settings.seed != 4242 and setup_folders() != before["folders"]:
        return 0.1
    return None


def check_dialog():
    os.environ.pop("TERVANE_DISPLAY_SCRIPT", None)
    print("reports after the dialog:", info_reports(), flush=True)
    for _, name, want in CHANGES:
        if not same(value_of(name), want):
            failures.append(f"after OK {name} is {value_of(name)!r}, the dialog set {want!r}")
    if setup_folders() != before["folders"]:
        failures.append(f"temporary folders left: {sorted(set(setup_folders()) - set(before['folders']))}")
    with window_override():
        bpy.ops.ed.undo()
    undone = bpy.context.scene.tervane
    for _, name, _ in CHANGES:
        value = getattr(undone, name)
        value = tuple(round(c, 4) for c in value) if name.startswith("colour") else value
        if not same(value, before[name]):
            failures.append(f"one undo left {name} at {value!r}, it was {before[name]!r}")
    return None


def info_reports():
    """Every report in Blender's report list, through an Info editor."""
    window = bpy.context.window_manager.windows[0]
    area = max(window.screen.areas, key=lambda a: a.width * a.height)
    kept = area.type
    area.type = "INFO"
    try:
        with bpy.context.temp_override(window=window, area=area, region=area.regions[-1]):
            bpy.ops.info.select_all(action="SELECT")
            bpy.ops.info.report_copy()
    finally:
        area.type = kept
    return bpy.context.window_manager.clipboard.splitlines()


render_started = {}


def start_render(name, change):
    def step():
        global scene, settings
        scene = bpy.context.scene
        settings = scene.tervane
        change(scene)
        render_started[name] = len([r for r in info_reports() if "Stars:" in r])
        with window_override():
            bpy.ops.render.render("INVOKE_DEFAULT")
        return None

    step.__name__ = f"start_render_{name}"
    return step


def check_render(name, message):
    waited = [0]

    def step():
        if bpy.app.is_job_running("RENDER"):
            return 0.1
        said = [r for r in info_reports() if "Stars:" in r][render_started[name]:]
        if not said and waited[0] < 30:
            waited[0] += 1
            return 0.1
        if len(said) != 1 or message not in said[0]:
            failures.append(f"{name}: reports {said}, expected one saying {message!r}")
        # For a person to look at: the status bar and the popup.
        with window_override():
            bpy.ops.screen.screenshot(filepath=os.path.join(work, name.replace(" ", "-") + ".png"))
        return None

    step.__name__ = f"check_render_{name}"
    return step


def missing_star_file(s):
    s.tervane.useFile = True
    s.tervane.fileName = os.path.join(work, "absent.stb")


def lock_off(s):
    s.tervane.fileName = stars
    s.render.use_lock_interface = False


def presets():
    from tervane_stars import ui

    for preset, check in (("Real_sky,_HD.py", lambda s: s.useFile and s.fileName == "earth.stb" and s.logScale
                           and s.colours[3][0] > s.colours[3][2] and s.colours[0][2] > s.colours[0][0]),
                          ("Filter_defaults.py", lambda s: not s.useFile and s.starSize == 1.5 and s.seed == 12345)):
        with window_override():
            bpy.ops.script.execute_preset(filepath=os.path.join(ui.SHIPPED_PRESETS, preset),
                                          menu_idname="TERVANE_PT_presets")
        if not check(bpy.context.scene.tervane):
            failures.append(f"the preset {preset} did not set its values")
    return None


steps(open_dialog, dialog_closed, check_dialog,
      start_render("missing star file", missing_star_file),
      check_render("missing star file", "Can't locate star database file"),
      start_render("lock interface off", lock_off),
      check_render("lock interface off", "Lock Interface"),
      presets)
