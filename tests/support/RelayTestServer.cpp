/*
 * Plays the relay's side of a connection for network tests: a loopback server, the certificates
 * for TLS and the WebSocket handshake and framing. TestServer accepts on its own thread, does the
 * TLS handshake if asked and runs the handler there, one connection at a time. The handler usually
 * calls AnswerUpgrade, then ReadFrame and Write with ServerFrame. Short receive time-outs and a
 * shared atomic flag let the reading loops notice Stop. TestPki owns the contexts and temporary
 * files it hands out, so it must outlive the servers that use them.
 */
#include "tests/support/RelayTestServer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <stdexcept>

namespace TestSupport {

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last check after the deadline, so the condition is tested at least once even with a
    // time-out of 0.
    return condition();
}

namespace {

// Splits milliseconds into seconds and microseconds: 5000 becomes 5 s and 0 µs, 20 becomes 0 s and
// 20000 µs. A value of 0 would mean no time-out at all, and reads would block.
void SetRecvTimeout(int fd, int ms) {
    timeval tv{ms / 1000, static_cast<suseconds_t>(ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

// Steady clock, so a change of the system time cannot stretch or cut short a deadline.
std::uint64_t NowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

// Blocks no longer than the receive time-out that Run set on the socket, which is what lets the
// loops below check their deadline and the stop flag between calls.
int TestConnection::Read(char* buffer, int length) {
    if (ssl) {
        int n = SSL_read(ssl, buffer, length);
        if (n > 0) return n;
        // SSL_get_error looks at this thread's error queue, so it has to come before the queue is
        // cleared; entries left behind would distort the verdict on a later call.
        int error = SSL_get_error(ssl, n);
        ERR_clear_error();
        // A receive time-out surfaces as WANT_READ. Anything else, the peer's orderly TLS close
        // included, counts as closed.
        return error == SSL_ERROR_WANT_READ ? 0 : -1;
    }
    ssize_t n = recv(fd, buffer, static_cast<size_t>(length), 0);
    if (n > 0) return static_cast<int>(n);
    // A result of 0 from recv is the peer's orderly close and falls through to -1; only a time-out
    // or an interrupting signal counts as nothing yet.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    return -1;
}

bool TestConnection::Write(const std::string& bytes) {
    // SSL_write does not report success for zero bytes, so an empty text is answered without
    // calling it.
    if (ssl) return bytes.empty() || SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) > 0;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from the first unsent one.
        // MSG_NOSIGNAL turns a vanished peer into an error return.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Appends to what `into` already holds: a needle that is there beforehand succeeds without
// reading, and bytes that arrive behind the needle stay in `into`.
bool TestConnection::ReadUntil(const std::string& needle, int timeoutMs, std::string& into) {
    const std::uint64_t end = NowMs() + static_cast<std::uint64_t>(timeoutMs);
    char buffer[4096];
    while (into.find(needle) == std::string::npos) {
        if (NowMs() > end || Stopping()) return false;
        int n = Read(buffer, sizeof(buffer));
        if (n < 0) return into.find(needle) != std::string::npos;
        if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// Returns early with what it has when the peer closes or the server stops.
std::string TestConnection::ReadFor(int ms) {
    std::string into;
    const std::uint64_t end = NowMs() + static_cast<std::uint64_t>(ms);
    char buffer[4096];
    while (NowMs() < end && !Stopping()) {
        int n = Read(buffer, sizeof(buffer));
        if (n < 0) break;
        if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
    }
    return into;
}

// Data that still arrives is read and thrown away, because the close only shows once everything
// before it has been consumed.
bool TestConnection::WaitClosed(int timeoutMs) {
    const std::uint64_t end = NowMs() + static_cast<std::uint64_t>(timeoutMs);
    char buffer[4096];
    while (NowMs() < end && !Stopping()) {
        if (Read(buffer, sizeof(buffer)) < 0) return true;
    }
    return false;
}

int ListenOnLoopback(int& port, const char* who) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string(who) + ": socket failed");
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one; getsockname below reads back which.
    address.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 8) != 0) {
        close(fd);
        throw std::runtime_error(std::string(who) + ": bind/listen failed");
    }
    socklen_t size = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return fd;
}

TestServer::TestServer(Handler h, SSL_CTX* tlsContext) : handler(std::move(h)), tls(tlsContext) {
    // A client that hangs up mid-handshake must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // Listening starts before the thread does, so Port is valid when the constructor returns and a
    // client may connect at once: it waits in the backlog until Run accepts it.
    listenFd = ListenOnLoopback(port, "test server");
    thread = std::thread(&TestServer::Run, this);
}

TestServer::~TestServer() { Stop(); }

// The order matters: raise the flag, wake a blocked handler, join, and only then close the
// listening socket, which Run polls until it ends. A second call finds nothing left to do. A
// handler must not call it, since the thread cannot join itself.
void TestServer::Stop() {
    stopping.store(true);
    int fd = currentFd.load();
    // Only shuts the connection down, which ends a pending read; Run still owns the descriptor and
    // closes it.
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
    if (thread.joinable()) thread.join();
    if (listenFd >= 0) {
        close(listenFd);
        listenFd = -1;
    }
}

void TestServer::Run() {
    while (!stopping.load()) {
        pollfd p{listenFd, POLLIN, 0};
        // Waits at most 20 ms, so the loop sees the stop flag soon even when nobody connects.
        if (poll(&p, 1, 20) <= 0) continue;
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        accepted.fetch_add(1);
        currentFd.store(fd);
        // Stop sets the flag and then reads currentFd, while this side stores currentFd and then
        // reads the flag. Whichever way they interleave, at least one of the two sees the other
        // and shuts the connection down.
        if (stopping.load()) shutdown(fd, SHUT_RDWR);
        TestConnection conn;
        conn.fd = fd;
        conn.stopping = &stopping;
        bool ok = true;
        if (tls) {
            // The handshake gets 5 s per receive; with the 20 ms used afterwards, a client slow to
            // answer would make SSL_accept fail.
            SetRecvTimeout(fd, 5000);
            conn.ssl = SSL_new(tls);
            SSL_set_fd(conn.ssl, fd);
            if (SSL_accept(conn.ssl) != 1) {
                // A failed handshake is counted and skips the handler, but the server goes on to
                // the next client.
                ok = false;
                failedHandshakes.fetch_add(1);
                ERR_clear_error();
            }
        }
        SetRecvTimeout(fd, 20);
        if (ok) handler(conn);
        // Withdrawn before the close, as the kernel may hand the same number to another file
        // afterwards.
        currentFd.store(-1);
        // SSL_set_fd does not pass on ownership of the socket, so freeing the SSL object leaves it
        // open and it is closed separately.
        if (conn.ssl) SSL_free(conn.ssl);
        close(fd);
    }
}

// OpenSSL looks at the variable when a context loads its default verify paths, so this must exist
// before the client does that.
TrustedCa::TrustedCa(const TestPki& pki) { setenv("SSL_CERT_FILE", pki.CaFile().c_str(), 1); }

TrustedCa::~TrustedCa() { unsetenv("SSL_CERT_FILE"); }

TestPki::TestPki() {
    caKey = EVP_EC_gen("P-256");
    caCert = X509_new();
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(caCert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(caCert), 1);
    // Valid from an hour ago until a day from now, which leaves room for small clock differences.
    X509_gmtime_adj(X509_getm_notBefore(caCert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(caCert), 86400);
    X509_set_pubkey(caCert, caKey);
    // Points into the certificate, so adding an entry changes the subject directly. The same name
    // then becomes the issuer, which makes this a self-signed root.
    X509_NAME* name = X509_get_subject_name(caCert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tolvane Test CA"),
                               -1, -1, 0);
    X509_set_issuer_name(caCert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, caCert, caCert, nullptr, nullptr, 0);
    // CA:TRUE and keyCertSign let this certificate sign the server certificates; cRLSign does the
    // same for the list from CaFileWithCrl.
    const std::pair<int, const char*> extensions[] = {{NID_basic_constraints, "critical,CA:TRUE"},
                                                      {NID_key_usage, "critical,keyCertSign,cRLSign"}};
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        // X509_add_ext stores a copy, so the extension is freed here.
        X509_add_ext(caCert, e, -1);
        X509_EXTENSION_free(e);
    }
    // Signed last, because the signature covers all the fields set above.
    X509_sign(caCert, caKey, EVP_sha256());

    // A writable array, since mkstemp puts the real name in place of the X's.
    char path[] = "/tmp/tolvane-test-ca-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("test pki: mkstemp failed");
    FILE* f = fdopen(fd, "w");
    PEM_write_X509(f, caCert);
    fclose(f);
    caFile = path;
}

TestPki::~TestPki() {
    // Servers hold these contexts as plain pointers, so they must be stopped before the TestPki
    // goes.
    for (SSL_CTX* c : contexts) SSL_CTX_free(c);
    X509_free(caCert);
    EVP_PKEY_free(caKey);
    std::remove(caFile.c_str());
    for (const std::string& f : extraFiles) std::remove(f.c_str());
}

std::string TestPki::CaFileWithCrl(const std::vector<long>& revoked) {
    X509_CRL* crl = X509_CRL_new();
    // Counts from zero as well: 1 is a version 2 list.
    X509_CRL_set_version(crl, 1);
    // A verifier finds the list for a certificate by its issuer name, so this has to equal the
    // authority's subject.
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(caCert));
    // In force from a minute ago, and the next update is due in one day, so the list is current
    // when a test checks it.
    ASN1_TIME* now = ASN1_TIME_adj(nullptr, time(nullptr), 0, -60);
    ASN1_TIME* next = ASN1_TIME_adj(nullptr, time(nullptr), 1, 0);
    X509_CRL_set1_lastUpdate(crl, now);
    X509_CRL_set1_nextUpdate(crl, next);
    for (long serial : revoked) {
        X509_REVOKED* r = X509_REVOKED_new();
        ASN1_INTEGER* number = ASN1_INTEGER_new();
        ASN1_INTEGER_set(number, serial);
        X509_REVOKED_set_serialNumber(r, number);
        X509_REVOKED_set_revocationDate(r, now);
        // The list takes over the entry, which is therefore not freed here; the serial number was
        // copied into it and is.
        X509_CRL_add0_revoked(crl, r);
        ASN1_INTEGER_free(number);
    }
    // Puts the entries in serial order, before the signature fixes the content.
    X509_CRL_sort(crl);
    X509_CRL_sign(crl, caKey, EVP_sha256());
    ASN1_TIME_free(now);
    ASN1_TIME_free(next);

    char path[] = "/tmp/tolvane-test-crl-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("test pki: mkstemp failed");
    FILE* f = fdopen(fd, "w");
    PEM_write_X509(f, caCert);
    PEM_write_X509_CRL(f, crl);
    fclose(f);
    X509_CRL_free(crl);
    extraFiles.push_back(path);
    return path;
}

SSL_CTX* TestPki::ServerContext(const std::vector<std::string>& dnsNames, const std::vector<std::string>& addresses) {
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
    MakeServerCertificate(dnsNames, addresses, cert, key);
    SSL_CTX* c = SSL_CTX_new(TLS_server_method());
    // The context takes its own references to certificate and key, so the local ones can be
    // released below.
    SSL_CTX_use_certificate(c, cert);
    SSL_CTX_use_PrivateKey(c, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    contexts.push_back(c);
    return c;
}

void TestPki::ServerFiles(const std::vector<std::string>& dnsNames, const std::vector<std::string>& addresses,
                          std::string& certFile, std::string& keyFile) {
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
    MakeServerCertificate(dnsNames, addresses, cert, key);
    // Writes both files with the same steps; comparing the pointer decides whether the certificate
    // or the key goes in. The key is stored without a passphrase, so another process can load it
    // unattended.
    for (std::string* file : {&certFile, &keyFile}) {
        char path[] = "/tmp/tolvane-test-server-XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0) throw std::runtime_error("test pki: mkstemp failed");
        FILE* f = fdopen(fd, "w");
        if (file == &certFile) PEM_write_X509(f, cert);
        else PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
        fclose(f);
        *file = path;
        extraFiles.push_back(path);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
}

// The caller owns `cert` and `key` afterwards and must free both.
void TestPki::MakeServerCertificate(const std::vector<std::string>& dnsNames, const std::vector<std::string>& addresses,
                                    X509*& cert, EVP_PKEY*& key) {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    X509_set_version(cert, 2);
    // Each certificate gets a new serial, the first being 101, so a revocation list can name a
    // single one and none shares the authority's 1.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), ++lastSerial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    std::string cn = dnsNames.empty() ? "test relay" : dnsNames.front();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(cert, X509_get_subject_name(caCert));
    // Builds a comma-separated list: the names a and b give "DNS:a,DNS:b", and addresses follow
    // with the prefix IP. With neither, the extension is left out.
    std::string san;
    for (const std::string& d : dnsNames) san += (san.empty() ? "DNS:" : ",DNS:") + d;
    for (const std::string& a : addresses) san += (san.empty() ? "IP:" : ",IP:") + a;
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, caCert, cert, nullptr, nullptr, 0);
    if (!san.empty()) {
        X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, san.c_str());
        X509_add_ext(cert, e, -1);
        X509_EXTENSION_free(e);
    }
    X509_sign(cert, caKey, EVP_sha256());
}

// The key goes in as the text the client sent, not decoded, followed by the fixed GUID of RFC
// 6455. The 20 bytes of SHA-1 become 28 base64 characters.
std::string AcceptValue(const std::string& key) {
    std::string input = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(input.data(), input.size(), digest, &size, EVP_sha1(), nullptr);
    unsigned char out[64];
    int n = EVP_EncodeBlock(out, digest, static_cast<int>(size));
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

std::string ServerFrame(unsigned opcode, const std::string& payload, bool fin, const char* maskKey) {
    std::string f;
    // The top bit marks the last fragment and the low four bits hold the opcode: a whole text
    // frame, opcode 1, starts with 0x81.
    f += static_cast<char>((fin ? 0x80 : 0x00) | (opcode & 0x0F));
    const unsigned char maskBit = maskKey ? 0x80 : 0x00;
    const std::uint64_t n = payload.size();
    // Up to 125 bytes the length fits in the second byte. Longer payloads put 126 there and two
    // length bytes after it, or 127 and eight, high byte first: 300 is written as 126, 0x01, 0x2C.
    if (n < 126) {
        f += static_cast<char>(maskBit | n);
    } else if (n < 65536) {
        f += static_cast<char>(maskBit | 126);
        f += static_cast<char>(n >> 8);
        f += static_cast<char>(n & 0xFF);
    } else {
        f += static_cast<char>(maskBit | 127);
        for (int i = 7; i >= 0; --i) f += static_cast<char>((n >> (8 * i)) & 0xFF);
    }
    // Appended by count, since a masking key may contain a zero byte; `maskKey` must point to four
    // bytes.
    if (maskKey) f.append(maskKey, 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        f += maskKey ? static_cast<char>(payload[i] ^ maskKey[i % 4]) : payload[i];
    return f;
}

// `bytes` stays untouched until a whole frame is there, so a caller can append more and try again.
// On false, `frame` may already be partly overwritten.
bool TakeFrame(std::string& bytes, WsFrame& frame) {
    if (bytes.size() < 2) return false;
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    std::size_t header = 2;
    std::uint64_t n = b1 & 0x7F;
    if (n == 126) {
        if (bytes.size() < 4) return false;
        // The casts to unsigned char keep a byte of 0x80 or more from being sign-extended into the
        // length.
        n = (static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[2])) << 8) |
            static_cast<unsigned char>(bytes[3]);
        header = 4;
    } else if (n == 127) {
        if (bytes.size() < 10) return false;
        n = 0;
        for (int i = 0; i < 8; ++i) n = (n << 8) | static_cast<unsigned char>(bytes[2 + i]);
        header = 10;
    }
    frame.masked = (b1 & 0x80) != 0;
    char key[4] = {0, 0, 0, 0};
    frame.key.clear();
    if (frame.masked) {
        if (bytes.size() < header + 4) return false;
        for (int i = 0; i < 4; ++i) key[i] = bytes[header + static_cast<std::size_t>(i)];
        frame.key.assign(key, 4);
        header += 4;
    }
    if (bytes.size() < header + n) return false;
    frame.fin = (b0 & 0x80) != 0;
    frame.opcode = b0 & 0x0F;
    frame.payload = bytes.substr(header, n);
    for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] = static_cast<char>(frame.payload[i] ^ key[i % 4]);
    // Removes just this frame, so a following one moves to the front: a masked payload of 5 bytes
    // takes 2 + 4 + 5 = 11.
    bytes.erase(0, header + n);
    return true;
}

