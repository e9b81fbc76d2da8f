# The scene's Stars properties, made from the settings fields the program describes
# (`tervane settings fields --json`, saved into the add-on by the build as fields.json), so
# that names, defaults and ranges are the program's and never a copy kept here.
import json
import os
import re

import bpy

FIELDS_FILE = "fields.json"

# Fields that are not the user's to set: the block's version and reserved word, and the
# camera name, which is always the scene's active camera.
NOT_PROPERTIES = {"version", "reserved", "cameraName"}

COLOUR = re.compile(r"^(\w+)\[(\d+)\]$")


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


class Field:
    """One settings field as a property: its name, how its value is written for --set."""

    def __init__(self, name, kind, prop, count=0):
        self.name, self.kind, self.prop, self.count = name, kind, prop, count

    def assignments(self, settings):
        value = getattr(settings, self.name)
        if self.kind == "colours":
            return [f"{self.name}[{i}]={rgb_to_colour(value[i])}" for i in range(self.count)]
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


def _label(name):
    return re.sub(r"(?<=[a-z])([A-Z])", r" \1", name).capitalize()


def make_fields(data):
    """The properties of every user field, in block order."""
    out = []
    colours = {}
    for field in data:
        name = field["name"]
        kind = _kind(field)
        match = COLOUR.match(name)
        if match:
            colours.setdefault(match.group(1), []).append(field)
            continue
        if name in NOT_PROPERTIES or field.get("control") in ("none", "camera-list"):
            continue
        description = field.get("description", field.get("meaning", "")) or ""
        low, high, default = field.get("minimum"), field.get("maximum"), field.get("default")
        control = field.get("control", "")
        if kind == "text":
            prop = bpy.props.StringProperty(name=_label(name), description=description, default=default or "",
                                            maxlen=int(field.get("maxLength", 255)) + 1,
                                            subtype="FILE_PATH" if name == "fileName" else "NONE")
            out.append(Field(name, "text", prop))
        elif kind == "float32":
            prop = bpy.props.FloatProperty(name=_label(name), description=description, default=float(default),
                                           min=float(low), max=float(high), precision=3)
            out.append(Field(name, "float", prop))
        elif control in ("check-box", "radio-pair"):
            prop = bpy.props.BoolProperty(name=_label(name), description=description, default=bool(default))
            out.append(Field(name, "switch", prop))
        else:
            prop = bpy.props.IntProperty(name=_label(name), description=description, default=int(default),
                                         min=int(low), max=int(high))
            out.append(Field(name, "int", prop))
    for name, parts in colours.items():
        parts = sorted(parts, key=lambda f: int(COLOUR.match(f["name"]).group(2)))
        defaults = tuple(colour_to_rgb(p["default"]) for p in parts)
        prop = bpy.props.FloatVectorProperty(name=_label(name), subtype="COLOR_GAMMA", size=(len(parts), 3),
                                             min=0.0, max=1.0, default=defaults,
                                             description="The star colours, taken in turn")
        out.append(Field(name, "colours", prop, len(parts)))
    return out
