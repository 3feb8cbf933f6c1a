#include "game/network/NetworkClient.h"

#include "game/network/AppendWithin.h"
#include "game/network/MakeStream.h"
#include "game/network/RelayLineReader.h"
#include "platform/Clock.h"
#include "platform/Socket.h"

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>

namespace Game {

namespace {

constexpr int kReceiveBufferSize = 16384;
constexpr auto kFlushInterval = std::chrono::milliseconds(50);

double NowSeconds() { return static_cast<double>(Platform::TickCount64()) / 1000.0; }

// One write for the whole line, so that no other output lands inside it.
void Say(const std::string& line) { std::cerr << line << std::flush; }

// The relay as the console names it: without its path, which may carry a key.
std::string RelayName(const Stream& stream, const std::string& host, int port) {
    if (stream.IsWebSocket()) return "wss://" + host + ":" + std::to_string(port == 0 ? 443 : port);
    return host + ":" + std::to_string(port);
}

std::string ReasonOf(const Stream& stream) {
    std::string reason = stream.FailureReason();
    return reason.empty() ? "no reason given" : reason;
}

// Reports a line or message dropped for its size, the first of its link only.
void ReportDropped(const char* what, std::uint64_t size, std::size_t bound, bool& told) {
    if (told) return;
    told = true;
    Say(std::string("Relay ") + what + " of " + std::to_string(size) + " bytes dropped: longer than " +
        std::to_string(bound) + "\n");
}

}  // namespace

std::string RandId() {
    static std::mt19937_64 rng([] {
        std::random_device device("default");
        return static_cast<std::uint64_t>(device()) ^ Platform::TickCount64();
    }());
    // Clients may be started on several threads at once; all draw from the one generator.
    static std::mutex rngMutex;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    {
        std::lock_guard<std::mutex> lock(rngMutex);
        a = rng();
        b = rng();
    }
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

void NetworkClient::GetStatusMessage(std::string& out) const {
    std::lock_guard<std::mutex> lock(statusMutex);
    out = status;
}

std::vector<RemotePlayer> NetworkClient::SnapshotRemotes() {
    std::lock_guard<std::mutex> lock(remotesMutex);
    return remotes.Entries();
}

void NetworkClient::SnapshotRemotes(std::vector<RemotePlayer>& out) {
    std::lock_guard<std::mutex> lock(remotesMutex);
    out = remotes.Entries();
}

void NetworkClient::TakeRemoteChanges(RemoteChanges& out, bool whole) {
    std::lock_guard<std::mutex> lock(remotesMutex);
    remotes.TakeChanges(out, whole);
}

std::size_t NetworkClient::RemoteCount() {
    std::lock_guard<std::mutex> lock(remotesMutex);
    return remotes.Size();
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

void NetworkClient::RetryWait() {
    for (int waited = 0; waited < retryWaitMs; waited += 100) {
        if (!running.load()) return;
        wake.Wait(std::min(100, retryWaitMs - waited));
    }
}

void NetworkClient::ReportFailure(const Stream& stream, const std::string& host, int port, std::string& lastFailure) {
    // An attempt cut short by Stop is no failure to speak of.
    if (!running.load()) return;
    const std::string reason = ReasonOf(stream);
    if (reason == lastFailure) return;
    lastFailure = reason;
    Say("Relay connection to " + RelayName(stream, host, port) + " failed: " + reason + "\n");
}

void NetworkClient::ReportEnd(const Stream& stream, const std::string& host, int port) {
    // Nor is a link that Stop ended.
    if (!running.load()) return;
    Say("Relay connection to " + RelayName(stream, host, port) + " ended: " + ReasonOf(stream) + "\n");
}

void NetworkClient::TakeOutbox(std::string& batch) {
    batch.clear();
    std::lock_guard<std::mutex> lock(sendMutex);
    batch.swap(outbox);
}

bool NetworkClient::Flush(Stream& stream, std::string& batch) {
    TakeOutbox(batch);
    if (batch.empty()) return true;
    // One send for the whole batch: no line waits for the one before it.
    if (stream.SendBatch(batch) < 0) {
        stream.Close();
        return false;
    }
    return true;
}

void NetworkClient::FeedLines(LineBuffer& pending, const char* data, std::size_t length) {
    const char* const end = data + length;
    const char* start = data;
    for (;;) {
        const char* nl = static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(end - start)));
        const std::size_t piece = static_cast<std::size_t>((nl ? nl : end) - start);
        if (pending.skipping) {
            // The rest of a line that is too long: dropped, and counted.
            pending.skipped += piece;
        } else if (nl && pending.text.empty()) {
            // A whole line in data is read in place, followed by its '\n'.
            if (piece <= maxLineBytes) {
                ReadLine(std::string_view(start, piece));
            } else {
                pending.skipping = true;
                pending.skipped = piece;
            }
        } else if (!AppendWithin(pending.text, start, piece, maxLineBytes)) {
            // Checked before appending: the line is dropped, never cut.
            pending.skipped = pending.text.size() + piece;
            pending.text.clear();
            pending.skipping = true;
        } else if (nl) {
            ReadLine(pending.text);
            pending.text.clear();
        }
        if (!nl) return;
        if (pending.skipping) {
            // Its size is known now that its line feed has come.
            ReportDropped("line", pending.skipped, maxLineBytes, pending.toldDropped);
            pending.skipping = false;
        }
        start = nl + 1;
    }
}

void NetworkClient::RunLink(Stream& stream) {
    const bool messages = stream.IsWebSocket();
    // A message transport hands over one whole message per receive, up to the
    // bound; one byte more for the zero that ends it. Kept for the link, and
    // not written until data comes.
    const std::size_t room = messages ? kMaxMessageBytes : static_cast<std::size_t>(kReceiveBufferSize);
    const auto receiveBuffer = std::make_unique_for_overwrite<char[]>(room + 1);
    LineBuffer lineBuffer;
    // A message dropped for its size has been reported on this link.
    bool toldDropped = false;
    std::string batch;
    auto lastFlush = std::chrono::steady_clock::now();
    // Announce at once: a relay that waits for our join before it speaks would
    // otherwise not hear it until the first flush interval had passed.
    if (!Flush(stream, batch)) return;
    while (running.load() && connected.load()) {
        // The wait ends at the next flush time, so batches leave every ~50 ms
        // whether or not the relay speaks.
        const auto sinceFlush = std::chrono::steady_clock::now() - lastFlush;
        const auto untilFlush = kFlushInterval - std::chrono::duration_cast<std::chrono::milliseconds>(sinceFlush);
        const int wait = static_cast<int>(std::clamp<long long>(untilFlush.count() + 1, 1, kFlushInterval.count()));
        int n = stream.Recv(receiveBuffer.get(), static_cast<int>(room), wait);
        if (const std::uint64_t dropped = stream.TakeDroppedMessage())
            ReportDropped("message", dropped, kMaxMessageBytes, toldDropped);
        if (n < 0) return;
        if (n > 0 && messages) {
            receiveBuffer[static_cast<std::size_t>(n)] = '\0';
            ReadFrameLines(std::string_view(receiveBuffer.get(), static_cast<std::size_t>(n)));
        } else if (n > 0) {
            FeedLines(lineBuffer, receiveBuffer.get(), static_cast<std::size_t>(n));
        }
        auto now = std::chrono::steady_clock::now();
        if (now - lastFlush > kFlushInterval) {
            lastFlush = now;
            if (!Flush(stream, batch)) return;
        }
    }
}

void NetworkClient::RunLoop() {
    if (!Platform::NetStartup()) {
        SetStatus("WSAStartup failed");
        return;
    }
    // The cause of the last failed attempt since the last link: a failure is
    // printed only when its cause differs.
    std::string lastFailure;
    while (running.load()) {
        std::string host;
        std::string path;
        int port = 0;
        std::unique_ptr<Stream> stream = Game::MakeStream(endpoint, host, port, path, &wake);
        SetStatus("connecting to " + endpoint);
        if (!stream->Connect(host, port) || !stream->PostConnect()) {
            ReportFailure(*stream, host, port, lastFailure);
            SetStatus("connect failed");
            stream->Close();
            RetryWait();
            continue;
        }

        lastFailure.clear();
        connected.exchange(true);
        SetStatus("connected");
        std::string join = JoinLine();
        {
            std::lock_guard<std::mutex> lock(sendMutex);
            outbox.insert(0, join);
        }
        RunLink(*stream);
        // Why the link ended comes first; the next attempt's failure is said
        // after it as ever (lastFailure was cleared when the link came up).
        ReportEnd(*stream, host, port);

        connected.exchange(false);
        stream->Close();
        if (!running.load()) break;
        SetStatus("reconnecting in 3s");
        RetryWait();
    }
    Platform::NetCleanup();
    SetStatus("stopped");
}

void NetworkClient::OnTextFrame(const std::string& text) { ReadFrameLines(text); }

void NetworkClient::ReadFrameLines(std::string_view text) {
    // Each line is read in place: it is followed by its '\n' or by the text's
    // terminating zero, as the reader needs. A frame ends its last line even
    // without a '\n'; empty lines are skipped.
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        if (nl > pos) ReadLine(std::string_view(text.data() + pos, nl - pos));
        pos = nl + 1;
    }
}

