// SPDX-License-Identifier: MIT
// The render loop: every frame of the plan through one renderer in this process, or through
// long-lived worker processes that each hold a renderer and take chunks of frames from this
// one. Either way: SIGINT and SIGTERM stop at the module's next abort query, a failed or dead
// worker is reported with its frames and the others go on, and the frames that were not
// written end the output as a --frames argument.
#pragma once

#include "studio/render/frame_renderer.h"
#include "studio/render/render_plan.h"

namespace studio {

// Runs the whole render command: plans nothing, prepares the renderer, renders. Answers the
// exit code: 0, 1 (a frame failed or was not written), 2 (bad input), 130 or 143 (stopped by
// SIGINT or SIGTERM).
int RunRenderLoop(const RenderPlan& plan);

}  // namespace studio
