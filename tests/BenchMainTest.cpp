// The benchmarks' shared main: a case that reports an error fails the process
// (and so the benchmark's test), a case the machine refuses is said as left
// out without failing it, and a program's own steps decide as well.
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using TestSupport::ChildProcess;

namespace {

struct Case {
    const char* what;
    std::string filter;
    std::vector<std::string> env;
    int code;
    std::vector<std::string> saidOnStderr;  // each must appear
    std::vector<std::string> notSaid;       // none may appear, on either stream
};

TEST(BenchMain, ExitCodeFollowsWhatTheCasesReported) {
    const std::vector<Case> cases = {
        {"a passing case", "BM_Passes", {}, 0, {}, {"FAILED", "left out", "ERROR OCCURRED"}},
        {"an error", "BM_ReportsError", {}, 1,
         {"bench_main_check: FAILED: BM_ReportsError: a planted error", "1 case(s) reported an error"}, {}},
        {"an error among passes", "BM_Passes|BM_ReportsError|BM_LeftOut", {}, 1,
         {"FAILED: BM_ReportsError: a planted error", "left out here: BM_LeftOut: a planted refusal"}, {}},
        {"a refused case", "BM_Passes|BM_LeftOut", {}, 0,
         {"bench_main_check: left out here: BM_LeftOut: a planted refusal"}, {"FAILED"}},
        {"a filter that matches nothing", "BM_NoSuchCase", {}, 1, {"no benchmark matches the filter"}, {}},
        {"a failing after-step", "BM_Passes", {"TOLVANE_PLANT_AFTER=1"}, 1, {}, {}},
        {"an error and a passing after-step", "BM_ReportsError", {"TOLVANE_PLANT_AFTER=0"}, 1, {}, {}},
        {"a before-step that ends the run", "BM_ReportsError", {"TOLVANE_PLANT_BEFORE=7"}, 7, {},
         {"ERROR OCCURRED", "FAILED"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildProcess::Options options;
        options.args = {"--benchmark_filter=" + c.filter, "--benchmark_min_time=0.001"};
        options.setEnv = c.env;
        options.stdinAtEnd = true;
        ChildProcess bench(BENCH_MAIN_CHECK, options);
        ASSERT_TRUE(bench.Started());
        EXPECT_EQ(bench.Wait(std::chrono::seconds(60)), c.code) << bench.Out() << bench.Err();
        for (const std::string& said : c.saidOnStderr) EXPECT_NE(bench.Err().find(said), std::string::npos) << said;
        for (const std::string& said : c.notSaid) {
            EXPECT_EQ(bench.Err().find(said), std::string::npos) << said;
            EXPECT_EQ(bench.Out().find(said), std::string::npos) << said;
        }
    }
}

// The display still follows --benchmark_format, and the error still fails.
TEST(BenchMain, OtherFormatsAreShownAndStillFail) {
    ChildProcess::Options options;
    options.args = {"--benchmark_filter=BM_ReportsError", "--benchmark_format=json"};
    options.stdinAtEnd = true;
    ChildProcess bench(BENCH_MAIN_CHECK, options);
    ASSERT_TRUE(bench.Started());
    EXPECT_EQ(bench.Wait(std::chrono::seconds(60)), 1);
    EXPECT_NE(bench.Out().find("\"error_message\": \"a planted error\""), std::string::npos) << bench.Out();
}

}  // namespace
