#include "platform/Tls.h"

#include "platform/WakeSignal.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace Platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

int MsUntil(SteadyClock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Certificates are checked against every CRL the trust store holds, for the
// whole chain. Without a CRL for an issuer the chain is accepted (there is no
// network fetch); a revoked certificate or a bad CRL fails the handshake.
int VerifyCallback(int ok, X509_STORE_CTX* store) {
    if (!ok && X509_STORE_CTX_get_error(store) == X509_V_ERR_UNABLE_TO_GET_CRL) {
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    return ok;
}

// The verification's reason, with the host in it when the certificate names another.
std::string VerifyFailure(long result, const std::string& host) {
    std::string why = "TLS certificate verification failed: ";
    if (result == X509_V_ERR_HOSTNAME_MISMATCH) return why + "the certificate does not match the host name " + host;
    if (result == X509_V_ERR_IP_ADDRESS_MISMATCH) return why + "the certificate does not match the address " + host;
    return why + X509_verify_cert_error_string(result);
}

// Why SSL_connect stopped with `error`, which asks for no wait.
std::string HandshakeFailure(SSL* ssl, int error, const std::string& host) {
    const long verified = SSL_get_verify_result(ssl);
    if (verified != X509_V_OK) return VerifyFailure(verified, host);
    if (error == SSL_ERROR_SSL) {
        const char* reason = ERR_reason_error_string(ERR_peek_last_error());
        return std::string("TLS handshake failed: ") + (reason ? reason : "protocol error");
    }
    return "TLS handshake failed: the connection ended";
}

}  // namespace

struct TlsSession::Impl {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    SocketHandle socket = kInvalidSocket;
    const WakeSignal* wake = nullptr;
    // Why the last handshake, Read or Write failed; kept through Release.
    std::string failure;
    Failure lastFailure = Failure::kNone;
    // When bytes last came off the socket: bounds a record that stops half-way.
    SteadyClock::time_point lastArrival{};
    // Bytes the library has read from the socket, when last looked at.
    std::uint64_t bytesRead = 0;

    void Release() {
        if (ssl) SSL_free(ssl);
        if (ctx) SSL_CTX_free(ctx);
        ssl = nullptr;
        ctx = nullptr;
        socket = kInvalidSocket;
        bytesRead = 0;
    }

    // Whole records read without a wait are arrivals too: the time counts
    // from the last byte read, however it came.
    void NoteArrivals() {
        const std::uint64_t total = BIO_number_read(SSL_get_rbio(ssl));
        if (total == bytesRead) return;
        bytesRead = total;
        lastArrival = SteadyClock::now();
    }

    // Waits for what the last call asked for: kWaitReady, kWaitTimedOut,
    // kWaitWoken, kWaitError, or kWaitError for an error that needs no wait.
    int WaitFor(int error, int timeoutMs) {
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return kWaitError;
        return WaitSocket(socket, error == SSL_ERROR_WANT_WRITE, timeoutMs, wake);
    }

    int Fail(Failure how, const std::string& why = std::string()) {
        lastFailure = how;
        failure = why;
        return -1;
    }

    // Fails a Read or Write that the library stopped with `error`, which asks
    // for no wait. The peer's end of the stream, with a close notification or
    // without one, is a close.
    int FailWith(int error) {
        if (error == SSL_ERROR_ZERO_RETURN) return Fail(Failure::kClosed);
        const int systemError = errno;
        const unsigned long code = ERR_peek_last_error();
        if (error == SSL_ERROR_SYSCALL && code == 0)
            return systemError == 0 ? Fail(Failure::kClosed) : Fail(Failure::kError, SocketErrorText(systemError));
#ifdef SSL_R_UNEXPECTED_EOF_WHILE_READING
        if (ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) return Fail(Failure::kClosed);
#endif
        const char* reason = ERR_reason_error_string(code);
        return Fail(Failure::kError, reason ? reason : "TLS protocol error");
    }

    // Fails a Read or Write whose wait for the socket ended with `ready`.
    int FailWait(int ready) {
        if (ready == kWaitWoken) return Fail(Failure::kWoken);
        if (ready == kWaitTimedOut) return Fail(Failure::kStalled);
        return Fail(Failure::kError, SocketErrorText(errno != 0 ? errno : EIO));
    }
};

TlsSession::TlsSession() : impl(std::make_unique<Impl>()) {}

TlsSession::~TlsSession() { Close(); }

bool TlsSession::Handshake(SocketHandle socket, const std::string& host, int timeoutMs, const WakeSignal* wake) {
    Close();
    impl->failure.clear();
    impl->lastFailure = Failure::kNone;
    auto fail = [this](const std::string& why) {
        impl->failure = why;
        Close();
        return false;
    };
    ERR_clear_error();
    impl->ctx = SSL_CTX_new(TLS_client_method());
    if (!impl->ctx) return fail("TLS set-up failed");
    SSL_CTX_set_min_proto_version(impl->ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(impl->ctx, TLS1_3_VERSION);
    SSL_CTX_set_verify(impl->ctx, SSL_VERIFY_PEER, VerifyCallback);
    if (SSL_CTX_set_default_verify_paths(impl->ctx) != 1 ||
        X509_STORE_set_flags(SSL_CTX_get_cert_store(impl->ctx), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL) != 1)
        return fail("TLS set-up failed: the trust store could not be loaded");
    impl->ssl = SSL_new(impl->ctx);
    if (!impl->ssl || SSL_set_fd(impl->ssl, socket) != 1) return fail("TLS set-up failed");
    impl->socket = socket;
    impl->wake = wake;
    in_addr address{};
    bool isAddress = inet_pton(AF_INET, host.c_str(), &address) == 1;
    if (isAddress) {
        X509_VERIFY_PARAM* param = SSL_get0_param(impl->ssl);
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) return fail("TLS set-up failed");
    } else {
        // An empty name would switch the name check off.
        if (host.empty()) return fail("TLS set-up failed: no host name to check the certificate against");
        if (SSL_set1_host(impl->ssl, host.c_str()) != 1 || SSL_set_tlsext_host_name(impl->ssl, host.c_str()) != 1)
            return fail("TLS set-up failed");
    }
    // The whole handshake, not each read, is bounded by timeoutMs.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        ERR_clear_error();
        const int rc = SSL_connect(impl->ssl);
        if (rc == 1) break;
        const int error = SSL_get_error(impl->ssl, rc);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            return fail(HandshakeFailure(impl->ssl, error, host));
        const int wait = MsUntil(deadline);
        const int ready = wait > 0 ? impl->WaitFor(error, wait) : kWaitTimedOut;
        if (ready == kWaitTimedOut) return fail("TLS handshake timed out");
        if (ready == kWaitWoken) return fail("stopped");
        if (ready != kWaitReady) return fail("TLS handshake failed: the connection ended");
    }
    const long verified = SSL_get_verify_result(impl->ssl);
    if (verified != X509_V_OK) return fail(VerifyFailure(verified, host));
    impl->lastArrival = SteadyClock::now();
    return true;
}

