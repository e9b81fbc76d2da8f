// SPDX-License-Identifier: MIT
// The program as a user runs it: whole processes, timed from start to exit.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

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

// The folder every figure writes into, one a run, removed when the run ends: a run's shots
// alone leave hundreds of megabytes of frames.
std::string Workspace() {
    // Never destroyed: the exit handler still needs it.
    static const std::string* const dir = [] {
        auto path = std::filesystem::temp_directory_path() / ("tervane-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        const auto* kept = new std::string(path.string());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Workspace(), ignored);
        });
        return kept;
    }();
    return *dir;
}

namespace {

double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Each run's CPU time (every process of it, workers included: what a farm pays) goes into
// the counter cpu_ms; the size of the file `written` (when given) into bytes.
void RunProgram(benchmark::State& state, std::string arguments, std::string out, std::string written) {
    const std::string command = std::string(TERVANE_PROGRAM) + " render " + arguments + " --out " + Workspace() + "/" +
                                out + " > /dev/null 2>&1";
    const double start = ChildrenCpuSeconds();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
    }
    state.counters["cpu_ms"] = (ChildrenCpuSeconds() - start) * 1e3 / double(state.iterations());
    std::error_code error;
    if (!written.empty())
        state.counters["bytes"] = double(std::filesystem::file_size(Workspace() + "/" + written, error));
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
                  const std::string& out = "frame_####.png", const std::string& written = "") {
        benchmark::RegisterBenchmark(name.c_str(), RunProgram, args, out, written)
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

    // Frame 1 of the default sky at 1920 x 1080 (streaks on black) to PNG and to OpenEXR,
    // paired with the same render writing nothing; the frame over the 1080p plate, PNG in
    // and out. The files' sizes go with them.
    const std::string star = "--frames 1 --size 1920x1080";
    add("program/star-1080p-png/1", star, 15, "star.png", "star.png");
    add("program/star-1080p-exr/1", star, 15, "star.exr", "star.exr");
    add("program/star-1080p-no-output/1", star + " --no-output", 15);
    add("program/star-200k-1080p-png/1", star + " --set count=200000", 5, "star200k.png", "star200k.png");
    add("program/plate-1080p-png/1", "--frames 0 --plate " + plate, 15, "plate.png", "plate.png");

    // --jobs: 100 frames at 640 x 480 (above) and 48 at 1920 x 1080, on one worker and on
    // one a core.
    add("program/range-1080p-jobs-1/48", "--frames 0-47 --size 1920x1080 --jobs 1", 1, "hd_####.png");
    add("program/range-1080p-jobs-" + jobs + "/48", "--frames 0-47 --size 1920x1080 --jobs " + jobs, 1, "hd_####.png");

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
