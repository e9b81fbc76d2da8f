#include <fmt/format.h>

#include <array>
#include <memory>

#include "studio/cli/commands.h"
#include "studio/cli/loaded_module.h"
#include "studio/cli/star_file.h"

namespace studio {

namespace {

struct MakeOptions {
    int32_t seed = 12345;
    int32_t count = 15000;
    std::string out;
};

struct ShowOptions {
    std::string file;
    int first = 10;
    std::string modulePath = DefaultModulePath();
};

int RunMake(const MakeOptions& o) {
    if (o.count < 1 || o.count > 1000000) {
        fmt::print(stderr, "tervane catalogue make: --count {}: expected 1 to 1000000\n", o.count);
        return ExitBadInput;
    }
    std::string error;
    if (!WriteStarFile(o.out, RandomSky(o.seed, o.count), error)) {
        fmt::print(stderr, "tervane catalogue make: {}\n", error);
        return ExitFailed;
    }
    return ExitOk;
}

// The module's own words for a damaged or missing file, from its string table.
std::string ModuleMessage(const std::string& modulePath, int id, const char* fallback) {
    std::string error;
    std::unique_ptr<LoadedModule> module = LoadedModule::Open(modulePath, error);
    char text[256] = {};
    char title[256] = {};
    if (module && LoadStringA(module->Instance(), static_cast<UINT>(id), text, sizeof text) > 0 &&
        LoadStringA(module->Instance(), 8, title, sizeof title) > 0)
        return fmt::format("{}: {}", title, text);
    return fallback;
}

int RunShow(const ShowOptions& o) {
    std::vector<StarEntry> stars;
    int64_t count = 0;
    switch (ReadStarFile(o.file, stars, count)) {
    case StarFileStatus::CannotOpen:
        fmt::print(stderr, "{} ({})\n", ModuleMessage(o.modulePath, 6, "Can't locate star database file"), o.file);
        return ExitBadInput;
    case StarFileStatus::Damaged:
        fmt::print(stderr, "{} ({})\n", ModuleMessage(o.modulePath, 7, "Error in star database file"), o.file);
        return ExitBadInput;
    case StarFileStatus::Ok:
        break;
    }
    fmt::print("file: {}\ncount: {}\n", o.file, count);
    int shown = std::min<int64_t>(std::max(o.first, 0), count);
    if (shown > 0) fmt::print("{:>8} {:>12} {:>12} {:>12} {:>12} {:>7} {:>4}\n", "star", "x", "y", "z", "magnitude", "linear", "log");
    for (int i = 0; i < shown; ++i) {
        const StarEntry& s = stars[static_cast<size_t>(i)];
        fmt::print("{:>8} {:>12.4f} {:>12.4f} {:>12.4f} {:>12.5f} {:>7} {:>4}\n", i, s.x, s.y, s.z, s.magnitude,
                   LinearLevel(s.magnitude), LogarithmicLevel(s.magnitude));
    }
    // One bin per magnitude, with the stars outside the scale's 0..10 counted apart.
    std::array<int64_t, 12> bins{};
    for (const StarEntry& s : stars) {
        float m = s.magnitude;
        size_t bin = !(m >= 0.0f) ? 0 : (m >= 10.0f ? 11 : static_cast<size_t>(m) + 1);
        ++bins[bin];
    }
    fmt::print("magnitudes:\n");
    fmt::print("  {:>9} {:>10}\n", "< 0", bins[0]);
    for (int b = 0; b < 10; ++b) fmt::print("  {:>4}..{:<3} {:>10}\n", b, b + 1, bins[static_cast<size_t>(b) + 1]);
    fmt::print("  {:>9} {:>10}\n", ">= 10", bins[11]);
    return ExitOk;
}

}  // namespace

void AddCatalogueCommand(CLI::App& app, int& exitCode) {
    CLI::App* cmd = app.add_subcommand("catalogue", "Make or check star database files");
    cmd->require_subcommand(1);

    auto make = std::make_shared<MakeOptions>();
    CLI::App* makeCmd = cmd->add_subcommand("make", "Write the filter's random sky of a seed and count as a star database file");
    makeCmd->add_option("--seed", make->seed, "Seed of the random sky")->capture_default_str();
    makeCmd->add_option("--count", make->count, "Number of stars, 1 to 1000000")->capture_default_str();
    makeCmd->add_option("OUT", make->out, "The .stb file to write")->required();
    makeCmd->callback([make, &exitCode] { exitCode = RunMake(*make); });

    auto show = std::make_shared<ShowOptions>();
    CLI::App* showCmd = cmd->add_subcommand(
        "show", "Check a star database file as the filter does and print its count, first records and magnitudes");
    showCmd->add_option("FILE", show->file, "The .stb file")->required();
    showCmd->add_option("--first", show->first, "How many records to print")->capture_default_str();
    showCmd->add_option("--module", show->modulePath, "The module whose messages are used")->capture_default_str();
    showCmd->callback([show, &exitCode] { exitCode = RunShow(*show); });
}

}  // namespace studio
