#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace TestSupport {

// A network of this process's own (user, mount and network namespaces) whose
// only name server, 127.0.0.1:53 over UDP and TCP, behaves as asked: Silent
// takes every query and never answers, so a lookup that reaches it waits for
// the resolver's time-outs; NoSuchName answers every query at once that the
// name does not exist. /etc/resolv.conf, /etc/nsswitch.conf ("hosts: files
// dns") and /etc/hosts (localhost alone) are files of ours there, so the
// answers do not depend on the machine. The loopback interface is up, so test
// relays on 127.0.0.1 and localhost work.
class LoopbackNameServer {
public:
    enum class Behaviour { Silent, NoSuchName };
    enum class Result { Ready, Refused, Failed };

    explicit LoopbackNameServer(Behaviour behaviour) : behaviour(behaviour) {}
    ~LoopbackNameServer();
    LoopbackNameServer(const LoopbackNameServer&) = delete;
    LoopbackNameServer& operator=(const LoopbackNameServer&) = delete;

    // For a GoogleTest test, first thing in it:
    //     LoopbackNameServer dns(...);
    //     if (!dns.RunTestInside()) return;
    // The test runs again in a process of its own, which enters the network
    // first thing and runs this one test whatever gtest's sharding variables
    // say, and this process checks how it ended (a process that ran no test
    // fails the test). True in that
    // process, once the network is ready: the rest of the test runs there.
    // False in the test's own process once the other has ended, and in the
    // other when the set-up did not succeed; where the system does not allow
    // the network, the test is marked skipped with the reason.
    bool RunTestInside();

    // Moves this process into the network and starts the server. The kernel
    // allows a new user namespace only to a process with one thread, so this
    // must come before any thread is started. Refused: the system does not
    // allow it (why says how); Failed: it is allowed but the set-up went wrong.
    Result Enter(std::string& why);

    // Queries taken so far (UDP datagrams and messages over TCP), and those
    // answered (counted as each answer is sent, so a lookup that has ended
    // with one sees it counted).
    std::size_t Queries() const { return queries.load(); }
    std::size_t Answers() const { return answers.load(); }

private:
    void Serve();

    const Behaviour behaviour;
    int udp = -1;
    int tcp = -1;
    int stop = -1;
    std::thread server;
    std::atomic<std::size_t> queries{0};
    std::atomic<std::size_t> answers{0};
};

}  // namespace TestSupport
