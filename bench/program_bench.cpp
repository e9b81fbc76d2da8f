// The program as a user runs it: whole processes, timed from start to exit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "studio/image/image.h"
#include "studio/image/image_io.h"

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

void RunProgram(benchmark::State& state, std::string arguments, std::string out) {
    const std::string command = std::string(TERVANE_PROGRAM) + " render " + arguments + " --out " + Workspace() + "/" +
                                out + " > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
    }
}

constexpr int ShotFrames = 250;
const char* const ShotOut = "shot_####.png";

// The bound of the shot: encoding its frames, as written by the shot figure before it, with
// the same settings and as many threads as the shot had workers; each thread writes every
// N-th frame. The frames are read back between the timed batches.
void EncodeShot(benchmark::State& state, int threads) {
    for (auto _ : state) {
        double seconds = 0;
        for (int first = 0; first < ShotFrames; first += threads) {
            const int n = std::min(threads, ShotFrames - first);
            std::vector<studio::Image> frames(size_t(n), studio::Image{});
            for (int k = 0; k < n; ++k) {
                std::string error;
                char name[32];
                std::snprintf(name, sizeof name, "/shot_%04d.png", first + k);
                if (!studio::ReadPng(Workspace() + name, frames[size_t(k)], error)) {
                    state.SkipWithError(("run the shot first: " + error).c_str());
                    return;
                }
            }
            const auto start = std::chrono::steady_clock::now();
            std::vector<std::thread> workers;
            std::atomic<bool> failed{false};
            for (int k = 0; k < n; ++k)
                workers.emplace_back([&, k] {
                    std::string error;
                    const std::string name = Workspace() + "/encoded_" + std::to_string(k) + ".png";
                    if (!studio::WritePng(name, frames[size_t(k)], 16, error)) failed = true;
                });
            for (std::thread& t : workers) t.join();
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (failed) {
                state.SkipWithError("an encoded frame could not be written");
                return;
            }
        }
        state.SetIterationTime(seconds);
    }
}

}  // namespace

int Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

void RegisterProgramBenchmarks() {
    const std::string jobs = std::to_string(Cores());
    auto add = [](const std::string& name, const std::string& args, int iterations,
                  const std::string& out = "frame_####.png") {
        benchmark::RegisterBenchmark(name.c_str(), RunProgram, args, out)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(iterations);
    };
    add("program/render/1", "--frames 0", 10);
    add("program/render-no-stars/1", "--frames 0 --set count=0", 10);
    add("program/range-jobs-1/100", "--frames 0-99 --jobs 1", 1);
    add("program/range-no-stars-jobs-1/100", "--frames 0-99 --jobs 1 --set count=0", 1);
    add("program/range-jobs-" + jobs + "/100", "--frames 0-99 --jobs " + jobs, 1);

    // One 1920 x 1080 frame written, against the same process writing no file; on black
    // and over a rendered plate.
    add("program/frame-1080p/1", "--frames 0 --size 1920x1080", 10);
    add("program/frame-1080p-no-output/1", "--frames 0 --size 1920x1080 --no-output", 10);
    const std::string plate = std::string(TERVANE_BENCH_DATA) + "/plate-1080p.png";
    add("program/plate-1080p/1", "--frames 0 --plate " + plate, 5);
    add("program/plate-1080p-no-output/1", "--frames 0 --no-output --plate " + plate, 5);

    // The headline: a 250-frame shot at 1920 x 1080 on every core, then only encoding it.
    const std::string shot = "--frames 0-249 --size 1920x1080 --jobs " + jobs;
    add("program/shot-subframes/250", shot + " --set subframeOn=1 --set subdivisions=10", 1, "sub_####.png");
    add("program/shot/250", shot, 1, ShotOut);
    benchmark::RegisterBenchmark("program/shot-encode-only/250", EncodeShot, Cores())
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
}

}  // namespace bench
