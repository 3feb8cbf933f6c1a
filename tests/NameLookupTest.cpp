#include "platform/NameLookup.h"
#include "platform/WakeSignal.h"
#include "tests/support/LoopbackNameServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdint>
#include <string>

using Platform::LookupIPv4;
using Platform::LookupResult;
using TestSupport::LoopbackNameServer;

namespace {

// inet_ntop reads the address as bytes in network order, so this also checks the byte order
// LookupIPv4 returns.
std::string Dotted(std::uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof(text));
    return text;
}

// The same answers whether the lookup runs on the caller's thread (no wake
// signal) or on a thread of its own. The name that does not exist is said so
// by a name server of the test's own.
TEST(NameLookup, AnswersWithAndWithoutAWakeSignal) {
    LoopbackNameServer dns(LoopbackNameServer::Behaviour::NoSuchName);
    if (!dns.RunTestInside()) return;

    const struct {
        const char* host;
        const char* address;  // nullptr: the lookup fails
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"10.0.0.5", "10.0.0.5"},
        {"localhost", "127.0.0.1"},  // /etc/hosts
        {"::1", nullptr},            // IPv6 only
        {"no-such-host.invalid", nullptr},
        {"", nullptr},
    };
    Platform::WakeSignal wake;
    const Platform::WakeSignal* signals[] = {nullptr, &wake};
    for (const Platform::WakeSignal* signal : signals) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.host) + (signal ? " (own thread)" : " (caller's thread)"));
            std::uint32_t address = 0;
            std::string error;
            const LookupResult result = LookupIPv4(c.host, address, error, signal);
            if (c.address) {
                EXPECT_EQ(result, LookupResult::Found) << error;
                EXPECT_EQ(Dotted(address), c.address);
            } else {
                EXPECT_EQ(result, LookupResult::Failed);
                // The resolver's own words.
                EXPECT_FALSE(error.empty());
            }
        }
    }
    // The failure is the name server's answer, not the end of a wait.
    EXPECT_GT(dns.Answers(), 0u);
}

// The signal is raised before either call and not lowered in between, so the numeric address is
// answered although the same signal has just ended the localhost lookup.
TEST(NameLookup, ARaisedSignalEndsANameLookupButNotANumericAddress) {
    Platform::WakeSignal wake;
    wake.Raise();
    std::uint32_t address = 0;
    std::string error;
    EXPECT_EQ(LookupIPv4("localhost", address, error, &wake), LookupResult::Woken);
    EXPECT_EQ(LookupIPv4("127.0.0.1", address, error, &wake), LookupResult::Found);
    EXPECT_EQ(Dotted(address), "127.0.0.1");
}

}  // namespace
