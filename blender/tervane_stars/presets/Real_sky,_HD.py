# The sky seen from Earth for 1920 x 1080 frames: the brightest stars stand out of the many
# faint ones, the stars in their own colours, and streaks of a panning camera stay visible.
import bpy

s = bpy.context.scene.tervane
for name in s.bl_rna.properties.keys():
    if name not in ("rna_type", "name", "enabled", "settings_path"):
        s.property_unset(name)
s.useFile = True
s.fileName = "earth.stb"
s.logScale = True
s.starSize = 3.0
# The four colour classes of earth.stb, as the build wrote them into earth.tvs: blue-white,
# white, yellow-orange and orange.
s.colours = [(198 / 255, 213 / 255, 1.0), (231 / 255, 234 / 255, 1.0), (1.0, 228 / 255, 203 / 255),
             (1.0, 210 / 255, 162 / 255)]
s.blurOn = True
s.blurAmount = 100
s.blurDimming = 10
