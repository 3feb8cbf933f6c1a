// Planted cases for the shared benchmark main (tests/BenchMainTest.cpp runs
// this program): one that passes, one that reports an error, one that the
// machine "refuses"; TOLVANE_PLANT_BEFORE and TOLVANE_PLANT_AFTER plant a
// program step's result.
#include "bench/support/BenchMain.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

void BM_Passes(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
}
BENCHMARK(BM_Passes);

void BM_ReportsError(benchmark::State& state) {
    state.SkipWithError("a planted error");
    for (auto _ : state) {
    }
}
BENCHMARK(BM_ReportsError);

void BM_LeftOut(benchmark::State& state) {
    BenchSupport::LeaveOut(state, "a planted refusal");
    for (auto _ : state) {
    }
}
BENCHMARK(BM_LeftOut);

int Planted(const char* name, int otherwise) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : otherwise;
}

int Before() { return Planted("TOLVANE_PLANT_BEFORE", BenchSupport::ProgramSteps::kContinue); }
int After() { return Planted("TOLVANE_PLANT_AFTER", 0); }

const BenchSupport::ProgramSteps steps{Before, After};

}  // namespace
