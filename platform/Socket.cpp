#include "platform/Socket.h"

#include "platform/Clock.h"
#include "platform/NameLookup.h"
#include "platform/WakeSignal.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

bool NetStartup() {
    // A peer that resets the connection must not end the process (the TLS
    // library writes with plain write(), which would raise SIGPIPE).
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

void NetCleanup() {}

int WaitSocket(SocketHandle socket, bool forWrite, int timeoutMs, const WakeSignal* wake) {
    if (socket == kInvalidSocket) return kWaitError;
    // The end is fixed once, so interrupted or sliced polls do not lengthen the wait. A zero or
    // negative time-out still gets one poll, which makes it a plain readiness check.
    const long long end = static_cast<long long>(TickCount64()) + (timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        if (wake && wake->IsRaised()) return kWaitWoken;
        // poll skips an entry whose descriptor is negative, so the same pair serves with and
        // without a wake signal.
        pollfd p[2] = {{socket, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0}, {-1, POLLIN, 0}};
        const int wakeFd = wake ? wake->Fd() : -1;
        p[1].fd = wakeFd;
        long long left = end - static_cast<long long>(TickCount64());
        if (left < 0) left = 0;
        // A wake signal without a descriptor is looked at every 10 ms.
        int slice = static_cast<int>(left);
        if (wake && wakeFd < 0 && slice > 10) slice = 10;
        const int ready = poll(p, 2, slice);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return kWaitError;
        }
        // Looked at before the socket's result, so a wake that arrives together with readiness
        // wins.
        if (wake && wake->IsRaised()) return kWaitWoken;
        // Errors and hang-ups count as ready: the next call reports them.
        if (ready > 0 && p[0].revents != 0) return kWaitReady;
        // A slice that ends early goes round again: with 35 ms left and no wake descriptor, the
        // polls last about 10, 10, 10 and 5 ms.
        if (static_cast<long long>(TickCount64()) >= end) return kWaitTimedOut;
    }
}

// The reason for a failed socket call: "connection refused", "timed out",
// the system's words otherwise.
std::string SocketErrorText(int error) {
    if (error == ETIMEDOUT) return "timed out";
    std::string text = std::strerror(error);
    // "Connection refused" reads as part of a sentence: "connection refused".
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z')))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

SocketHandle ConnectTcp(const std::string& host, int port, int connectTimeoutMs, const WakeSignal* wake,
                        std::string* failure) {
    auto fail = [&](const std::string& why) {
        if (failure) *failure = why;
        return kInvalidSocket;
    };
    // This must precede the cast to 16 bits below, which would turn 65616 into port 80.
    if (port < 0 || port > 65535) return fail("port " + std::to_string(port) + " is out of range");

    std::uint32_t address = 0;
    std::string lookupError;
    switch (LookupIPv4(host, address, lookupError, wake)) {
        case LookupResult::Found: break;
        case LookupResult::Failed: return fail("name lookup failed: " + lookupError);
        case LookupResult::Woken: return fail("stopped");
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    // The lookup already delivers network byte order, so the address is stored as it is, unlike
    // the port.
    target.sin_addr.s_addr = address;

    SocketHandle s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (s < 0) return fail(SocketErrorText(errno));
    // Each batch is one write; none may wait for the peer's acknowledgement.
    int yes = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    int rc;
    do {
        rc = ::connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
    } while (rc != 0 && errno == EINTR);
    int error = rc == 0 ? 0 : errno;
    if (rc != 0 && error == EINPROGRESS) {
        switch (WaitSocket(s, true, connectTimeoutMs, wake)) {
            case kWaitReady: {
                // Writable only means that the attempt has ended. SO_ERROR tells how: 0 for an
                // established connection, otherwise the reason, which replaces EINPROGRESS in
                // error.
                socklen_t size = sizeof(error);
                if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
                break;
            }
            case kWaitTimedOut: error = ETIMEDOUT; break;
            case kWaitWoken: ::close(s); return fail("stopped");
            default: error = errno != 0 ? errno : EIO; break;
        }
    }
    if (error != 0) {
        ::close(s);
        return fail(SocketErrorText(error));
    }
    return s;
}

int SocketRecv(SocketHandle socket, void* buffer, int length, std::string* failure) {
    if (socket == kInvalidSocket || length < 0) {
        if (failure) *failure = "no connection";
        return kSocketError;
    }
    for (;;) {
        ssize_t n = ::recv(socket, buffer, static_cast<size_t>(length), MSG_DONTWAIT);
        if (n > 0) return static_cast<int>(n);
        if (n == 0) return length == 0 ? kSocketTimedOut : kSocketClosed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return kSocketTimedOut;
        if (failure) *failure = SocketErrorText(errno);
        return kSocketError;
    }
}

int SocketSend(SocketHandle socket, const void* data, int length) {
    if (socket == kInvalidSocket || length <= 0) return kSocketError;
    for (;;) {
        // MSG_NOSIGNAL turns a broken connection into an EPIPE error for this call, whatever the
        // process does with SIGPIPE.
        ssize_t n = ::send(socket, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kSocketTimedOut;
        return kSocketError;
    }
}

int SocketSendAll(SocketHandle socket, const void* data, int length, int stallMs, const WakeSignal* wake,
                  std::string* failure) {
    auto fail = [&](const std::string& why) {
        if (failure) *failure = why;
        return kSocketError;
    };
    if (length < 0) return fail("nothing to send");
    const char* bytes = static_cast<const char*>(data);
    int sent = 0;
    while (sent < length) {
        const int n = SocketSend(socket, bytes + sent, length - sent);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n != kSocketTimedOut) return fail(socket == kInvalidSocket ? "no connection" : SocketErrorText(errno));
        switch (WaitSocket(socket, true, stallMs, wake)) {
            case kWaitReady: break;
            case kWaitTimedOut: return fail("nothing could be sent for " + DurationText(stallMs));
            case kWaitWoken: return fail("stopped");
            default: return fail(SocketErrorText(errno != 0 ? errno : EIO));
        }
    }
    return sent;
}

void CloseSocket(SocketHandle socket) {
    if (socket != kInvalidSocket) ::close(socket);
}

}  // namespace Platform