std::string TlsSession::FailureReason() const { return impl->failure; }

TlsSession::Failure TlsSession::LastFailure() const { return impl->lastFailure; }

int TlsSession::Read(void* buffer, int length, int waitMs, int stallMs) {
    if (!impl->ssl) return impl->Fail(Failure::kError, "no connection");
    if (length <= 0) return 0;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
    for (;;) {
        ERR_clear_error();
        errno = 0;
        size_t got = 0;
        const int rc = SSL_read_ex(impl->ssl, buffer, static_cast<size_t>(length), &got);
        impl->NoteArrivals();
        if (rc == 1 && got > 0) return static_cast<int>(got);
        const int error = SSL_get_error(impl->ssl, 0);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return impl->FailWith(error);
        // Part of a record is held: it must go on arriving.
        if (SSL_has_pending(impl->ssl) == 1 &&
            SteadyClock::now() - impl->lastArrival > std::chrono::milliseconds(stallMs))
            return impl->Fail(Failure::kStalled);
        const int wait = MsUntil(deadline);
        const int ready = wait > 0 ? impl->WaitFor(error, wait) : kWaitTimedOut;
        if (ready == kWaitError) return impl->FailWait(ready);
        if (ready != kWaitReady) return 0;
    }
}

int TlsSession::Write(const void* data, int length, int stallMs) {
    if (length <= 0) return length;
    if (!impl->ssl) return impl->Fail(Failure::kError, "no connection");
    for (;;) {
        ERR_clear_error();
        errno = 0;
        size_t written = 0;
        // A retry after a partial write repeats the same arguments, as the library asks.
        if (SSL_write_ex(impl->ssl, data, static_cast<size_t>(length), &written) == 1)
            return written == static_cast<size_t>(length) ? length : impl->Fail(Failure::kError, "short write");
        const int error = SSL_get_error(impl->ssl, 0);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return impl->FailWith(error);
        const int ready = impl->WaitFor(error, stallMs);
        if (ready != kWaitReady) return impl->FailWait(ready);
    }
}

void TlsSession::Close() { impl->Release(); }

bool TlsSession::IsOpen() const { return impl->ssl != nullptr; }

}  // namespace Platform
