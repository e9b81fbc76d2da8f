// The program as a user runs it: whole processes, timed from start to exit.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace bench {
namespace {

std::string Workspace() {
    static const std::string dir = [] {
        auto path = std::filesystem::temp_directory_path() / ("tervane-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return dir;
}

void RunProgram(benchmark::State& state, std::string arguments) {
    const std::string command = std::string(TERVANE_PROGRAM) + " render " + arguments + " --out " + Workspace() +
                                "/frame_####.png > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
    }
}

}  // namespace

int Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

void RegisterProgramBenchmarks() {
    const std::string jobs = std::to_string(Cores());
    auto add = [](const std::string& name, const std::string& args, int iterations) {
        benchmark::RegisterBenchmark(name.c_str(), RunProgram, args)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(iterations);
    };
    add("program/render/1", "--frames 0", 10);
    add("program/render-no-stars/1", "--frames 0 --set count=0", 10);
    add("program/range-jobs-1/100", "--frames 0-99 --jobs 1", 1);
    add("program/range-no-stars-jobs-1/100", "--frames 0-99 --jobs 1 --set count=0", 1);
    add("program/range-jobs-" + jobs + "/100", "--frames 0-99 --jobs " + jobs, 1);
}

}  // namespace bench
