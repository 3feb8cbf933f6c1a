#pragma once

#include <string>

namespace Platform {

class WakeSignal;

// IPv4 TCP sockets in non-blocking mode: every wait is a poll with its own
// time-out that also ends when a wake signal is raised.
using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;

// Results of SocketRecv and SocketSend besides a positive byte count.
inline constexpr int kSocketClosed = 0;     // the peer closed its end in order (SocketRecv)
inline constexpr int kSocketError = -1;     // any failure other than "not yet"
inline constexpr int kSocketTimedOut = -2;  // nothing could be moved right now

// Results of WaitSocket.
inline constexpr int kWaitReady = 1;
inline constexpr int kWaitTimedOut = 0;
inline constexpr int kWaitError = -1;
inline constexpr int kWaitWoken = -2;

// Process-wide network start-up and clean-up. Start-up makes writes to a
// connection the peer has reset fail with an error instead of a signal.
bool NetStartup();
void NetCleanup();

// Resolves host to its first IPv4 address, makes a non-blocking TCP socket
// without Nagle's delay and connects, waiting at most connectTimeoutMs and
// no longer than until `wake` is raised (the name lookup included).
// kInvalidSocket on any failure, with nothing left open and, when `failure`
// is given, the reason in it ("connection refused", "timed out", the
// resolver's words, ...).
SocketHandle ConnectTcp(const std::string& host, int port, int connectTimeoutMs, const WakeSignal* wake = nullptr,
                        std::string* failure = nullptr);

// Waits until the socket is readable (or writable) for at most timeoutMs.
int WaitSocket(SocketHandle socket, bool forWrite, int timeoutMs, const WakeSignal* wake);

// One receive without waiting: a positive count, kSocketClosed, kSocketError
// or kSocketTimedOut (nothing there yet). After kSocketError, `failure`, when
// given, holds the system's words ("connection reset by peer", ...).
int SocketRecv(SocketHandle socket, void* buffer, int length, std::string* failure = nullptr);

// One send without waiting: the positive count accepted, kSocketTimedOut
// when the send buffer is full, or kSocketError.
int SocketSend(SocketHandle socket, const void* data, int length);

// Sends every byte, waiting for room at most stallMs at a time: length, or
// kSocketError on failure, a stall or a raised wake signal, with the reason
// in `failure` when given (the system's words, "nothing could be sent for
// 5 s", "stopped").
int SocketSendAll(SocketHandle socket, const void* data, int length, int stallMs, const WakeSignal* wake,
                  std::string* failure = nullptr);

// The system's words for an error number, as part of a sentence: "connection
// refused", "timed out", "broken pipe", ...
std::string SocketErrorText(int error);

void CloseSocket(SocketHandle socket);

}  // namespace Platform