void NetworkClient::HandleLine(const std::string& line) { ReadLine(line); }

void NetworkClient::ReadLine(std::string_view line) {
    using Reader = RelayLineReader;
    if (line.empty()) return;
    switch (Reader::Classify(line)) {
        case Reader::Kind::Update: {
            const RemoteRecord record = Reader::ReadRecord(line);
            if (record.id.empty() || record.id == id) return;
            const double now = NowSeconds();
            std::lock_guard<std::mutex> lock(remotesMutex);
            remotes.Update(record, now);
            return;
        }
        case Reader::Kind::Leave: {
            const std::string_view leaving = Reader::ReadId(line);
            if (leaving.empty()) return;
            std::lock_guard<std::mutex> lock(remotesMutex);
            remotes.RemoveAll(leaving);
            return;
        }
        case Reader::Kind::Snapshot: {
            // One time for the whole line: it is handled at once.
            const double now = NowSeconds();
            std::lock_guard<std::mutex> lock(remotesMutex);
            remotes.BeginSnapshot();
            Reader::EachObject(line, [&](const RemoteRecord& record) {
                if (record.id.empty() || record.id == id) return true;
                return remotes.AppendFromSnapshot(record, now);
            });
            remotes.EndSnapshot();
            return;
        }
        case Reader::Kind::Ignored: return;
    }
}

}  // namespace Game
