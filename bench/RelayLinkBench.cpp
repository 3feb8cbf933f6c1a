// The relay link on loopback: how long a queued position takes to reach a
// relay that never speaks, how long Stop takes (also during a name lookup that
// no name server answers, and while a large batch is framed), how fast a batch
// is framed, and how long a full-table snapshot takes from the relay's send to
// the client's table.
#include "bench/support/BenchMain.h"
#include "game/network/NetworkClient.h"
#include "game/network/WssStream.h"
#include "platform/ExecutablePath.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackNameServer.h"
#include "tests/support/RelayLines.h"
#include "tests/support/RelayTestServer.h"

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using TestSupport::TestConnection;
using TestSupport::TestServer;
using Clock = std::chrono::steady_clock;

namespace {

// The relay side: counts the position lines it has read, over TCP or wss.
struct Receipts {
    std::mutex mutex;
    std::condition_variable arrived;
    long positions = 0;
    bool joined = false;

    void Serve(TestConnection& conn, bool secure) {
        if (secure && !TestSupport::AnswerUpgrade(conn)) return;
        std::string bytes;
        char buffer[8192];
        while (!conn.Stopping()) {
            int n = conn.Read(buffer, sizeof(buffer));
            if (n < 0) return;
            bytes.append(buffer, static_cast<std::size_t>(n));
            long lines = 0;
            bool join = false;
            if (secure) {
                TestSupport::WsFrame frame;
                while (TestSupport::TakeFrame(bytes, frame)) {
                    if (frame.opcode != 0x1) continue;
                    if (frame.payload.find("\"t\":\"j\"") != std::string::npos) join = true;
                    else ++lines;
                }
            } else {
                for (std::size_t nl = bytes.find('\n'); nl != std::string::npos; nl = bytes.find('\n')) {
                    if (bytes.compare(0, 8, "{\"t\":\"j\"") == 0) join = true;
                    else ++lines;
                    bytes.erase(0, nl + 1);
                }
            }
            if (lines > 0 || join) {
                std::lock_guard<std::mutex> lock(mutex);
                positions += lines;
                joined = joined || join;
                arrived.notify_all();
            }
        }
    }
};

struct Secure {
    explicit Secure(bool on) {
        if (!on) return;
        pki = std::make_unique<TestSupport::TestPki>();
        trust.emplace(*pki);
        tls = pki->ServerContext({"localhost"}, {"127.0.0.1"});
    }
    std::unique_ptr<TestSupport::TestPki> pki;
    std::optional<TestSupport::TrustedCa> trust;
    SSL_CTX* tls = nullptr;
};

std::string Endpoint(bool secure, int port) {
    return (secure ? "wss://localhost:" : "127.0.0.1:") + std::to_string(port);
}

void ReportPercentiles(benchmark::State& state, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["max_ms"] = ms.back();
}

// Starts the client, waits until `ready(stops done so far)` holds, lets the
// worker settle into its wait and times Stop.
template <typename Ready>
void TimeStops(benchmark::State& state, Game::NetworkClient& client, const std::string& endpoint, Ready ready,
               const char* notReady) {
    std::vector<double> samples;
    for (auto _ : state) {
        client.Start(endpoint, "Player", glm::vec3(1.0f));
        const auto readyBy = Clock::now() + std::chrono::seconds(5);
        while (!ready(samples.size()) && Clock::now() < readyBy)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!ready(samples.size())) {
            state.SkipWithError(notReady);
            client.Stop();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto begin = Clock::now();
        client.Stop();
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1000.0);
    }
    ReportPercentiles(state, samples);
}

