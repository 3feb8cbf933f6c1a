// A test that runs inside a private network runs there exactly once, whatever
// sharding the environment asks of its own run, and its result is the one that
// counts: a planted failure inside fails it.
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using TestSupport::ChildProcess;

namespace {

TEST(LoopbackNameServer, TestInsideRunsWhateverTheShardingSays) {
    const struct {
        const char* what;
        const char* test;  // of tests/planted/NamespacedPlanted.cpp
        std::vector<std::string> env;
        int code;
    } cases[] = {
        {"a failure inside, unsharded", "DISABLED_FailsInside", {}, 1},
        // The test is second of the list, so in shard 1; alone in its own
        // process's list, it would be in shard 0.
        {"a failure inside, sharded", "DISABLED_FailsInside", {"GTEST_TOTAL_SHARDS=2", "GTEST_SHARD_INDEX=1"}, 1},
        {"a failure inside, third shard", "DISABLED_FailsInside", {"GTEST_TOTAL_SHARDS=3", "GTEST_SHARD_INDEX=1"}, 1},
        // Passes only when the process of its own ran it: one that ran no test fails it.
        {"a pass inside, sharded", "DISABLED_PassesInside", {"GTEST_TOTAL_SHARDS=2", "GTEST_SHARD_INDEX=1"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChildProcess::Options options;
        options.args = {"--gtest_also_run_disabled_tests",
                        std::string("--gtest_filter=PlantedInside.DISABLED_First:PlantedInside.") + c.test};
        // Only the case's own sharding, also when this test itself runs sharded.
        options.unsetEnv = {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"};
        options.setEnv = c.env;
        options.stdinAtEnd = true;
        ChildProcess planted(NAMESPACED_PLANTED, options);
        ASSERT_TRUE(planted.Started());
        const int code = planted.Wait(std::chrono::seconds(100));
        if (planted.Out().find(std::string("[  SKIPPED ] PlantedInside.") + c.test) != std::string::npos)
            GTEST_SKIP() << "no private network here:\n" << planted.Out();
        EXPECT_EQ(code, c.code) << planted.Out() << planted.Err();
        const bool plantedFailureSeen = planted.Out().find("planted failure inside") != std::string::npos;
        EXPECT_EQ(plantedFailureSeen, c.code != 0) << planted.Out();
        // The first test of the list ran in shard 0 alone (or unsharded).
        const bool firstRan = planted.Out().find("[       OK ] PlantedInside.DISABLED_First") != std::string::npos;
        EXPECT_EQ(firstRan, c.env.empty()) << planted.Out();
    }
}

}  // namespace
