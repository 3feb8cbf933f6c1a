#pragma once

#include "platform/Socket.h"

#include <memory>
#include <string>

namespace Platform {

class WakeSignal;

// Client TLS 1.2/1.3 over a connected non-blocking socket. The server's chain
// is checked against the system trust store (SSL_CERT_FILE / SSL_CERT_DIR
// override it), including revocation against the CRLs the store holds, and
// its certificate against the host name (or IPv4 address) given. Every wait
// ends early when the wake signal given to the handshake is raised.
class TlsSession {
public:
    // How the last Read or Write that gave -1 went wrong.
    enum class Failure {
        kNone,
        kClosed,   // the peer closed the connection (with a close notification or without)
        kStalled,  // no progress within the stall time
        kWoken,    // the wake signal was raised
        kError,    // anything else: FailureReason has the library's or the system's words
    };

    TlsSession();
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // The whole client handshake, within timeoutMs in all; false when it
    // fails, times out, is woken or the server's certificate does not
    // validate. The socket stays the caller's.
    bool Handshake(SocketHandle socket, const std::string& host, int timeoutMs, const WakeSignal* wake = nullptr);

    // Why the last handshake failed ("TLS certificate verification failed: "
    // and the library's reason, ...); empty after one that succeeded. After a
    // Read or Write that failed with kError, the library's or the system's
    // words for it ("connection reset by peer", "decryption failed or bad
    // record mac", ...).
    std::string FailureReason() const;
    Failure LastFailure() const;

    // Plaintext of the record stream: a positive count (at most length),
    // plaintext already decrypted or buffered first; 0 when nothing came
    // within waitMs (or the wake signal was raised); -1 when the connection
    // failed, the peer closed it, or a record that had begun to arrive made
    // no progress for stallMs.
    int Read(void* buffer, int length, int waitMs, int stallMs);

    // Sends all bytes: length on success (nothing sent for length <= 0), -1
    // on failure, when no room came for stallMs, or when woken.
    int Write(const void* data, int length, int stallMs);

    // Releases the session without a close notification; safe to repeat.
    void Close();

    bool IsOpen() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace Platform
