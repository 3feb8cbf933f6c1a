/*
 * Enter checks that host lookups use DNS, moves the process into new namespaces, maps its ids,
 * raises loopback, mounts its own resolv.conf and binds two sockets on port 53. The order matters:
 * the interface change, the mounts and the low port all need the privileges that the new user
 * namespace grants. Nothing takes queries off the sockets until Queries drains them, so they wait
 * in the kernel. The destructor closes the sockets but does not leave the namespaces, and a failed
 * Enter does not undo the steps already made.
 */
#include "tests/support/SilentNameServer.h"

#include "tests/support/TempDir.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace TestSupport {

namespace {

// Reads errno, so it has to run before clean-up such as close can change the value.
std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// Opens only a file that exists and sends the text in a single write, as the kernel requires for
// id maps. A short write counts as failure.
bool WriteFile(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// The "hosts:" line of /etc/nsswitch.conf names dns (glibc's default when
// the file or the line is missing).
bool HostsUseDns(std::string& line) {
    std::ifstream file("/etc/nsswitch.conf");
    if (!file) return true;
    for (std::string text; std::getline(file, text);) {
        if (text.rfind("hosts:", 0) != 0) continue;
        line = text;
        // Skips the six characters of "hosts:", so "hosts: files dns" is split into "files" and
        // "dns". Only the first such line decides.
        std::istringstream words(text.substr(6));
        for (std::string word; words >> word;)
            if (word == "dns") return true;
        return false;
    }
    return true;
}

// Gives 0 when the count cannot be read, which Enter does not take for a threaded process.
int ThreadCount() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return 0;
}

int BoundSocket(int type, std::string& why) {
    // Non-blocking mode is what ends the accept loop in Queries once no connection is waiting.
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
    // After listen the kernel completes TCP connections by itself, so a client can connect and
    // wait before Queries accepts it.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        (type == SOCK_STREAM && listen(fd, 16) != 0)) {
        why = Errno("name server on 127.0.0.1:53");
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

SilentNameServer::~SilentNameServer() {
    for (int fd : accepted) close(fd);
    if (udp >= 0) close(udp);
    if (tcp >= 0) close(tcp);
}

SilentNameServer::Result SilentNameServer::Enter(std::string& why) {
    std::string hosts;
    if (!HostsUseDns(hosts)) {
        why = "/etc/nsswitch.conf does not look names up in DNS (" + hosts + ")";
        return Result::Refused;
    }
    // The ids are read before unshare, because inside the new namespace they read as the overflow
    // id until the maps are written.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    // With the flags combined, the kernel creates the user namespace first and lets it own the
    // other two, so root is not needed.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0) {
        // Saved at once, since ThreadCount opens a file and may change errno.
        const int error = errno;
        // EINVAL is also the answer to a process with threads: our mistake, not the system's.
        if (error == EINVAL && ThreadCount() > 1) {
            why = "unshare: the process already has " + std::to_string(ThreadCount()) + " threads";
            return Result::Failed;
        }
        why = "the kernel refuses a user namespace: unshare: " + std::string(std::strerror(error));
        return Result::Refused;
    }
    // An unprivileged process may write gid_map only after setgroups is denied. For user 1000 the
    // map is "0 1000 1": id 0 inside stands for 1000 outside, for one id.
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
    // The current flags are fetched first so that IFF_UP is added to them and the others are kept.
    const bool up = control >= 0 && ioctl(control, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ioctl(control, SIOCSIFFLAGS, &request) == 0);
    if (!up) why = Errno("loopback interface up");
    if (control >= 0) close(control);
    if (!up) return Result::Failed;

    // The resolver takes its name servers only from /etc/resolv.conf: a file of
    // ours is mounted over it, seen by this process alone.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = Errno("private mount tree");
        return Result::Failed;
    }
    {
        // glibc's defaults, spelled out: two tries of 5 s each. The mount keeps
        // the file's content after the directory goes.
        const TempDir dir;
        const auto path = dir.WriteFile("resolv.conf", "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n");
        if (mount(path.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
            why = Errno("mount over /etc/resolv.conf");
            return Result::Failed;
        }
    }

    udp = BoundSocket(SOCK_DGRAM, why);
    if (udp < 0) return Result::Failed;
    tcp = BoundSocket(SOCK_STREAM, why);
    if (tcp < 0) return Result::Failed;
    return Result::Ready;
}

// The total is cumulative over calls, and a resolver's retry counts as another query.
std::size_t SilentNameServer::Queries() {
    char buffer[4096];
    while (udp >= 0 && recv(udp, buffer, sizeof(buffer), MSG_DONTWAIT) >= 0) ++seen;
    for (int fd; tcp >= 0 && (fd = accept4(tcp, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        // Held open and never answered.
        accepted.push_back(fd);
        ++seen;
    }
    return seen;
}

}  // namespace TestSupport
