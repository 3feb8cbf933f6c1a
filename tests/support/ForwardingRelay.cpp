/*
 * Runs one accept thread and one thread per client, linked by the peers' queues. Serve cuts what
 * its client sends into lines and hands them to PassOn, which queues them on the other peers; each
 * peer's own thread then writes its queue out, so no two threads write to one socket. The mutex
 * guards the peer list, ids, queues, joined and forwarded. Stop may run twice, since the
 * destructor calls it again.
 */
#include "tests/support/ForwardingRelay.h"

#include "tests/support/RelayTestServer.h"

#include <openssl/err.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace TestSupport {

namespace {

void SetRecvTimeout(int fd, int ms) {
    timeval tv{ms / 1000, static_cast<suseconds_t>(ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

// Takes the text between the key and the next quote: {"t":"j","id":"a1"} gives a1. A missing key
// or closing quote gives an empty string.
std::string IdOf(const std::string& line) {
    const std::string key = "\"id\":\"";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) return std::string();
    const std::size_t end = line.find('"', at + key.size());
    return end == std::string::npos ? std::string() : line.substr(at + key.size(), end - at - key.size());
}

}  // namespace

ForwardingRelay::ForwardingRelay(SSL_CTX* tlsContext) : tls(tlsContext) {
    // This holds for the whole process: a write to a client that has gone then fails instead of
    // ending the test.
    std::signal(SIGPIPE, SIG_IGN);
    listenFd = ListenOnLoopback(port, "forwarding relay");
    acceptThread = std::thread(&ForwardingRelay::AcceptLoop, this);
}

ForwardingRelay::~ForwardingRelay() { Stop(); }

void ForwardingRelay::Stop() {
    stopping.store(true);
    // The accept thread ends first, so no peer can be added after the list below is taken.
    if (acceptThread.joinable()) acceptThread.join();
    std::vector<Peer*> all;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& p : peers) {
            shutdown(p->fd, SHUT_RDWR);
            all.push_back(p.get());
        }
    }
    // Joined without holding the mutex, since Serve needs it to finish.
    for (Peer* p : all)
        if (p->thread.joinable()) p->thread.join();
    {
        std::lock_guard<std::mutex> lock(mutex);
        peers.clear();
    }
    if (listenFd >= 0) {
        close(listenFd);
        listenFd = -1;
    }
}

std::vector<std::string> ForwardingRelay::Joined() {
    std::lock_guard<std::mutex> lock(mutex);
    return joined;
}

int ForwardingRelay::Forwarded(const std::string& fromId) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = forwarded.find(fromId);
    return it == forwarded.end() ? 0 : it->second;
}

void ForwardingRelay::AcceptLoop() {
    while (!stopping.load()) {
        pollfd p{listenFd, POLLIN, 0};
        // The 20 ms timeout lets the loop notice `stopping` when nobody connects.
        if (poll(&p, 1, 20) <= 0) continue;
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(mutex);
        peers.push_back(std::make_unique<Peer>());
        Peer* peer = peers.back().get();
        peer->fd = fd;
        peer->thread = std::thread(&ForwardingRelay::Serve, this, peer);
    }
}

void ForwardingRelay::PassOn(Peer* from, const std::string& received) {
    std::lock_guard<std::mutex> lock(mutex);
    std::string line = received;
    if (line.find("\"t\":\"j\"") != std::string::npos) {
        from->id = IdOf(line);
        if (!from->id.empty()) joined.push_back(from->id);
    } else if (!from->id.empty() && line.find("\"id\":") == std::string::npos && !line.empty() && line[0] == '{') {
        // From client a1, {"t":"m"} becomes {"id":"a1","t":"m"}.
        line.insert(1, "\"id\":\"" + from->id + "\",");
    }
    for (auto& p : peers) {
        if (p.get() == from || p->fd < 0) continue;
        p->queue.push_back(line);
        // Counts once per receiver, when the line is queued: one line with two others connected
        // adds 2.
        if (!from->id.empty()) ++forwarded[from->id];
    }
}

void ForwardingRelay::Serve(Peer* peer) {
    TestConnection conn;
    conn.fd = peer->fd;
    conn.stopping = &stopping;
    bool ok = true;
    if (tls) {
        SetRecvTimeout(peer->fd, 5000);
        conn.ssl = SSL_new(tls);
        SSL_set_fd(conn.ssl, peer->fd);
        ok = SSL_accept(conn.ssl) == 1;
        if (!ok) ERR_clear_error();
    }
    // The short timeout lets the loop below turn to this peer's queue while its client is silent.
    SetRecvTimeout(peer->fd, 10);
    if (ok && tls) ok = AnswerUpgrade(conn);
    std::string bytes;
    char buffer[16384];
    while (ok && !stopping.load()) {
        const int n = conn.Read(buffer, sizeof(buffer));
        if (n < 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (tls) {
            WsFrame frame;
            while (TakeFrame(bytes, frame)) {
                if (frame.opcode == 0x8) ok = false;
                if (frame.opcode != 0x1) continue;
                std::size_t start = 0;
                // A frame may hold several lines, and the last needs no newline.
                for (std::size_t nl; (nl = frame.payload.find('\n', start)) != std::string::npos; start = nl + 1)
                    PassOn(peer, frame.payload.substr(start, nl - start));
                if (start < frame.payload.size()) PassOn(peer, frame.payload.substr(start));
            }
        } else {
            for (std::size_t nl = bytes.find('\n'); nl != std::string::npos; nl = bytes.find('\n')) {
                PassOn(peer, bytes.substr(0, nl));
                bytes.erase(0, nl + 1);
            }
        }
        std::vector<std::string> out;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Taking the whole queue at once lets the write run without the mutex, so a slow
            // client doesn't hold up the others.
            out.swap(peer->queue);
        }
        std::string wire;
        for (const std::string& line : out) wire += tls ? ServerFrame(1, line) : line + "\n";
        if (!wire.empty() && !conn.Write(wire)) break;
    }
    // The others hear that this client left.
    std::string id;
    {
        std::lock_guard<std::mutex> lock(mutex);
        id = peer->id;
    }
    // PassOn locks the mutex itself, so the id is copied and the lock released before this call.
    if (!id.empty()) PassOn(peer, "{\"t\":\"l\",\"id\":\"" + id + "\"}");
    {
        std::lock_guard<std::mutex> lock(mutex);
        peer->queue.clear();
        peer->id.clear();
    }
    if (conn.ssl) SSL_free(conn.ssl);
    {
        // Closing and setting -1 under one lock keeps Stop from shutting down a descriptor number
        // that has been reused.
        std::lock_guard<std::mutex> lock(mutex);
        close(peer->fd);
        peer->fd = -1;
    }
}

}  // namespace TestSupport
