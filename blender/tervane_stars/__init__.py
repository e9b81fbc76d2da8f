# SPDX-License-Identifier: GPL-2.0-or-later
# The Stars add-on: renders a star field behind Blender's frames through the tervane
# program, looking through the scene's own camera at every time the filter asks for it.
bl_info = {
    "name": "Tervane Stars",
    "author": "The Tervane developers",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "Properties > Render > Stars",
    "description": "Draws a star field behind every rendered frame with the tervane program",
    "doc_url": "",
    "category": "Render",
}

if "bpy" in locals():
    import importlib

    importlib.reload(fields)  # noqa: F821
    importlib.reload(program)  # noqa: F821
    importlib.reload(camera)  # noqa: F821
    importlib.reload(frames)  # noqa: F821
    importlib.reload(handlers)  # noqa: F821
    importlib.reload(ui)  # noqa: F821

import bpy  # noqa: E402

from . import fields, program, camera, frames, handlers, ui  # noqa: E402,F401


def register():
    ui.register()
    handlers.register()


def unregister():
    handlers.unregister()
    ui.unregister()
