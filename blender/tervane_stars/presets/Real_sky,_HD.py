# The sky seen from Earth for 1920 x 1080 frames: the brightest stars stand out of the many
# faint ones, and streaks of a panning camera stay visible.
import bpy

s = bpy.context.scene.tervane
for name in s.bl_rna.properties.keys():
    if name not in ("rna_type", "name", "enabled", "settings_path"):
        s.property_unset(name)
s.useFile = True
s.fileName = "earth.stb"
s.logScale = True
s.starSize = 2.5
s.blurOn = True
s.blurAmount = 100
s.blurDimming = 10
