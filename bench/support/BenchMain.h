#pragma once

#include <benchmark/benchmark.h>

#include <string>

// Every benchmark program's main is the one in BenchMain.cpp (a program that
// brings its own, BENCHMARK_MAIN among them, fails to link). It runs the
// benchmarks that the command line selects and ends the process with 1 when
// any case reported an error through state.SkipWithError, so that a broken
// benchmark fails its test instead of printing "ERROR OCCURRED" and passing.
namespace BenchSupport {

// For a case that cannot run on this machine because the system refuses
// something it needs (private network namespaces): the case ends as with
// SkipWithError, is said as left out with the reason, and does not fail the
// process. Not for a result that is wrong.
void LeaveOut(benchmark::State& state, const std::string& reason);

// A program's own steps around the run, registered by one static object:
//     const BenchSupport::ProgramSteps steps{Before, After};
// before (may be null) runs first thing, before the command line is read; a
// result of kContinue goes on, any other ends the process with that code.
// after (may be null) runs once the benchmarks have run; a result other than
// 0 fails the process.
struct ProgramSteps {
    static constexpr int kContinue = -1;
    ProgramSteps(int (*before)(), int (*after)());
};

}  // namespace BenchSupport
