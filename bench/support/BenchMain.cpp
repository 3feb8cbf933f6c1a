#include "bench/support/BenchMain.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// What LeaveOut puts in front of its reason, so that the reporter can tell a
// case the machine refused from a failed one.
constexpr const char* kLeftOutMark = "left out here: ";

struct Steps {
    int (*before)() = nullptr;
    int (*after)() = nullptr;
};

// Function-local, so that a program's static registration finds it built.
Steps& TheSteps() {
    static Steps steps;
    return steps;
}

// Passes everything on to the display reporter that the command line chose
// (--benchmark_format) and keeps the cases that reported an error.
class CheckingReporter final : public benchmark::BenchmarkReporter {
public:
    explicit CheckingReporter(benchmark::BenchmarkReporter* display) : display(display) {}

    bool ReportContext(const Context& context) override { return display->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred) continue;
            const bool leftOut = run.error_message.rfind(kLeftOutMark, 0) == 0;
            Note(leftOut ? leftOutCases : failedCases,
                 run.benchmark_name() + ": " +
                     (leftOut ? run.error_message.substr(std::strlen(kLeftOutMark)) : run.error_message));
        }
        display->ReportRuns(runs);
    }

    void Finalize() override { display->Finalize(); }

    // Says what was left out and what failed; true when nothing failed.
    bool Summarise(const std::string& program) const {
        for (const std::string& c : leftOutCases) std::cerr << program << ": " << kLeftOutMark << c << "\n";
        for (const std::string& c : failedCases) std::cerr << program << ": FAILED: " << c << "\n";
        if (!failedCases.empty())
            std::cerr << program << ": " << failedCases.size() << " case(s) reported an error\n";
        return failedCases.empty();
    }

private:
    // Repetitions of a case report the same error once each: kept once.
    static void Note(std::vector<std::string>& cases, std::string text) {
        if (std::find(cases.begin(), cases.end(), text) == cases.end()) cases.push_back(std::move(text));
    }

    // Owned by the benchmark library, which keeps it for the process.
    benchmark::BenchmarkReporter* const display;
    std::vector<std::string> failedCases;
    std::vector<std::string> leftOutCases;
};

std::string ProgramName(const char* argv0) {
    const char* slash = std::strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}

}  // namespace

namespace BenchSupport {

void LeaveOut(benchmark::State& state, const std::string& reason) {
    state.SkipWithError((kLeftOutMark + reason).c_str());
}

ProgramSteps::ProgramSteps(int (*before)(), int (*after)()) {
    TheSteps().before = before;
    TheSteps().after = after;
}

}  // namespace BenchSupport

int main(int argc, char** argv) {
    const Steps& steps = TheSteps();
    if (steps.before) {
        const int code = steps.before();
        if (code != BenchSupport::ProgramSteps::kContinue) return code;
    }
    const std::string program = ProgramName(argc > 0 ? argv[0] : "benchmark");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CheckingReporter reporter(benchmark::CreateDefaultDisplayReporter());
    const std::size_t matched = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bool ok = reporter.Summarise(program);
    // A filter that selects nothing must not pass for a run.
    if (matched == 0) {
        std::cerr << program << ": no benchmark matches the filter\n";
        ok = false;
    }
    if (steps.after && steps.after() != 0) ok = false;
    return ok ? 0 : 1;
}
