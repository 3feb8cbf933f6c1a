#include "game/network/NetworkClient.h"

#include "game/network/TcpStream.h"
#include "game/network/WssStream.h"
#include "platform/Clock.h"
#include "platform/Socket.h"

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace Game {

namespace {

constexpr int kReceiveBufferSize = 16384;
constexpr auto kFlushInterval = std::chrono::milliseconds(50);

// atoi's reading (leading blanks, a sign, digits up to the first other
// character, none gives 0), with out-of-range values clamped instead of
// undefined.
int ReadPort(const std::string& text) {
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Calls `line` with each '\n'-ended line of text (without its '\n') and
// returns where the unfinished rest begins.
template <typename LineFn>
std::size_t EachLine(const std::string& text, LineFn line) {
    std::size_t start = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        line(text.substr(start, nl - start));
        start = nl + 1;
    }
    return start;
}

double NowSeconds() { return static_cast<double>(Platform::TickCount64()) / 1000.0; }

// A decimal integer as sscanf's "%d" reads it: blanks, an optional sign,
// digits. An integer out of int range counts as unreadable.
bool ReadInt(const char*& p, int& out) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || value > INT_MAX || value < INT_MIN) return false;
    out = static_cast<int>(value);
    p = end;
    return true;
}

}  // namespace

std::string RandId() {
    static std::mt19937_64 rng([] {
        std::random_device device("default");
        return static_cast<std::uint64_t>(device()) ^ Platform::TickCount64();
    }());
    std::uint64_t a = rng();
    std::uint64_t b = rng();
    char text[32];
    std::snprintf(text, sizeof(text), "%08x%08x", static_cast<unsigned>(a & 0xFFFFFFFFu),
                  static_cast<unsigned>(b & 0xFFFFFFFFu));
    return text;
}

NetworkClient::NetworkClient() = default;

NetworkClient::~NetworkClient() { Stop(); }

bool NetworkClient::Start(const std::string& endpointText, const std::string& playerName,
                          const glm::vec3& playerColor) {
    // A worker that was never joined is still using the settings.
    if (worker.joinable()) return false;
    endpoint = endpointText;
    name = playerName;
    color = playerColor;
    id = RandId();
    SetStatus("starting");
    wake.Lower();
    running.exchange(true);
    worker = std::thread(&NetworkClient::RunLoop, this);
    return true;
}

void NetworkClient::Stop() {
    running.exchange(false);
    // Whatever the worker waits on ends now.
    wake.Raise();
    if (worker.joinable()) worker.join();
}

std::string NetworkClient::GetStatusMessage() const {
    std::lock_guard<std::mutex> lock(statusMutex);
    return status;
}

std::vector<RemotePlayer> NetworkClient::SnapshotRemotes() {
    std::lock_guard<std::mutex> lock(remotesMutex);
    return remotes;
}

void NetworkClient::SnapshotRemotes(std::vector<RemotePlayer>& out) {
    std::lock_guard<std::mutex> lock(remotesMutex);
    out = remotes;
}

std::size_t NetworkClient::RemoteCount() {
    std::lock_guard<std::mutex> lock(remotesMutex);
    return remotes.size();
}

void NetworkClient::SetStatus(const std::string& text) {
    std::lock_guard<std::mutex> lock(statusMutex);
    status = text;
}

void NetworkClient::SendLocalState(const glm::vec3& position, float yaw) {
    if (!connected.load()) return;
    char line[256];
    int n = std::snprintf(line, sizeof(line), "{\"t\":\"p\",\"x\":%.3f,\"y\":%.3f,\"z\":%.3f,\"yaw\":%.3f}",
                          static_cast<double>(position.x), static_cast<double>(position.y),
                          static_cast<double>(position.z), static_cast<double>(yaw));
    if (n < 1) return;
    std::lock_guard<std::mutex> lock(sendMutex);
    outbox.append(line);
    outbox.push_back('\n');
}

std::string NetworkClient::JoinLine() const {
    std::string line = "{\"t\":\"j\",\"id\":\"";
    line += id;
    line += "\",\"n\":\"";
    line += name;
    line += "\",";
    line += "\"c\":";
    line += std::to_string(static_cast<int>(color.r * 255.0f));
    line += ",";
    line += std::to_string(static_cast<int>(color.g * 255.0f));
    line += ",";
    line += std::to_string(static_cast<int>(color.b * 255.0f));
    line += "}\n";
    return line;
}

