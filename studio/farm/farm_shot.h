// SPDX-License-Identifier: MIT
// A shot on the farm: its frame ranges as a Slurm job array of `tervane render --skip-existing`,
// its state read back from the scheduler and from the output files, what is missing submitted
// again, and waiting for it. The render command's parser, which reads a shot's command, and the
// program's version come from the program.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "studio/farm/farm_slurm.h"
#include "studio/module/program_paths.h"
#include "studio/render/render_plan.h"

namespace studio {

// What the render command's own parser made of a shot's arguments: the options it took and,
// for each option given, its long name and values as given, in the render command's option order.
struct ParsedRender {
    RenderOptions options;
    std::vector<std::pair<std::string, std::vector<std::string>>> given;
    bool Has(const std::string& name) const {
        for (const auto& g : given)
            if (g.first == name || g.first.rfind(name + "=", 0) == 0) return true;
        return false;
    }
};

struct FarmContext {
    // The render command's own parser over a shot's arguments; false, with error, when it refuses them.
    std::function<bool(const std::vector<std::string>& arguments, ParsedRender& parsed, std::string& error)>
        parseRender;
    std::string programVersion;  // what the manifest records as the program's version
};

struct SubmitOptions {
    std::vector<std::string> renderArguments;  // what submit did not take for itself
    int chunk = 0;
    std::string partition;
    std::string timeLimit;
    int cpusPerTask = 1;
    bool dryRun = false;
    SchedulerLimits limits;
};

struct ResubmitOptions {
    std::string path;
    bool force = false;
    bool dryRun = false;
    std::string modulePath = DefaultModulePath();
    SchedulerLimits limits;
};

struct WaitOptions {
    std::string path;
    double interval = 1.0;
    double timeout = 0.0;
    double grace = 30.0;
    SchedulerLimits limits;
};

// Each answers the command's exit code, having printed what it did or why not.
int RunSubmit(const SubmitOptions& f, const FarmContext& c);
int RunStatus(const std::string& manifest, const SchedulerLimits& limits, const FarmContext& c);
int RunResubmit(const ResubmitOptions& o, const FarmContext& c);
int RunWait(const WaitOptions& o, const FarmContext& c);

}  // namespace studio
