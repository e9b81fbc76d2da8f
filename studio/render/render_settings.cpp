// SPDX-License-Identifier: MIT
#include "studio/render/render_settings.h"

namespace studio {

bool ComposeSettings(ImageFilter& filter, const RenderOptions& o, SettingsBlock& block, std::string& error) {
    block = SettingsBlock{};
    if (!filter.SaveSettings(block.data())) {
        error = "the module gave no settings block";
        return false;
    }
    if (!o.settingsFile.empty() && !ReadSettingsFile(o.settingsFile, block, error)) return false;
    for (const std::string& s : o.sets)
        if (!ApplySetting(block, s, error)) return false;
    return true;
}

}  // namespace studio
