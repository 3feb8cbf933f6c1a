/*
 * Carries the relay's bytes over one plain socket with no framing, so PostConnect has nothing to
 * do. Failures leave a phrase in `failure` before the call returns, and FailureReason hands out
 * the latest one.
 */
#include "game/network/TcpStream.h"

#include <algorithm>

namespace Game {

TcpStream::TcpStream(int receiveTimeout, const Platform::WakeSignal* wakeSignal)
    : receiveTimeoutMs(receiveTimeout), wake(wakeSignal) {}

TcpStream::~TcpStream() { Close(); }

bool TcpStream::Connect(const std::string& host, int port) {
    Close();
    failure.clear();
    socket = Platform::ConnectTcp(host, port, kSendTimeoutMs, wake, &failure);
    return socket != Platform::kInvalidSocket;
}

void TcpStream::Close() {
    // Resetting the handle makes a second Close, such as the destructor's, do nothing.
    if (socket != Platform::kInvalidSocket) {
        Platform::CloseSocket(socket);
        socket = Platform::kInvalidSocket;
    }
}

int TcpStream::Recv(char* buffer, int length, int timeoutMs) {
    auto fail = [this](const std::string& why) {
        failure = why;
        return -1;
    };
    if (socket == Platform::kInvalidSocket) return fail("receive failed: no connection");
    std::string why;
    int n = Platform::SocketRecv(socket, buffer, length, &why);
    if (n == Platform::kSocketTimedOut) {
        // With a receive time-out of 30000, asking for 60000 waits 30000, and a negative wait
        // becomes 0.
        const int wait = std::clamp(timeoutMs, 0, receiveTimeoutMs);
        const int ready = Platform::WaitSocket(socket, false, wait, wake);
        if (ready == Platform::kWaitError) return fail("receive failed: the wait for data failed");
        // Neither ready nor an error counts as nothing arrived, so the link stays up.
        if (ready != Platform::kWaitReady) return 0;
        n = Platform::SocketRecv(socket, buffer, length, &why);
    }
    if (n > 0) return n;
    if (n == Platform::kSocketTimedOut) return 0;
    if (n == Platform::kSocketClosed) return fail("the relay closed the connection");
    return fail("receive failed: " + why);
}

int TcpStream::Send(const char* data, int length) {
    if (length <= 0) return 0;
    if (socket == Platform::kInvalidSocket) {
        failure = "send failed: no connection";
        return -1;
    }
    std::string why;
    // Anything short of the full length is a failure, so callers never resume a partial send.
    if (Platform::SocketSendAll(socket, data, length, kSendTimeoutMs, wake, &why) == length) return length;
    failure = "send failed: " + why;
    return -1;
}

bool TcpStream::PostConnect() { return true; }

bool TcpStream::IsWebSocket() const { return false; }

std::string TcpStream::FailureReason() const { return failure; }

}  // namespace Game
