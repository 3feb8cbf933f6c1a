#include "platform/Socket.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace Platform {

namespace {

void SetTimeout(SocketHandle socket, int option, int milliseconds) {
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    setsockopt(socket, SOL_SOCKET, option, &tv, sizeof(tv));
}

}  // namespace

bool NetStartup() {
    // A peer that resets the connection must not end the process (the TLS
    // library writes with plain write(), which would raise SIGPIPE).
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

void NetCleanup() {}

SocketHandle ConnectTcp(const std::string& host, int port, int timeoutMs) {
    if (port < 0 || port > 65535) return kInvalidSocket;
    char portText[16];
    std::snprintf(portText, sizeof(portText), "%d", port);

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), portText, &hints, &list) != 0 || list == nullptr) {
        if (list) freeaddrinfo(list);
        return kInvalidSocket;
    }
    // Only the first address is tried.
    SocketHandle s = ::socket(list->ai_family, list->ai_socktype | SOCK_CLOEXEC, list->ai_protocol);
    if (s < 0) {
        freeaddrinfo(list);
        return kInvalidSocket;
    }
    SetTimeout(s, SO_RCVTIMEO, timeoutMs);
    SetTimeout(s, SO_SNDTIMEO, timeoutMs);
    int rc;
    do {
        rc = ::connect(s, list->ai_addr, list->ai_addrlen);
    } while (rc != 0 && errno == EINTR);
    freeaddrinfo(list);
    if (rc != 0) {
        ::close(s);
        return kInvalidSocket;
    }
    return s;
}

void SetReceiveTimeout(SocketHandle socket, int milliseconds) { SetTimeout(socket, SO_RCVTIMEO, milliseconds); }

void SetSendTimeout(SocketHandle socket, int milliseconds) { SetTimeout(socket, SO_SNDTIMEO, milliseconds); }

int SocketRecv(SocketHandle socket, void* buffer, int length) {
    if (socket == kInvalidSocket || length < 0) return kSocketError;
    for (;;) {
        ssize_t n = ::recv(socket, buffer, static_cast<size_t>(length), 0);
        if (n > 0) return static_cast<int>(n);
        if (n == 0) return length == 0 ? kSocketTimedOut : kSocketClosed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return kSocketTimedOut;
        return kSocketError;
    }
}

int SocketSend(SocketHandle socket, const void* data, int length) {
    if (socket == kInvalidSocket || length <= 0) return kSocketError;
    for (;;) {
        ssize_t n = ::send(socket, data, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && errno == EINTR) continue;
        return kSocketError;
    }
}

void CloseSocket(SocketHandle socket) {
    if (socket != kInvalidSocket) ::close(socket);
}

}  // namespace Platform