// One position line, from SendLocalState on the game thread to the relay's
// read of it. The relay never sends anything back.
void BM_SendLocalStateToReceipt(benchmark::State& state) {
    const bool secure = state.range(0) != 0;
    Secure env(secure);
    Receipts receipts;
    TestServer server([&](TestConnection& conn) { receipts.Serve(conn, secure); }, env.tls);
    Game::NetworkClient client;
    client.Start(Endpoint(secure, server.Port()), "Player", glm::vec3(1.0f));
    {
        std::unique_lock<std::mutex> lock(receipts.mutex);
        if (!receipts.arrived.wait_for(lock, std::chrono::seconds(5), [&] { return receipts.joined; })) {
            state.SkipWithError("the client did not link");
            return;
        }
    }
    std::vector<double> samples;
    long sent = 0;
    float x = 0.0f;
    for (auto _ : state) {
        // Frames come at times spread over the worker's 50 ms flush interval.
        std::this_thread::sleep_for(std::chrono::microseconds((sent * 7919) % 50000));
        const auto begin = Clock::now();
        client.SendLocalState(glm::vec3(x, 1.0f, 2.0f), 0.5f);
        ++sent;
        x += 1.0f;
        std::unique_lock<std::mutex> lock(receipts.mutex);
        if (!receipts.arrived.wait_for(lock, std::chrono::seconds(5), [&] { return receipts.positions >= sent; })) {
            state.SkipWithError("a position line did not arrive");
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1000.0);
    }
    ReportPercentiles(state, samples);
    client.Stop();
    server.Stop();
}
BENCHMARK(BM_SendLocalStateToReceipt)->ArgName("wss")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Stop on a client that is linked to a relay that says nothing.
void BM_StopLinkedSilentRelay(benchmark::State& state) {
    const bool secure = state.range(0) != 0;
    Secure env(secure);
    Receipts receipts;
    TestServer server([&](TestConnection& conn) { receipts.Serve(conn, secure); }, env.tls);
    Game::NetworkClient client;
    TimeStops(state, client, Endpoint(secure, server.Port()), [&](std::size_t) { return client.connected.load(); },
              "the client did not link");
    server.Stop();
}
// A fixed count: each Stop takes well under a millisecond, each new link far longer.
BENCHMARK(BM_StopLinkedSilentRelay)->ArgName("wss")->Arg(0)->Arg(1)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// Stop while the TLS handshake waits for a server that never answers the hello.
void BM_StopInTlsHandshake(benchmark::State& state) {
    Secure env(true);
    std::atomic<int> hellos{0};
    TestServer server([&](TestConnection& conn) {
        std::string in;
        if (conn.ReadUntil("\x16\x03", 5000, in)) ++hellos;
        conn.WaitClosed(60000);
    });
    Game::NetworkClient client;
    // One hello per start: the n-th Stop waits for the (n + 1)-th hello.
    TimeStops(state, client, Endpoint(true, server.Port()),
              [&](std::size_t stops) { return hellos.load() > static_cast<int>(stops); }, "no client hello arrived");
    server.Stop();
}
BENCHMARK(BM_StopInTlsHandshake)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// Set, to the number of Stops to time, in the process that times them inside
// a private network whose name server never answers.
constexpr const char* kInsideVariable = "TOLVANE_BENCH_HELD_LOOKUP_STOPS";
constexpr int kHeldLookupStops = 20;
// How that process begins its first line when the system refuses the network.
constexpr char kRefusedMark[] = "refused: ";

// Inside the private network: Start on a name that the silent name server is
// asked for, then Stop while the lookup waits; one "stop_ms" line per Stop.
// Every lookup is left pending when the process ends.
int TimeStopsInHeldLookups(int stops) {
    TestSupport::LoopbackNameServer dns(TestSupport::LoopbackNameServer::Behaviour::Silent);
    std::string why;
    const auto entered = dns.Enter(why);
    if (entered != TestSupport::LoopbackNameServer::Result::Ready) {
        const bool refused = entered == TestSupport::LoopbackNameServer::Result::Refused;
        std::printf("%s%s\n", refused ? kRefusedMark : "failed: ", why.c_str());
        return 2;
    }
    const std::string endpoint = "relay.unanswered.test:7777";
    Game::NetworkClient client;
    for (int i = 0; i < stops; ++i) {
        client.Start(endpoint, "Player", glm::vec3(1.0f));
        const auto readyBy = Clock::now() + std::chrono::seconds(5);
        while (client.GetStatusMessage() != "connecting to " + endpoint && Clock::now() < readyBy)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Well inside the lookup: the resolver's first try waits 5 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::size_t queries = dns.Queries();
        const auto begin = Clock::now();
        client.Stop();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        if (queries < static_cast<std::size_t>(i + 1)) {
            std::printf("failed: the lookup did not reach the name server\n");
            return 2;
        }
        std::printf("stop_ms %.4f\n", ms);
    }
    return 0;
}

