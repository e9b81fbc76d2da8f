# SPDX-License-Identifier: GPL-2.0-or-later
# The scene's Stars properties, made from the settings fields the program describes
# (`tervane settings fields --json`, saved into the add-on by the build as fields.json), so
# that names, defaults and ranges are the program's and never a copy kept here. Only the
# words a Blender user reads (labels, tooltips) and the panel's limits are the add-on's.
import json
import os
import re

import bpy

FIELDS_FILE = "fields.json"

# Fields that are not the user's to set: the block's version and reserved word, and the
# camera name, which is always the scene's active camera.
NOT_PROPERTIES = {"version", "reserved", "cameraName"}

COLOUR = re.compile(r"^(\w+)\[(\d+)\]$")

# name: (label, tooltip, hard maximum above the dialog's range or None). The dialog's range
# stays the slider's (soft) range; a larger value is stored, and the program warns about it.
WORDS = {
    "dimmest": ("Dimmest Level", "Brightness of the faintest stars on the linear scale, in levels from 0 to 255 "
                "(255 is the star's full colour)", None),
    "brightest": ("Brightest Level", "Brightness of the brightest stars on the linear scale, in levels from 0 to "
                  "255 (255 is the star's full colour)", None),
    "logScale": ("Logarithmic", "Brightness from magnitude on a fixed logarithmic scale (magnitude 0 at level "
                 "255, magnitude 10 at 0), so that bright stars stand out; the dimmest and brightest levels then do "
                 "not apply", None),
    "starSize": ("Star Size", "Size of a star of the brightest level, in pixels across; stars below 1 pixel are "
                 "drawn as soft dots, larger ones as discs. Above 3 pixels the program warns", 50.0),
    "blurOn": ("Streaks", "Draw each star as a streak along its motion on the screen, dimmed by its length; with "
               "Blender's motion blur on, the streak covers Blender's shutter", None),
    "blurAmount": ("Streak Length", "The share of the star's motion the streak covers, in percent", None),
    "blurDimming": ("Streak Dimming", "How much a long streak is dimmed, in percent; 0 keeps every streak at the "
                    "star's full level", None),
    "useFile": ("Real Sky", "Take the stars from a star database file instead of a random sky", None),
    "seed": ("Seed", "The random sky's seed: another seed, another sky", None),
    "count": ("Count", "How many stars the random sky has over the whole sphere", None),
    "fileName": ("Star File", "The star database file (.stb): a path, or a name looked for beside the .blend and "
                 "in the program's star folder (earth.stb, the sky seen from Earth)", None),
    "foreground": ("In Front", "Draw the stars over everything; off, they show only where the render is "
                   "transparent (Film > Transparent), in proportion to its transparency", None),
    "subframeOn": ("Sub-frames", "Render the stars at several times across the frame and average them; with "
                   "Blender's motion blur on they span Blender's shutter", None),
    "duration": ("Duration", "The time the sub-frames span, in frames; with Blender's motion blur on, Blender's "
                 "shutter decides it instead", None),
    "subdivisions": ("Sub-frame Count", "How many times the stars are rendered in one frame", None),
    "ditherPercent": ("Dither", "Random variation of each sub-frame's weight from pixel to pixel, in percent, "
                      "which trades banding for noise", None),
    "colours": ("Colours", "The stars take these four colours in turn", None),
}


def load_fields(path=None):
    path = path or os.path.join(os.path.dirname(os.path.abspath(__file__)), FIELDS_FILE)
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    if isinstance(data, dict):
        data = data.get("fields", [])
    return data


def _kind(field):
    return str(field.get("type", "")).lower()


def colour_to_rgb(value):
    """0x00BBGGRR (an int or its text) to three values 0 to 1."""
    v = int(value, 0) if isinstance(value, str) else int(value)
    return ((v & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, ((v >> 16) & 0xFF) / 255.0)


def rgb_to_colour(rgb):
    r, g, b = (max(0, min(255, round(c * 255.0))) for c in rgb)
    return f"0x{(b << 16) | (g << 8) | r:08X}"


def colour_attribute(index):
    return f"colour{index + 1}"


class Field:
    """One settings field as a property: its block name, the property's name, how its value
    is written for --set."""

    def __init__(self, name, kind, prop, attr=None):
        self.name, self.kind, self.prop = name, kind, prop
        self.attr = attr or name

    def assignments(self, settings):
        value = getattr(settings, self.attr)
        if self.kind == "colour":
            return [f"{self.name}={rgb_to_colour(value)}"]
        if self.kind == "switch":
            return [f"{self.name}={1 if value else 0}"]
        if self.kind == "text":
            text = value
            if self.name == "fileName" and text.startswith("//"):
                text = bpy.path.abspath(text)
            return [f"{self.name}={text}"]
        if self.kind == "float":
            return [f"{self.name}={value!r}"]
        return [f"{self.name}={int(value)}"]

    def set_from_text(self, settings, text):
        """Sets the property from a value as `tervane settings show` prints it."""
        if self.kind == "colour":
            setattr(settings, self.attr, colour_to_rgb(text))
        elif self.kind == "text":
            if len(text) >= 2 and text.startswith('"') and text.endswith('"'):
                text = re.sub(r'\\(["\\])', r"\1", text[1:-1])
            setattr(settings, self.attr, text)
        elif self.kind == "float":
            setattr(settings, self.attr, float(text))
        elif self.kind == "switch":
            setattr(settings, self.attr, int(text, 0) != 0)
        else:
            setattr(settings, self.attr, int(text, 0))


def _words(name):
    label = re.sub(r"(?<=[a-z])([A-Z])", r" \1", name).title()
    return WORDS.get(name, (label, "", None))


def make_fields(data):
    """The properties of every user field, in block order."""
    out = []
    for field in data:
        name = field["name"]
        kind = _kind(field)
        control = field.get("control", "")
        match = COLOUR.match(name)
        if match:
            index = int(match.group(2))
            label, description, _ = _words(match.group(1))
            prop = bpy.props.FloatVectorProperty(name=f"Colour {index + 1}", subtype="COLOR_GAMMA", size=3,
                                                 min=0.0, max=1.0, default=colour_to_rgb(field["default"]),
                                                 description=description)
            out.append(Field(name, "colour", prop, colour_attribute(index)))
            continue
        if name in NOT_PROPERTIES or control in ("none", "camera-list"):
            continue
        label, description, hard_max = _words(name)
        low, high, default = field.get("minimum"), field.get("maximum"), field.get("default")
        if kind == "text":
            prop = bpy.props.StringProperty(name=label, description=description, default=default or "",
                                            maxlen=int(field.get("maxLength", 255)) + 1,
                                            subtype="FILE_PATH" if name == "fileName" else "NONE")
            out.append(Field(name, "text", prop))
        elif kind == "float32":
            top = float(hard_max if hard_max is not None else high)
            prop = bpy.props.FloatProperty(name=label, description=description, default=float(default),
                                           min=float(low), max=top, soft_min=float(low), soft_max=float(high),
                                           precision=3)
            out.append(Field(name, "float", prop))
        elif control in ("check-box", "radio-pair"):
            prop = bpy.props.BoolProperty(name=label, description=description, default=bool(default))
            out.append(Field(name, "switch", prop))
        else:
            top = int(hard_max if hard_max is not None else high)
            prop = bpy.props.IntProperty(name=label, description=description, default=int(default),
                                         min=int(low), max=top, soft_min=int(low), soft_max=int(high),
                                         subtype="PERCENTAGE" if name in ("blurAmount", "blurDimming",
                                                                          "ditherPercent") else "NONE")
            out.append(Field(name, "int", prop))
    return out
