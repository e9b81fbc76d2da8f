# SPDX-License-Identifier: GPL-2.0-or-later
# The README's worked example: Blender's default scene with the Stars panel ticked.
#   blender -b --python blender/example_shot.py   (writes shot.blend in the current folder)
import os

import bpy

s = bpy.context.scene
s.render.engine = "CYCLES"
s.cycles.samples = 16
s.cycles.use_denoising = False
s.render.resolution_x, s.render.resolution_y = 640, 360
s.render.film_transparent = True
s.render.image_settings.color_mode = "RGB"
s.frame_start, s.frame_end = 1, 2
s.render.filepath = "//frames/shot_"
bpy.data.objects["Cube"].location = (-2.6, 0.0, -1.2)
cam = s.camera
cam.location = (0.0, -9.0, 0.0)
cam.rotation_euler = (1.55, 0.0, -0.105)   # towards Orion's belt, the pole up
s.tervane.enabled = True
s.tervane.useFile = True                   # the real sky: earth.stb
s.tervane.starSize = 1.6
bpy.ops.wm.save_as_mainfile(filepath=os.path.abspath("shot.blend"))
