#include "game/network/TcpStream.h"

namespace Game {

TcpStream::TcpStream(int receiveTimeout) : receiveTimeoutMs(receiveTimeout) {}

TcpStream::~TcpStream() { Close(); }

bool TcpStream::Connect(const std::string& host, int port) {
    Close();
    socket = Platform::ConnectTcp(host, port, kSendTimeoutMs);
    if (socket == Platform::kInvalidSocket) return false;
    Platform::SetReceiveTimeout(socket, receiveTimeoutMs);
    return true;
}

void TcpStream::Close() {
    if (socket != Platform::kInvalidSocket) {
        Platform::CloseSocket(socket);
        socket = Platform::kInvalidSocket;
    }
}

int TcpStream::Recv(char* buffer, int length, int /*timeoutMs*/) {
    if (socket == Platform::kInvalidSocket) return -1;
    int n = Platform::SocketRecv(socket, buffer, length);
    if (n > 0) return n;
    if (n == Platform::kSocketTimedOut) return 0;
    return -1;  // orderly close or error
}

int TcpStream::Send(const char* data, int length) {
    if (length <= 0) return 0;
    if (socket == Platform::kInvalidSocket) return -1;
    int sent = 0;
    while (sent < length) {
        int n = Platform::SocketSend(socket, data + sent, length - sent);
        if (n <= 0) return -1;
        sent += n;
    }
    return sent;
}

bool TcpStream::PostConnect() { return true; }

bool TcpStream::IsWebSocket() const { return false; }

}  // namespace Game
