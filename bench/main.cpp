// SPDX-License-Identifier: MIT
// The benchmark program: every figure and its bound registered in one run.
#include <benchmark/benchmark.h>

namespace bench {
void RegisterCatalogueBenchmarks();
void RegisterProjectionBenchmarks();
void RegisterDrawBenchmarks();
void RegisterSubframeBenchmarks();
void RegisterProgramBenchmarks();
void RegisterImageBenchmarks();
}  // namespace bench

int main(int argc, char** argv) {
    bench::RegisterCatalogueBenchmarks();
    bench::RegisterProjectionBenchmarks();
    bench::RegisterDrawBenchmarks();
    bench::RegisterSubframeBenchmarks();
    bench::RegisterProgramBenchmarks();
    bench::RegisterImageBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
