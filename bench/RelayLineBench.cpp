// The relay line reader against the former reader (kept in tests/support as the
// reference) and against two JSON libraries reading the same fields from the
// same lines into the same kind of table: a 1,000-player snapshot line, and
// position lines for known players with 1 and 1,000 in the table.
#include "game/network/NetworkClient.h"
#include "tests/support/ReferenceRelayReader.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include <cstdio>
#include <istream>
#include <streambuf>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using Game::RemotePlayer;

// Set as the own id of the client, the reference reader and the JSON table, whose Update and
// Append skip it. No generated player may carry it, or the player counts checked after each run
// would come out short.
const std::string kOwnId = "00c0ffee00c0ffee";

// The multiplier is odd, so multiplying modulo 2^64 gives a different id for every i. HexId(0) is
// the multiplier itself, "9e3779b97f4a7c15". The %016llx pads with zeros, so each id has exactly
// 16 digits.
std::string HexId(int i) {
    char text[32];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(0x9E3779B97F4A7C15ull * (i + 1u)));
    return text;
}

// The fields of a player as a relay forwards them, numbers as clients write them.
std::string Fields(int i, int turn) {
    // Comes without braces, so that PositionLines can put a type in front. The values depend on i
    // and turn alone: i = 10, turn = 1 gives x -241.690, y 1.375, z 76.230 and yaw -3.040. About
    // 100 characters are used for the player counts run here; a longer record would be cut short
    // by snprintf.
    char text[160];
    std::snprintf(text, sizeof(text),
                  "\"id\":\"%s\",\"n\":\"Player\",\"c\":[51,127,255],\"x\":%.3f,\"y\":%.3f,\"z\":%.3f,\"yaw\":%.3f",
                  HexId(i).c_str(), i * 0.731 - 250.0 + turn, 1.0 + (i % 7) * 0.125, 80.0 - i * 0.377,
                  (i % 628) * 0.01 - 3.14);
    return text;
}

// The objects follow each other with no comma or enclosing array, so a line with players is not
// one JSON value. The JSON readers rely on that to tell it from a position line.
std::string SnapshotLine(int players) {
    std::string line = "{\"t\":\"s\"}";
    for (int i = 0; i < players; ++i) line += "{" + Fields(i, 0) + "}";
    return line;
}

// One position line for each known player, handled in turn.
std::vector<std::string> PositionLines(int players) {
    std::vector<std::string> lines;
    for (int i = 0; i < players; ++i) lines.push_back("{\"t\":\"p\"," + Fields(i, 1) + "}");
    return lines;
}

// What the JSON readers fill: the record of one object.
struct Record {
    // Views into the parsed document, not copies: a Record must be used up before its document is
    // destroyed or parsed into again.
    std::string_view type, id, name;
    // What a missing or mistyped field leaves behind: white, and zero for the numbers below.
    // Assign copies these defaults over a known player's old values too.
    int rgb[3] = {255, 255, 255};
    double x = 0, y = 0, z = 0, yaw = 0;
};

// Together with std::equal_to<>, the is_transparent mark lets find take a string_view, so looking
// up a known player builds no std::string.
struct ViewHash {
    using is_transparent = void;
    // The standard guarantees that a string_view and a std::string with the same characters hash
    // alike.
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// The table the JSON readers update: the same entries, an index by id.
struct JsonTable {
    std::vector<RemotePlayer> entries;
    // Position in entries by id, kept by Update only. Snapshots fill entries without it, so one
    // table takes either position lines or snapshots, not a mix.
    std::unordered_map<std::string, std::size_t, ViewHash, std::equal_to<>> index;
    // Entries filled so far by the current snapshot; Update neither reads nor changes it.
    std::size_t count = 0;

    // Writes everything but the id, which the callers set. Colour bytes become fractions, so 51 is
    // stored as 0.2.
    static void Assign(RemotePlayer& entry, const Record& r) {
        entry.name.assign(r.name);
        entry.color = glm::vec3(r.rgb[0] / 255.0f, r.rgb[1] / 255.0f, r.rgb[2] / 255.0f);
        entry.position = glm::vec3(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.z));
        entry.yaw = static_cast<float>(r.yaw);
        entry.lastSeen = 1.0;
    }
    void Update(const Record& r) {
        if (r.id.empty() || r.id == kOwnId) return;
        auto found = index.find(r.id);
        if (found != index.end()) {
            Assign(entries[found->second], r);
            return;
        }
        // The index entry comes first because entries.size() is the new player's position only
        // until emplace_back runs.
        index.emplace(std::string(r.id), entries.size());
        entries.emplace_back().id.assign(r.id);
        Assign(entries.back(), r);
    }
    // A snapshot reuses the entries' storage, as the client's table does.
    void BeginSnapshot() { count = 0; }
    void Append(const Record& r) {
        if (r.id.empty() || r.id == kOwnId) return;
        // Grows only when this snapshot has more players than there are slots; otherwise the old
        // slot and its strings' storage are overwritten.
        if (count == entries.size()) entries.emplace_back();
        entries[count].id.assign(r.id);
        Assign(entries[count++], r);
    }
    // Drops players left over from a longer snapshot: after 1,000 entries, one that appended 900
    // leaves 900.
    void EndSnapshot() { entries.resize(count); }
};

