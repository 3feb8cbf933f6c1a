#include "tests/support/LoopbackNameServer.h"

#include "platform/ExecutablePath.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

namespace TestSupport {

namespace {

// Set in the process that runs a test again inside the network.
constexpr const char* kInsideVariable = "TOLVANE_TEST_INSIDE_PRIVATE_NETWORK";
constexpr const char* kRefusedMark = "private network refused: ";
// Said by that process when it runs the test, followed by the test's name: a
// process that ran no test (which gtest ends with 0) must not pass for one.
constexpr const char* kRanMark = "running inside the private network: ";
// The sharding of the test's own run would pick from the other process's
// list of one test, where this test may not be in the shard: it must run
// there whatever the environment says.
constexpr const char* const kShardingVariables[] = {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX",
                                                    "GTEST_SHARD_STATUS_FILE"};

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool WriteFile(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

int ThreadCount() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return 0;
}

int BoundSocket(int type, std::string& why) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        why = Errno("name server socket");
        return -1;
    }
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(53);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        (type == SOCK_STREAM && listen(fd, 16) != 0)) {
        why = Errno("name server on 127.0.0.1:53");
        close(fd);
        return -1;
    }
    return fd;
}

unsigned Byte(const std::string& message, std::size_t at) { return static_cast<unsigned char>(message[at]); }

// The answer to `query` that its name does not exist (NXDOMAIN, rcode 3),
// with its first question echoed, as the resolver checks; empty when the
// message is no query.
std::string NoSuchNameAnswer(const std::string& query) {
    constexpr std::size_t kHeader = 12;
    if (query.size() < kHeader || (Byte(query, 2) & 0x80) != 0) return {};
    const bool asks = ((Byte(query, 4) << 8) | Byte(query, 5)) > 0;
    std::size_t end = kHeader;
    if (asks) {
        // The name's labels up to the empty one (a query has no pointers),
        // then the type and the class.
        while (end < query.size() && Byte(query, end) != 0) {
            if ((Byte(query, end) & 0xc0) != 0) return {};
            end += 1 + Byte(query, end);
        }
        end += 1 + 4;
        if (end > query.size()) return {};
    }
    std::string answer = query.substr(0, end);
    // A response, with the query's opcode and "recursion desired", from an
    // authority; recursion available; no such name.
    answer[2] = static_cast<char>(0x80 | (Byte(query, 2) & 0x79) | 0x04);
    answer[3] = static_cast<char>(0x80 | 3);
    // One question, no answer, authority or additional records (the query's
    // EDNS record is not echoed).
    const char counts[8] = {0, static_cast<char>(asks ? 1 : 0), 0, 0, 0, 0, 0, 0};
    answer.replace(4, 8, counts, 8);
    return answer;
}

// A TCP connection to the server, with the bytes it has sent that are not
// yet taken as a query.
struct Connection {
    int fd;
    std::string bytes;
};

}  // namespace

LoopbackNameServer::~LoopbackNameServer() {
    if (server.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(stop, &one, sizeof(one));
        server.join();
    }
    for (int fd : {udp, tcp, stop})
        if (fd >= 0) close(fd);
}

namespace {

// Marks the running test skipped; its caller returns.
void Skip(const std::string& why) { GTEST_SKIP() << why; }

}  // namespace

bool LoopbackNameServer::RunTestInside() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    if (std::getenv(kInsideVariable) != nullptr) {
        std::cout << kRanMark << name << std::endl;
        std::string why;
        switch (Enter(why)) {
        case Result::Ready:
            return true;
        case Result::Refused:
            // Read by the test's own process, which skips too.
            std::cout << kRefusedMark << why << std::endl;
            Skip(why);
            return false;
        case Result::Failed:
            ADD_FAILURE() << why;
            return false;
        }
    }
    ChildProcess::Options options;
    // Exactly this test, once, also when it is a disabled one that was asked for.
    options.args = {"--gtest_filter=" + name, "--gtest_repeat=1"};
    if (GTEST_FLAG_GET(also_run_disabled_tests)) options.args.push_back("--gtest_also_run_disabled_tests");
    options.setEnv = {std::string(kInsideVariable) + "=1"};
    options.unsetEnv.assign(std::begin(kShardingVariables), std::end(kShardingVariables));
    options.stdinAtEnd = true;
    std::string self;
    EXPECT_TRUE(Platform::GetExecutablePath(self));
    ChildProcess child(self, options);
    EXPECT_TRUE(child.Started());
    const int code = child.Wait(std::chrono::seconds(100));
    const std::size_t refused = child.Out().find(kRefusedMark);
    if (code == 0 && refused != std::string::npos) {
        const std::size_t begin = refused + std::string(kRefusedMark).size();
        Skip(child.Out().substr(begin, child.Out().find('\n', begin) - begin));
        return false;
    }
    // A leak check at exit that fails also shows here, as the exit code.
    EXPECT_EQ(code, 0) << child.Out() << child.Err();
    EXPECT_NE(child.Out().find(kRanMark + name + "\n"), std::string::npos)
        << "the process of its own ran no test " << name << ":\n"
        << child.Out() << child.Err();
    return false;
}

