// Planted tests that run inside a private network, for
// tests/LoopbackNameServerTest.cpp, which runs this program with sharding set
// and reads how it ended. Disabled, so that only a run that asks for them
// (--gtest_also_run_disabled_tests) has them; not run by ctest.
#include "tests/support/LoopbackNameServer.h"

#include <gtest/gtest.h>

using TestSupport::LoopbackNameServer;

namespace {

// First of the list, so that the others are not first of their shards.
TEST(PlantedInside, DISABLED_First) {}

TEST(PlantedInside, DISABLED_FailsInside) {
    LoopbackNameServer dns(LoopbackNameServer::Behaviour::NoSuchName);
    if (!dns.RunTestInside()) return;
    ADD_FAILURE() << "planted failure inside";
}

TEST(PlantedInside, DISABLED_PassesInside) {
    LoopbackNameServer dns(LoopbackNameServer::Behaviour::NoSuchName);
    if (!dns.RunTestInside()) return;
    SUCCEED();
}

}  // namespace
