// SPDX-License-Identifier: MIT
// The settings block a render starts from, before the camera is resolved against the scene.
#pragma once

#include <string>

#include "host/filter.h"
#include "studio/module/settings_block.h"
#include "studio/render/render_plan.h"

namespace studio {

// The filter's own defaults, then the plan's settings file, then each of its sets in order. Answers
// false with error naming the file or the field at fault.
bool ComposeSettings(ImageFilter& filter, const RenderPlan& plan, SettingsBlock& block, std::string& error);

}  // namespace studio