// Stop while the worker waits for a name lookup that is never answered. User
// namespaces need a process with one thread, so the Stops are timed in a
// process of their own.
void BM_StopInHeldNameLookup(benchmark::State& state) {
    TestSupport::ChildProcess::Options options;
    options.setEnv = {std::string(kInsideVariable) + "=" + std::to_string(kHeldLookupStops)};
    options.stdinAtEnd = true;
    std::string self;
    Platform::GetExecutablePath(self);
    TestSupport::ChildProcess inside(self, options);
    const int code = inside.Wait(std::chrono::seconds(120));
    std::vector<double> samples;
    const std::string& out = inside.Out();
    for (std::size_t at = out.find("stop_ms "); at != std::string::npos; at = out.find("stop_ms ", at + 1))
        samples.push_back(std::atof(out.c_str() + at + 8));
    if (code != 0 || samples.size() != static_cast<std::size_t>(kHeldLookupStops)) {
        const std::string said = out.substr(0, out.find('\n'));
        // As the name-lookup tests skip where the kernel refuses the namespaces.
        if (said.rfind(kRefusedMark, 0) == 0)
            BenchSupport::LeaveOut(state, "no private network: " + said.substr(sizeof kRefusedMark - 1));
        else state.SkipWithError(("the held lookups failed: " + said + inside.Err()).c_str());
        for (auto _ : state) {
        }
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) state.SetIterationTime(samples[i++ % samples.size()] / 1000.0);
    ReportPercentiles(state, samples);
}
BENCHMARK(BM_StopInHeldNameLookup)->Iterations(kHeldLookupStops)->UseManualTime()->Unit(benchmark::kMillisecond);

// Stop while the worker frames and sends a backlog of range(0) MiB to a wss
// relay that reads everything.
void BM_StopWhileFramingABatch(benchmark::State& state) {
    Secure env(true);
    std::atomic<int> links{0};
    TestServer server(
        [&](TestConnection& conn) {
            if (!TestSupport::AnswerUpgrade(conn)) return;
            ++links;
            char buffer[16384];
            while (!conn.Stopping() && conn.Read(buffer, sizeof(buffer)) >= 0) {
            }
        },
        env.tls);
    const std::string backlog = TestSupport::PositionBacklog(static_cast<std::size_t>(state.range(0)) << 20);
    Game::NetworkClient client;
    std::vector<double> samples;
    for (auto _ : state) {
        client.Start(Endpoint(true, server.Port()), "Player", glm::vec3(1.0f));
        const auto readyBy = Clock::now() + std::chrono::seconds(5);
        while (!(client.connected.load() && links.load() > static_cast<int>(samples.size())) && Clock::now() < readyBy)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        {
            std::lock_guard<std::mutex> lock(client.sendMutex);
            client.outbox += backlog;
        }
        // Stop as soon as the worker has taken the batch.
        bool taken = false;
        while (!taken && Clock::now() < readyBy) {
            {
                std::lock_guard<std::mutex> lock(client.sendMutex);
                taken = client.outbox.empty();
            }
            if (!taken) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!taken) {
            state.SkipWithError("the worker did not take the batch");
            client.Stop();
            break;
        }
        const auto begin = Clock::now();
        client.Stop();
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1000.0);
        // Whatever did not leave stays queued for the next link: not wanted here.
        std::lock_guard<std::mutex> lock(client.sendMutex);
        client.outbox.clear();
    }
    ReportPercentiles(state, samples);
    server.Stop();
}
BENCHMARK(BM_StopWhileFramingABatch)->ArgName("MiB")->Arg(16)->Arg(64)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// A WebSocket stream whose TLS writes go nowhere: the framing alone.
class DiscardingStream : public Game::WssStream {
public:
    DiscardingStream() : WssStream("relay.invalid", 443, "/", 60000) {}
    int TlsSendEncrypted(const char*, int length) override { return length; }
};