std::unique_ptr<NetworkClient::Stream> NetworkClient::MakeStream(const std::string& endpointText,
                                                                 std::string& host, int& port,
                                                                 std::string& path,
                                                                 const Platform::WakeSignal* wakeSignal) {
    if (endpointText.size() > 5 && endpointText.compare(0, 6, "wss://") == 0) {
        host.clear();
        path = "/";
        port = 443;
        std::string rest = endpointText.substr(6);
        std::string hostPart = rest;
        std::size_t slash = rest.find('/');
        if (slash != std::string::npos) {
            hostPart = rest.substr(0, slash);
            path = rest.substr(slash);
        }
        if (!hostPart.empty()) {
            std::size_t colon = hostPart.find(':');
            if (colon != std::string::npos) {
                host = hostPart.substr(0, colon);
                port = ReadPort(hostPart.substr(colon + 1));
            } else {
                host = hostPart;
            }
        }
        return std::make_unique<WssStream>(host, port, path, WssStream::kDefaultReceiveTimeoutMs, wakeSignal);
    }
    path.clear();
    std::size_t colon = endpointText.find(':');
    if (colon != std::string::npos) {
        host = endpointText.substr(0, colon);
        port = ReadPort(endpointText.substr(colon + 1));
    } else {
        host = endpointText;
        port = 7777;
    }
    return std::make_unique<TcpStream>(TcpStream::kDefaultReceiveTimeoutMs, wakeSignal);
}

void NetworkClient::RetryWait() {
    for (int i = 0; i < 30; ++i) {
        if (!running.load()) return;
        wake.Wait(100);
    }
}

int NetworkClient::Stream::SendBatch(const std::string& batch) {
    if (!IsWebSocket()) return Send(batch.data(), static_cast<int>(batch.size()));
    std::size_t pos = 0;
    while (pos < batch.size()) {
        std::size_t end = batch.find('\n', pos);
        if (end == std::string::npos) end = batch.size();
        if (end > pos && Send(batch.data() + pos, static_cast<int>(end - pos)) < 0) return -1;
        pos = end + 1;
    }
    return static_cast<int>(batch.size());
}

bool NetworkClient::Flush(Stream& stream) {
    std::string batch;
    {
        std::lock_guard<std::mutex> lock(sendMutex);
        batch.swap(outbox);
    }
    if (batch.empty()) return true;
    // One send for the whole batch: no line waits for the one before it.
    if (stream.SendBatch(batch) < 0) {
        stream.Close();
        return false;
    }
    return true;
}

bool NetworkClient::FeedLines(std::string& pending, const char* data, std::size_t length) {
    const char* end = data + length;
    const char* nl = static_cast<const char*>(std::memchr(data, '\n', length));
    if (nl == nullptr) {
        pending.append(data, length);
        return pending.size() <= kMaxPendingLine;
    }
    // The pending text ends with the first line feed; later lines come straight from data.
    pending.append(data, static_cast<std::size_t>(nl - data));
    if (pending.size() > kMaxPendingLine) return false;
    HandleLine(pending);
    const char* start = nl + 1;
    while ((nl = static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(end - start)))) != nullptr) {
        pending.assign(start, static_cast<std::size_t>(nl - start));
        HandleLine(pending);
        start = nl + 1;
    }
    pending.assign(start, static_cast<std::size_t>(end - start));
    return pending.size() <= kMaxPendingLine;
}

void NetworkClient::RunLink(Stream& stream) {
    std::vector<char> receiveBuffer(kReceiveBufferSize);
    std::string lineBuffer;
    auto lastFlush = std::chrono::steady_clock::now();
    // Announce at once: a relay that waits for our join before it speaks would
    // otherwise not hear it until the first flush interval had passed.
    if (!Flush(stream)) return;
    const bool messages = stream.IsWebSocket();
    while (running.load() && connected.load()) {
        // The wait ends at the next flush time, so batches leave every ~50 ms
        // whether or not the relay speaks.
        const auto sinceFlush = std::chrono::steady_clock::now() - lastFlush;
        const auto untilFlush = kFlushInterval - std::chrono::duration_cast<std::chrono::milliseconds>(sinceFlush);
        const int wait = static_cast<int>(std::clamp<long long>(untilFlush.count() + 1, 1, kFlushInterval.count()));
        int n = stream.Recv(receiveBuffer.data(), kReceiveBufferSize, wait);
        if (n < 0) return;
        if (n > 0 && messages) {
            OnTextFrame(std::string(receiveBuffer.data(), static_cast<std::size_t>(n)));
        } else if (n > 0 && !FeedLines(lineBuffer, receiveBuffer.data(), static_cast<std::size_t>(n))) {
            return;
        }
        auto now = std::chrono::steady_clock::now();
        if (now - lastFlush > kFlushInterval) {
            lastFlush = now;
            if (!Flush(stream)) return;
        }
    }
}

void NetworkClient::RunLoop() {
    if (!Platform::NetStartup()) {
        SetStatus("WSAStartup failed");
        return;
    }
    while (running.load()) {
        std::string host;
        std::string path;
        int port = 0;
        std::unique_ptr<Stream> stream = MakeStream(endpoint, host, port, path, &wake);
        SetStatus("connecting to " + endpoint);
        if (!stream->Connect(host, port) || !stream->PostConnect()) {
            SetStatus("connect failed");
            stream->Close();
            RetryWait();
            continue;
        }

        connected.exchange(true);
        SetStatus("connected");
        std::string join = JoinLine();
        {
            std::lock_guard<std::mutex> lock(sendMutex);
            outbox.insert(0, join);
        }
        RunLink(*stream);

        connected.exchange(false);
        stream->Close();
        if (!running.load()) break;
        SetStatus("reconnecting in 3s");
        RetryWait();
    }
    Platform::NetCleanup();
    SetStatus("stopped");
}