// --- nlohmann::json: a DOM per object; a snapshot's objects read one after another from a stream ---

void ReadNlohmann(const nlohmann::json& j, Record& r) {
    // A value that is no object leaves the defaults, and the empty id then makes the table skip
    // it.
    if (!j.is_object()) return;
    auto text = [&](const char* key, std::string_view& out) {
        auto it = j.find(key);
        if (it != j.end() && it->is_string()) out = it->get_ref<const std::string&>();
    };
    auto number = [&](const char* key, double& out) {
        auto it = j.find(key);
        if (it != j.end() && it->is_number()) out = it->get<double>();
    };
    text("t", r.type);
    text("id", r.id);
    text("n", r.name);
    auto c = j.find("c");
    // All three parts must be integers before any is taken, so a bad colour stays white as a
    // whole.
    if (c != j.end() && c->is_array() && c->size() >= 3 && (*c)[0].is_number_integer() &&
        (*c)[1].is_number_integer() && (*c)[2].is_number_integer()) {
        for (int i = 0; i < 3; ++i) r.rgb[i] = (*c)[static_cast<std::size_t>(i)].get<int>();
    }
    number("x", r.x);
    number("y", r.y);
    number("z", r.z);
    number("yaw", r.yaw);
}

// A read-only stream over the string's own bytes, without a copy. The const_cast is there because
// setg wants char*; reading does not write through it. The string must outlive the buffer.
struct MemoryBuffer : std::streambuf {
    explicit MemoryBuffer(const std::string& text) {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

void NlohmannLine(const std::string& line, JsonTable& table) {
    // With exceptions off, bad input gives a discarded value. A snapshot line ends up there too,
    // since a second object follows the first.
    nlohmann::json first = nlohmann::json::parse(line, nullptr, false);
    if (!first.is_discarded()) {
        Record r;
        ReadNlohmann(first, r);
        if (r.type == "p" || r.type == "j") table.Update(r);
        return;
    }
    // Not one value: a snapshot line, one object after another.
    MemoryBuffer buffer(line);
    std::istream in(&buffer);
    table.BeginSnapshot();
    nlohmann::json j;
    while (in >> std::ws && in.peek() != std::char_traits<char>::eof()) {
        try {
            in >> j;
        } catch (const nlohmann::json::exception&) {
            // A broken object ends the reading, but the players before it are kept, as EndSnapshot
            // still runs.
            break;
        }
        // Fresh for each object, so a field missing here cannot keep the previous player's value.
        // The leading header has no id, and Append skips it.
        Record r;
        ReadNlohmann(j, r);
        table.Append(r);
    }
    table.EndSnapshot();
}

// --- RapidJSON: a DOM per object in user buffers (no heap), stopping after each value ---

using RapidDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>,
                                                 rapidjson::MemoryPoolAllocator<>>;

void ReadRapid(const rapidjson::Value& v, Record& r) {
    if (!v.IsObject()) return;
    auto text = [&](const char* key, std::string_view& out) {
        auto it = v.FindMember(key);
        if (it != v.MemberEnd() && it->value.IsString())
            out = std::string_view(it->value.GetString(), it->value.GetStringLength());
    };
    auto number = [&](const char* key, double& out) {
        auto it = v.FindMember(key);
        if (it != v.MemberEnd() && it->value.IsNumber()) out = it->value.GetDouble();
    };
    text("t", r.type);
    text("id", r.id);
    text("n", r.name);
    auto c = v.FindMember("c");
    if (c != v.MemberEnd() && c->value.IsArray() && c->value.Size() >= 3 && c->value[0].IsInt() &&
        c->value[1].IsInt() && c->value[2].IsInt()) {
        for (rapidjson::SizeType i = 0; i < 3; ++i) r.rgb[i] = c->value[i].GetInt();
    }
    number("x", r.x);
    number("y", r.y);
    number("z", r.z);
    number("yaw", r.yaw);
}

void RapidLine(const std::string& line, JsonTable& table) {
    // Both buffers are shared by all calls, so this function must not run on two threads at once.
    static char valueBuffer[1 << 16];
    static char parseBuffer[1 << 12];
    rapidjson::StringStream in(line.c_str());
    bool snapshot = false;
    for (bool first = true;; first = false) {
        // Starts again at the front of the buffer for each object, overwriting the last one's
        // strings; its Record has been copied into the table by then.
        rapidjson::MemoryPoolAllocator<> values(valueBuffer, sizeof(valueBuffer));
        rapidjson::MemoryPoolAllocator<> parse(parseBuffer, sizeof(parseBuffer));
        RapidDocument doc(&values, sizeof(parseBuffer), &parse);
        // Stops right behind one value and leaves the stream there, which is where the next round
        // goes on.
        doc.ParseStream<rapidjson::kParseStopWhenDoneFlag>(in);
        if (doc.HasParseError()) break;
        Record r;
        ReadRapid(doc, r);
        if (first) {
            rapidjson::SkipWhitespace(in);
            // Only a line holding nothing after its first object counts as a position or join
            // line.
            if (in.Peek() == '\0' && (r.type == "p" || r.type == "j")) {
                table.Update(r);
                return;
            }
            snapshot = r.type == "s";
            if (!snapshot) return;
            table.BeginSnapshot();
        }
        table.Append(r);
        rapidjson::SkipWhitespace(in);
        if (in.Peek() == '\0') break;
    }
    // A line whose first value fails to parse never began a snapshot, so the table stays as it
    // was.
    if (snapshot) table.EndSnapshot();
}

// --- the four readers on the same lines ---

void RunPositionLines(benchmark::State& state, int reader) {
    const int players = static_cast<int>(state.range(0));
    const std::vector<std::string> lines = PositionLines(players);
    Game::NetworkClient client;
    client.id = kOwnId;
    TestSupport::ReferenceRelayReader reference(kOwnId);
    JsonTable table;
    // Enters every player beforehand, so the timed loop measures updates of known players, not
    // insertions. Both JSON readers share one table, which is filled here once.
    for (const std::string& line : lines) {
        client.HandleLine(line);
        reference.HandleLine(line);
        NlohmannLine(line, table);
    }
    std::size_t bytes = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const std::string& line = lines[next];
        // Wraps to the first line after the last: with 1,000 lines, 999 is followed by 0, and with
        // one line it stays 0.
        next = next + 1 == lines.size() ? 0 : next + 1;
        bytes += line.size();
        switch (reader) {
            case 0: client.HandleLine(line); break;
            case 1: reference.HandleLine(line); break;
            case 2: NlohmannLine(line, table); break;
            default: RapidLine(line, table); break;
        }
    }
    // All three tables were filled above, so all are checked whichever reader was timed.
    if (client.RemoteCount() != static_cast<std::size_t>(players) ||
        reference.table.size() != static_cast<std::size_t>(players) ||
        table.entries.size() != static_cast<std::size_t>(players))
        state.SkipWithError("a reader lost players");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<long long>(bytes));
}

