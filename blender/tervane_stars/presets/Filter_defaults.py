# SPDX-License-Identifier: GPL-2.0-or-later
# Every Stars setting back to the filter's own default.
import bpy

s = bpy.context.scene.tervane
for name in s.bl_rna.properties.keys():
    if name not in ("rna_type", "name", "enabled", "settings_path"):
        s.property_unset(name)