void NetworkClient::OnTextFrame(const std::string& text) {
    // A frame ends its last line even without a '\n'.
    const std::size_t rest = EachLine(text, [this](const std::string& line) { HandleLine(line); });
    if (rest < text.size()) HandleLine(text.substr(rest));
}

void NetworkClient::HandleLine(const std::string& line) {
    if (line.empty()) return;

    auto findStringField = [](const std::string& text, const char* key, std::string& out) {
        std::string needle = std::string("\"") + key + "\":\"";
        std::size_t at = text.find(needle);
        if (at == std::string::npos) return;
        std::size_t begin = at + needle.size();
        if (begin >= text.size()) return;
        std::size_t quote = text.find('"', begin);
        if (quote == std::string::npos) return;
        out = text.substr(begin, quote - begin);
    };
    auto findNumberField = [](const std::string& text, const char* key, double& out) {
        std::string needle = std::string("\"") + key + "\":";
        std::size_t at = text.find(needle);
        if (at == std::string::npos) return;
        std::size_t begin = at + needle.size();
        if (begin >= text.size()) return;
        char c = text[begin];
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) return;
        double value = std::strtod(text.c_str() + begin, nullptr);
        // Infinities, NaN and values beyond float range would poison the world.
        if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
            return;
        out = value;
    };
    auto findColorField = [](const std::string& text, const char* key, glm::vec3& out) {
        // The bracket form decides when it is present; otherwise the three
        // integers may follow the colon directly, as the client's own join line
        // writes them.
        const std::string needle = std::string("\"") + key + "\":";
        std::size_t begin = std::string::npos;
        std::size_t at = text.find(needle + "[");
        if (at != std::string::npos) {
            begin = at + needle.size() + 1;
        } else {
            at = text.find(needle);
            if (at == std::string::npos) return;
            begin = at + needle.size();
        }
        const char* p = text.c_str() + begin;
        int rgb[3];
        for (int i = 0; i < 3; ++i) {
            if (i > 0) {
                if (*p != ',') return;
                ++p;
            }
            if (!ReadInt(p, rgb[i])) return;
        }
        out = glm::vec3(static_cast<float>(rgb[0]) / 255.0f, static_cast<float>(rgb[1]) / 255.0f,
                        static_cast<float>(rgb[2]) / 255.0f);
    };
    auto readRecord = [&](const std::string& text) {
        RemotePlayer r;
        double x = 0.0, y = 0.0, z = 0.0, yaw = 0.0;
        findStringField(text, "id", r.id);
        findStringField(text, "n", r.name);
        findColorField(text, "c", r.color);
        findNumberField(text, "x", x);
        findNumberField(text, "y", y);
        findNumberField(text, "z", z);
        findNumberField(text, "yaw", yaw);
        r.position = glm::vec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
        r.yaw = static_cast<float>(yaw);
        return r;
    };

    if (line.find("\"t\":\"p\"") != std::string::npos || line.find("\"t\":\"j\"") != std::string::npos) {
        RemotePlayer r = readRecord(line);
        if (r.id.empty() || r.id == id) return;
        r.lastSeen = NowSeconds();
        std::lock_guard<std::mutex> lock(remotesMutex);
        for (RemotePlayer& existing : remotes) {
            if (existing.id == r.id) {
                existing = r;
                return;
            }
        }
        if (remotes.size() >= kMaxRemotePlayers) return;
        remotes.push_back(r);
        return;
    }
    if (line.find("\"t\":\"l\"") != std::string::npos) {
        std::string leaving;
        findStringField(line, "id", leaving);
        if (leaving.empty()) return;
        std::lock_guard<std::mutex> lock(remotesMutex);
        std::erase_if(remotes, [&](const RemotePlayer& r) { return r.id == leaving; });
        return;
    }
    if (line.find("\"t\":\"s\"") != std::string::npos) {
        std::lock_guard<std::mutex> lock(remotesMutex);
        remotes.clear();
        long depth = 0;
        std::size_t start = std::string::npos;
        // Once the table is full no later object can enter it.
        for (std::size_t i = 0; i < line.size() && remotes.size() < kMaxRemotePlayers; ++i) {
            if (line[i] == '{') {
                if (depth == 0) start = i;
                ++depth;
            } else if (line[i] == '}') {
                --depth;
                if (depth == 0 && start != std::string::npos) {
                    RemotePlayer r = readRecord(line.substr(start, i - start + 1));
                    r.lastSeen = NowSeconds();
                    if (!r.id.empty() && r.id != id) remotes.push_back(r);
                    start = std::string::npos;
                }
            }
        }
    }
}

}  // namespace Game