// Nothing is filled beforehand: the first iteration grows the table and later ones replace a full
// one.
void RunSnapshotLine(benchmark::State& state, int reader) {
    const int players = static_cast<int>(state.range(0));
    const std::string line = SnapshotLine(players);
    Game::NetworkClient client;
    client.id = kOwnId;
    TestSupport::ReferenceRelayReader reference(kOwnId);
    JsonTable table;
    for (auto _ : state) {
        switch (reader) {
            case 0: client.HandleLine(line); break;
            case 1: reference.HandleLine(line); break;
            case 2: NlohmannLine(line, table); break;
            default: RapidLine(line, table); break;
        }
    }
    const std::size_t want = static_cast<std::size_t>(players);
    // Only the timed reader has seen the line here, so the other tables are still empty and are
    // not compared.
    const std::size_t got = reader == 0 ? client.RemoteCount()
                            : reader == 1 ? reference.table.size()
                                          : table.entries.size();
    if (got != want) state.SkipWithError("a reader lost players");
    // An item is a whole line, so a snapshot of 1,000 players counts as one.
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(line.size()));
}

void BM_PositionLine_HandleLine(benchmark::State& state) { RunPositionLines(state, 0); }
void BM_PositionLine_FormerReader(benchmark::State& state) { RunPositionLines(state, 1); }
void BM_PositionLine_Nlohmann(benchmark::State& state) { RunPositionLines(state, 2); }
void BM_PositionLine_RapidJson(benchmark::State& state) { RunPositionLines(state, 3); }
BENCHMARK(BM_PositionLine_HandleLine)->Arg(1)->Arg(1000);
BENCHMARK(BM_PositionLine_FormerReader)->Arg(1)->Arg(1000);
BENCHMARK(BM_PositionLine_Nlohmann)->Arg(1)->Arg(1000);
BENCHMARK(BM_PositionLine_RapidJson)->Arg(1)->Arg(1000);

void BM_SnapshotLine_HandleLine(benchmark::State& state) { RunSnapshotLine(state, 0); }
void BM_SnapshotLine_FormerReader(benchmark::State& state) { RunSnapshotLine(state, 1); }
void BM_SnapshotLine_Nlohmann(benchmark::State& state) { RunSnapshotLine(state, 2); }
void BM_SnapshotLine_RapidJson(benchmark::State& state) { RunSnapshotLine(state, 3); }
BENCHMARK(BM_SnapshotLine_HandleLine)->Arg(1000);
BENCHMARK(BM_SnapshotLine_FormerReader)->Arg(1000);
BENCHMARK(BM_SnapshotLine_Nlohmann)->Arg(1000);
BENCHMARK(BM_SnapshotLine_RapidJson)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
