// SPDX-License-Identifier: MIT
#include "studio/render/render_settings.h"

namespace studio {

// Builds the block in layers, clearing it first so that nothing from an earlier use remains; the
// first layer to fail ends the work and leaves the block as filled so far.
bool ComposeSettings(ImageFilter& filter, const RenderPlan& plan, SettingsBlock& block, std::string& error) {
    block = SettingsBlock{};
    if (!filter.SaveSettings(block.data())) {
        error = "the module gave no settings block";
        return false;
    }
    if (!plan.settingsFile.empty() && !ReadSettingsFile(plan.settingsFile, block, error)) return false;
    for (const std::string& s : plan.sets)
        if (!ApplySetting(block, s, error)) return false;
    return true;
}

}  // namespace studio
