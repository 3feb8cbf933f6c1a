#pragma once

#include "tests/support/ClosedPort.h"

#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

// Polls `condition` every 2 ms until it holds or `timeoutMs` has passed.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs);

// A listening socket on 127.0.0.1 with a free port, stored in `port`; throws
// with `who` in the message when it cannot be had.
int ListenOnLoopback(int& port, const char* who);

// One accepted connection as the scripted peer sees it (plain or TLS).
class TestConnection {
public:
    // A positive count, 0 when nothing came within a short poll, -1 when closed.
    int Read(char* buffer, int length);
    bool Write(const std::string& bytes);
    // Reads until `into` contains needle or timeoutMs passes; true when found.
    bool ReadUntil(const std::string& needle, int timeoutMs, std::string& into);
    // Reads for about ms milliseconds and returns everything that arrived.
    std::string ReadFor(int ms);
    // Waits until the client closes the connection; false on time-out.
    bool WaitClosed(int timeoutMs);
    bool Stopping() const { return stopping && stopping->load(); }

    int fd = -1;
    SSL* ssl = nullptr;
    const std::atomic<bool>* stopping = nullptr;
};

// A relay stand-in on 127.0.0.1 with a free port. Connections are accepted one
// after another on the server thread and each is given to the handler; the
// connection is closed when the handler returns.
class TestServer {
public:
    using Handler = std::function<void(TestConnection&)>;

    // With tls set, every connection first completes a TLS server handshake.
    explicit TestServer(Handler handler, SSL_CTX* tls = nullptr);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int Port() const { return port; }
    int Accepted() const { return accepted.load(); }
    int FailedHandshakes() const { return failedHandshakes.load(); }
    // Closes the listening socket and any open connection and joins the thread.
    void Stop();

private:
    void Run();

    Handler handler;
    SSL_CTX* tls;
    int listenFd = -1;
    int port = 0;
    std::atomic<int> currentFd{-1};
    std::atomic<int> accepted{0};
    std::atomic<int> failedHandshakes{0};
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// A throw-away certificate authority with server certificates signed by it.
class TestPki {
public:
    TestPki();
    ~TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    // PEM file of the CA certificate (for SSL_CERT_FILE).
    const std::string& CaFile() const { return caFile; }
    // A server context whose certificate names these DNS names and IPv4 addresses.
    SSL_CTX* ServerContext(const std::vector<std::string>& dnsNames, const std::vector<std::string>& addresses);
    // The same kind of certificate and its key as PEM files, for a server in another process.
    void ServerFiles(const std::vector<std::string>& dnsNames, const std::vector<std::string>& addresses,
                     std::string& certFile, std::string& keyFile);
    // Serial number of the last server certificate made.
    long LastSerial() const { return lastSerial; }
    // A PEM file with the CA certificate and a CRL of it revoking these serials.
    std::string CaFileWithCrl(const std::vector<long>& revoked);

private:
    void MakeServerCertificate(const std::vector<std::string>& dnsNames, const std::vector<std::string>& addresses,
                               X509*& cert, EVP_PKEY*& key);

    EVP_PKEY* caKey = nullptr;
    X509* caCert = nullptr;
    std::string caFile;
    std::vector<std::string> extraFiles;
    std::vector<SSL_CTX*> contexts;
    long lastSerial = 100;
};

// While it lives, clients trust `pki`'s authority (SSL_CERT_FILE) in place of
// the system's store.
class TrustedCa {
public:
    explicit TrustedCa(const TestPki& pki);
    ~TrustedCa();
    TrustedCa(const TrustedCa&) = delete;
    TrustedCa& operator=(const TrustedCa&) = delete;
};

// RFC 6455 helpers for the scripted server side.
struct WsFrame {
    bool fin = true;
    unsigned opcode = 0;
    bool masked = false;
    std::string key;      // the masking key's four bytes; empty when unmasked
    std::string payload;  // unmasked
};
// A frame as a server writes it (unmasked unless maskKey is given).
std::string ServerFrame(unsigned opcode, const std::string& payload, bool fin = true, const char* maskKey = nullptr);
// Takes one whole frame off the front of bytes; false while incomplete.
bool TakeFrame(std::string& bytes, WsFrame& frame);
// Reads from conn until one whole frame has come (what came after it is
// dropped); false when the connection ends or the server stops first.
bool ReadFrame(TestConnection& conn, WsFrame& frame);
// The 101 response with the right accept value for an upgrade request; empty
// when the request has no key.
std::string UpgradeResponse(const std::string& request);
// Reads the upgrade request and answers 101 with the right accept value (or
// the given response text instead). The request goes into *request.
bool AnswerUpgrade(TestConnection& conn, std::string* request = nullptr, const std::string* response = nullptr,
                   const std::string& extra = std::string());
std::string AcceptValue(const std::string& key);

}  // namespace TestSupport
