#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

// A small relay on 127.0.0.1 with a free port for several clients at once: it
// passes each client's lines on to every other client, as a real relay does
// with the sender's id put into lines that lack one, and tells the others
// when a client leaves. Over TCP the lines are newline-ended; with `tls` set
// it is a secure WebSocket relay, one text frame per line.
class ForwardingRelay {
public:
    explicit ForwardingRelay(SSL_CTX* tls = nullptr);
    ~ForwardingRelay();
    ForwardingRelay(const ForwardingRelay&) = delete;
    ForwardingRelay& operator=(const ForwardingRelay&) = delete;

    int Port() const { return port; }
    // Ids announced by join lines, in the order they came.
    std::vector<std::string> Joined();
    // How many lines from the client with this id have been passed on to others.
    int Forwarded(const std::string& fromId);
    void Stop();

private:
    struct Peer {
        int fd = -1;
        std::string id;  // guarded by the relay's mutex
        std::vector<std::string> queue;  // lines to send, guarded by the relay's mutex
        std::thread thread;
    };

    void AcceptLoop();
    void Serve(Peer* peer);
    void PassOn(Peer* from, const std::string& line);

    SSL_CTX* tls;
    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::vector<std::unique_ptr<Peer>> peers;
    std::vector<std::string> joined;
    std::map<std::string, int> forwarded;
    std::thread acceptThread;
};

}  // namespace TestSupport
