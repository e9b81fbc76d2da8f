# SPDX-License-Identifier: GPL-2.0-or-later
# The sky seen from Earth for 1920 x 1080 frames, as the program's earth.tvs looks at it (the
# logarithmic scale over brightness that follows flux, star size 3, the catalogue's four
# colour classes): Orion's belt, Betelgeuse, Rigel and Sirius stand out of the faint stars.
# Streaks cover the whole motion and are dimmed little, so that a panning camera's streaks
# stay visible.
import bpy

s = bpy.context.scene.tervane
for name in s.bl_rna.properties.keys():
    if name not in ("rna_type", "name", "enabled", "settings_path"):
        s.property_unset(name)
s.useFile = True
s.fileName = "earth.stb"
s.logScale = True
s.starSize = 3.0
s.blurOn = True
s.blurAmount = 100
s.blurDimming = 10
# 0x00BBGGRR 0x00FFD5C6, 0x00FFEAE7, 0x00CBE4FF, 0x00A2D2FF
s.colour1 = (0xC6 / 255, 0xD5 / 255, 0xFF / 255)
s.colour2 = (0xE7 / 255, 0xEA / 255, 0xFF / 255)
s.colour3 = (0xFF / 255, 0xE4 / 255, 0xCB / 255)
s.colour4 = (0xFF / 255, 0xD2 / 255, 0xA2 / 255)