// One batch of range(0) MiB of position lines framed as text frames.
void BM_FrameBatch(benchmark::State& state) {
    const std::string batch = TestSupport::PositionBacklog(static_cast<std::size_t>(state.range(0)) << 20);
    DiscardingStream stream;
    for (auto _ : state) {
        if (stream.SendBatch(batch) != static_cast<int>(batch.size())) {
            state.SkipWithError("the batch was not framed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(batch.size()));
}
BENCHMARK(BM_FrameBatch)->ArgName("MiB")->Arg(16)->Unit(benchmark::kMillisecond);

// A relay that, on request, sends an empty snapshot and then the full one,
// noting when it began to write the full one.
struct SnapshotRelay {
    std::mutex mutex;
    std::condition_variable wanted;
    int requests = 0;
    std::atomic<long long> sentAtNs{0};
    std::atomic<int> links{0};
    std::string empty;
    std::string full;

    void Serve(TestConnection& conn, bool secure) {
        ++links;
        // The tail of a large write must not wait for the client's delayed acknowledgement.
        int yes = 1;
        setsockopt(conn.fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        if (secure && !TestSupport::AnswerUpgrade(conn)) return;
        int served = 0;
        char buffer[4096];
        while (!conn.Stopping()) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                wanted.wait_for(lock, std::chrono::milliseconds(20), [&] { return requests > served; });
                if (requests <= served) {
                    lock.unlock();
                    if (conn.Read(buffer, sizeof(buffer)) < 0) return;
                    continue;
                }
                ++served;
            }
            if (!conn.Write(empty)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            sentAtNs = Clock::now().time_since_epoch().count();
            if (!conn.Write(full)) return;
        }
    }
};

// A 10,000-player snapshot (1.6 MB, 64-character names) from the relay's
// write to the client's full table, over TCP or wss.
void BM_SnapshotToFullTable(benchmark::State& state) {
    const bool secure = state.range(0) != 0;
    Secure env(secure);
    SnapshotRelay relay;
    const std::string line = TestSupport::SnapshotLine(10000);
    relay.empty = secure ? TestSupport::ServerFrame(1, "{\"t\":\"s\"}") : "{\"t\":\"s\"}\n";
    relay.full = secure ? TestSupport::ServerFrame(1, line) : line + "\n";
    TestServer server([&](TestConnection& conn) { relay.Serve(conn, secure); }, env.tls);
    Game::NetworkClient client;
    client.Start(Endpoint(secure, server.Port()), "Player", glm::vec3(1.0f));
    std::vector<double> samples;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(relay.mutex);
            ++relay.requests;
        }
        relay.wanted.notify_all();
        const auto giveUp = Clock::now() + std::chrono::seconds(10);
        // The empty snapshot first, then the full one.
        while (client.RemoteCount() != 0 && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::microseconds(100));
        while (client.RemoteCount() != 10000 && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::microseconds(20));
        const auto done = Clock::now();
        if (client.RemoteCount() != 10000) {
            state.SkipWithError(("the table never filled: " + std::to_string(relay.links.load()) + " links, " +
                                 client.GetStatusMessage()).c_str());
            break;
        }
        const double seconds =
            std::chrono::duration<double>(done.time_since_epoch() - Clock::duration(relay.sentAtNs.load())).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1000.0);
    }
    ReportPercentiles(state, samples);
    state.counters["links"] = relay.links.load();
    client.Stop();
    server.Stop();
}
BENCHMARK(BM_SnapshotToFullTable)->ArgName("wss")->Arg(0)->Arg(1)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The process that times Stops in held lookups is this program again, run by
// BM_StopInHeldNameLookup.
int TimeStopsWhenAsked() {
    const char* stops = std::getenv(kInsideVariable);
    return stops ? TimeStopsInHeldLookups(std::atoi(stops)) : BenchSupport::ProgramSteps::kContinue;
}

const BenchSupport::ProgramSteps steps{TimeStopsWhenAsked, nullptr};

}  // namespace