LoopbackNameServer::Result LoopbackNameServer::Enter(std::string& why) {
    for (const char* file : {"/etc/resolv.conf", "/etc/nsswitch.conf", "/etc/hosts"}) {
        if (access(file, F_OK) != 0) {
            why = std::string("no ") + file + " to mount a file of ours over";
            return Result::Refused;
        }
    }
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0) {
        const int error = errno;
        // EINVAL is also the answer to a process with threads: our mistake, not the system's.
        if (error == EINVAL && ThreadCount() > 1) {
            why = "unshare: the process already has " + std::to_string(ThreadCount()) + " threads";
            return Result::Failed;
        }
        why = "the kernel refuses a user namespace: unshare: " + std::string(std::strerror(error));
        return Result::Refused;
    }
    if (!WriteFile("/proc/self/setgroups", "deny") ||
        !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
        why = Errno("user namespace id maps");
        return Result::Failed;
    }

    // A new network namespace starts with its loopback interface down.
    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = control >= 0 && ioctl(control, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ioctl(control, SIOCSIFFLAGS, &request) == 0);
    if (!up) why = Errno("loopback interface up");
    if (control >= 0) close(control);
    if (!up) return Result::Failed;

    // The resolver takes its name servers only from /etc/resolv.conf, and asks
    // them only when /etc/nsswitch.conf says so: files of ours are mounted
    // over them, seen by this process alone.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = Errno("private mount tree");
        return Result::Failed;
    }
    {
        // glibc's defaults, spelled out: two tries of 5 s each. A mount keeps
        // its file's content after the directory goes.
        const TempDir dir;
        const struct {
            const char* name;
            const char* text;
        } files[] = {
            {"resolv.conf", "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n"},
            {"nsswitch.conf", "hosts: files dns\n"},
            {"hosts", "127.0.0.1 localhost\n::1 localhost\n"},
        };
        for (const auto& file : files) {
            const auto path = dir.WriteFile(file.name, file.text);
            const std::string target = std::string("/etc/") + file.name;
            if (mount(path.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                why = Errno("mount over " + target);
                return Result::Failed;
            }
        }
    }

    udp = BoundSocket(SOCK_DGRAM, why);
    if (udp < 0) return Result::Failed;
    tcp = BoundSocket(SOCK_STREAM, why);
    if (tcp < 0) return Result::Failed;
    stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop < 0) {
        why = Errno("name server stop signal");
        return Result::Failed;
    }
    server = std::thread([this] { Serve(); });
    return Result::Ready;
}

void LoopbackNameServer::Serve() {
    // The reply to one query, counted with it; Silent has none. An answer is
    // counted before it goes: the lookup it ends may return, and the test
    // read the count, before this thread runs again.
    auto replyTo = [this](const std::string& query) {
        ++queries;
        std::string reply = behaviour == Behaviour::NoSuchName ? NoSuchNameAnswer(query) : std::string();
        if (!reply.empty()) ++answers;
        return reply;
    };
    // Silent keeps its connections open and never answers.
    std::vector<Connection> connections;
    std::vector<pollfd> polled;
    char buffer[4096];
    for (;;) {
        polled = {{stop, POLLIN, 0}, {udp, POLLIN, 0}, {tcp, POLLIN, 0}};
        for (const Connection& c : connections) polled.push_back({c.fd, POLLIN, 0});
        if (poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (polled[0].revents != 0) break;

        sockaddr_storage from{};
        socklen_t size = sizeof(from);
        for (ssize_t n; (n = recvfrom(udp, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &size)) >= 0;
             size = sizeof(from)) {
            const std::string reply = replyTo(std::string(buffer, static_cast<std::size_t>(n)));
            if (!reply.empty()) sendto(udp, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
        }
        for (int fd; (fd = accept4(tcp, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;)
            connections.push_back({fd, {}});

        for (std::size_t i = 0; i < connections.size();) {
            Connection& c = connections[i];
            ssize_t n = 0;
            while ((n = recv(c.fd, buffer, sizeof(buffer), 0)) > 0) c.bytes.append(buffer, static_cast<std::size_t>(n));
            // Over TCP each message comes after its length in two bytes.
            while (c.bytes.size() >= 2 && c.bytes.size() >= 2 + ((Byte(c.bytes, 0) << 8) | Byte(c.bytes, 1))) {
                const std::size_t length = (Byte(c.bytes, 0) << 8) | Byte(c.bytes, 1);
                const std::string reply = replyTo(c.bytes.substr(2, length));
                c.bytes.erase(0, 2 + length);
                if (reply.empty()) continue;
                const char prefix[2] = {static_cast<char>(reply.size() >> 8), static_cast<char>(reply.size() & 0xff)};
                const std::string framed = std::string(prefix, 2) + reply;
                send(c.fd, framed.data(), framed.size(), MSG_NOSIGNAL);
            }
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                close(c.fd);
                connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    for (const Connection& c : connections) close(c.fd);
}

}  // namespace TestSupport
