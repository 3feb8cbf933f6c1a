#include "platform/Tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <chrono>

namespace Platform {

namespace {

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

// Runs the handshake on the socket in non-blocking mode so that the whole of
// it, not each read, is bounded by timeoutMs.
bool ConnectWithin(SSL* ssl, SocketHandle socket, int timeoutMs) {
    const int flags = fcntl(socket, F_GETFL);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool done = false;
    for (;;) {
        ERR_clear_error();
        int rc = SSL_connect(ssl);
        if (rc == 1) {
            done = true;
            break;
        }
        int error = SSL_get_error(ssl, rc);
        short events = 0;
        if (error == SSL_ERROR_WANT_READ) events = POLLIN;
        else if (error == SSL_ERROR_WANT_WRITE) events = POLLOUT;
        else break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{socket, events, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) break;
    }
    fcntl(socket, F_SETFL, flags);
    return done;
}

}  // namespace

struct TlsSession::Impl {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;

    void Release() {
        if (ssl) SSL_free(ssl);
        if (ctx) SSL_CTX_free(ctx);
        ssl = nullptr;
        ctx = nullptr;
    }
};

TlsSession::TlsSession() : impl(std::make_unique<Impl>()) {}

TlsSession::~TlsSession() { Close(); }

bool TlsSession::Handshake(SocketHandle socket, const std::string& host, int timeoutMs) {
    Close();
    ERR_clear_error();
    impl->ctx = SSL_CTX_new(TLS_client_method());
    if (!impl->ctx) return false;
    SSL_CTX_set_min_proto_version(impl->ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(impl->ctx, TLS1_3_VERSION);
    SSL_CTX_set_verify(impl->ctx, SSL_VERIFY_PEER, VerifyCallback);
    if (SSL_CTX_set_default_verify_paths(impl->ctx) != 1 ||
        X509_STORE_set_flags(SSL_CTX_get_cert_store(impl->ctx), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL) != 1) {
        Close();
        return false;
    }
    impl->ssl = SSL_new(impl->ctx);
    if (!impl->ssl || SSL_set_fd(impl->ssl, socket) != 1) {
        Close();
        return false;
    }
    in_addr address{};
    bool isAddress = inet_pton(AF_INET, host.c_str(), &address) == 1;
    if (isAddress) {
        X509_VERIFY_PARAM* param = SSL_get0_param(impl->ssl);
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
            Close();
            return false;
        }
    } else {
        // An empty name would switch the name check off.
        if (host.empty() || SSL_set1_host(impl->ssl, host.c_str()) != 1 ||
            SSL_set_tlsext_host_name(impl->ssl, host.c_str()) != 1) {
            Close();
            return false;
        }
    }
    if (!ConnectWithin(impl->ssl, socket, timeoutMs) || SSL_get_verify_result(impl->ssl) != X509_V_OK) {
        Close();
        return false;
    }
    return true;
}

int TlsSession::Read(void* buffer, int length) {
    if (!impl->ssl) return -1;
    if (length <= 0) return 0;
    for (;;) {
        ERR_clear_error();
        errno = 0;
        int n = SSL_read(impl->ssl, buffer, length);
        if (n > 0) return n;
        int error = SSL_get_error(impl->ssl, n);
        if (error == SSL_ERROR_WANT_READ) {
            if (errno == EINTR) continue;
            return 0;  // the receive time-out passed
        }
        return -1;
    }
}

int TlsSession::Write(const void* data, int length) {
    if (length <= 0) return length;
    if (!impl->ssl) return -1;
    ERR_clear_error();
    size_t written = 0;
    if (SSL_write_ex(impl->ssl, data, static_cast<size_t>(length), &written) != 1 ||
        written != static_cast<size_t>(length))
        return -1;
    return length;
}

void TlsSession::Close() { impl->Release(); }

bool TlsSession::IsOpen() const { return impl->ssl != nullptr; }

}  // namespace Platform
