// The upgrade reads the TLS channel at most 64 times: a correct response in
// that many records passes, one in more fails and says why.
#include "game/network/WssStream.h"
#include "platform/Socket.h"
#include "tests/support/RelayTestServer.h"

#include <gtest/gtest.h>

#include <string>

using Game::WssStream;
using TestSupport::TestConnection;
using TestSupport::TestPki;
using TestSupport::TestServer;

namespace {

TEST(WssUpgradeReads, AResponseInMoreThan64RecordsFails) {
    ASSERT_TRUE(Platform::NetStartup());
    TestPki pki;
    const TestSupport::TrustedCa trust(pki);
    SSL_CTX* tls = pki.ServerContext({"localhost"}, {});
    const struct {
        int records;
        bool ok;
        const char* reason;
    } cases[] = {
        {1, true, ""},
        {64, true, ""},
        {65, false, "WebSocket upgrade failed: the response headers did not end within 64 reads"},
        {100, false, "WebSocket upgrade failed: the response headers did not end within 64 reads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        const int records = c.records;
        TestServer server(
            [records](TestConnection& conn) {
                std::string in;
                if (!conn.ReadUntil("\r\n\r\n", 5000, in)) return;
                const std::string response = TestSupport::UpgradeResponse(in);
                if (response.empty()) return;
                // One record per write: a byte each, the last one the rest.
                for (int i = 0; i + 1 < records; ++i)
                    if (!conn.Write(response.substr(static_cast<std::size_t>(i), 1))) return;
                if (!conn.Write(response.substr(static_cast<std::size_t>(records - 1)))) return;
                conn.WaitClosed(5000);
            },
            tls);
        WssStream stream("localhost", server.Port(), "/", 5000);
        ASSERT_TRUE(stream.Connect("", 0)) << stream.FailureReason();
        EXPECT_EQ(stream.PostConnect(), c.ok);
        EXPECT_EQ(stream.FailureReason(), c.reason);
        stream.Close();
        server.Stop();
    }
}

}  // namespace