bool ReadFrame(TestConnection& conn, WsFrame& frame) {
    std::string bytes;
    char buffer[4096];
    // Has no time limit of its own; a quiet connection makes Read return 0, which appends nothing
    // and leads back to the stop check.
    while (!TakeFrame(bytes, frame)) {
        if (conn.Stopping()) return false;
        const int n = conn.Read(buffer, sizeof(buffer));
        if (n < 0) return false;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

std::string UpgradeResponse(const std::string& request) {
    const std::string keyHeader = "Sec-WebSocket-Key: ";
    const std::size_t at = request.find(keyHeader);
    if (at == std::string::npos) return {};
    const std::size_t end = request.find("\r\n", at);
    // The value starts 19 characters after the match, the length of the header name with its colon
    // and space, and runs to the end of that line. The header must be spelled exactly so.
    const std::string key = request.substr(at + keyHeader.size(), end - at - keyHeader.size());
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           AcceptValue(key) + "\r\n\r\n";
}

bool AnswerUpgrade(TestConnection& conn, std::string* request, const std::string* response, const std::string& extra) {
    std::string in;
    if (!conn.ReadUntil("\r\n\r\n", 5000, in)) return false;
    // Handed over before any answer is made, so a test can inspect a request that carries no key.
    if (request) *request = in;
    if (response) return conn.Write(*response + extra);
    const std::string accepted = UpgradeResponse(in);
    if (accepted.empty()) return false;
    // `extra` goes out in the same write as the response, so a client can meet its first frames
    // directly behind the handshake.
    return conn.Write(accepted + extra);
}

}  // namespace TestSupport
