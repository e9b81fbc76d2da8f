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

# Blender's "Reload Scripts" runs this file again in the same module namespace: the
# sub-modules are then already bound here and must be reloaded, in this order, to pick up
# their new code.
_reloading = "ui" in globals()

from . import camera, fields, frames, handlers, program, ui

if _reloading:
    import importlib

    for _module in (fields, program, camera, frames, handlers, ui):
        importlib.reload(_module)


def register():
    ui.register()
    handlers.register()


def unregister():
    handlers.unregister()
    ui.unregister()
