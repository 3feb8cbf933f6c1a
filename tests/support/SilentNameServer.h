#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace TestSupport {

// A network of this process's own (user, mount and network namespaces) whose
// only name server, 127.0.0.1:53 over UDP and TCP, takes every query and
// never answers: a name lookup that reaches it waits for the resolver's
// time-outs. The loopback interface is up, so test relays on 127.0.0.1 work,
// and names in /etc/hosts (localhost) still resolve.
class SilentNameServer {
public:
    enum class Result { Ready, Refused, Failed };

    SilentNameServer() = default;
    ~SilentNameServer();
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    // Moves this process into the private network. The kernel allows a new
    // user namespace only to a process with one thread, so this must come
    // before any thread is started. Refused: the system does not allow it
    // (why says how); Failed: it is allowed but the set-up went wrong.
    Result Enter(std::string& why);

    // Queries taken so far (UDP datagrams and TCP connections).
    std::size_t Queries();

private:
    int udp = -1;
    int tcp = -1;
    std::size_t seen = 0;
    std::vector<int> accepted;
};

}  // namespace TestSupport
