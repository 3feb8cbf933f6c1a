#pragma once

#include <string>

namespace Platform {

// Blocking IPv4 TCP sockets with send and receive time-outs.
using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;

// Results of SocketRecv besides a positive byte count.
inline constexpr int kSocketClosed = 0;     // the peer closed its end in order
inline constexpr int kSocketError = -1;     // any failure other than the time-out
inline constexpr int kSocketTimedOut = -2;  // nothing arrived within the receive time-out

// Process-wide network start-up and clean-up. Start-up makes writes to a
// connection the peer has reset fail with an error instead of a signal.
bool NetStartup();
void NetCleanup();

// Resolves host to its first IPv4 address, makes a TCP socket, sets both
// time-outs to timeoutMs and connects. kInvalidSocket on any failure, with
// nothing left open.
SocketHandle ConnectTcp(const std::string& host, int port, int timeoutMs);

void SetReceiveTimeout(SocketHandle socket, int milliseconds);
void SetSendTimeout(SocketHandle socket, int milliseconds);

// One receive: a positive count, kSocketClosed, kSocketError or kSocketTimedOut.
int SocketRecv(SocketHandle socket, void* buffer, int length);

// One send: the positive count accepted, or kSocketError (a send time-out included).
int SocketSend(SocketHandle socket, const void* data, int length);

void CloseSocket(SocketHandle socket);

}  // namespace Platform
