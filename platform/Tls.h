#pragma once

#include "platform/Socket.h"

#include <memory>
#include <string>

namespace Platform {

// Client TLS 1.2/1.3 over a connected socket. The server's chain is checked
// against the system trust store (SSL_CERT_FILE / SSL_CERT_DIR override it),
// including revocation against the CRLs the store holds, and its certificate
// against the host name (or IPv4 address) given.
class TlsSession {
public:
    TlsSession();
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // The whole client handshake, within timeoutMs in all; false when it
    // fails, times out or the server's certificate does not validate. The
    // socket stays the caller's.
    bool Handshake(SocketHandle socket, const std::string& host, int timeoutMs);

    // Plaintext of the record stream: a positive count (at most length),
    // 0 when nothing arrived within the socket's receive time-out, -1 when
    // the connection failed or the peer closed it.
    int Read(void* buffer, int length);

    // Sends all bytes: length on success (nothing sent for length <= 0), -1 on failure.
    int Write(const void* data, int length);

    // Releases the session without a close notification; safe to repeat.
    void Close();

    bool IsOpen() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace Platform
