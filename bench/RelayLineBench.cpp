// The relay line reader against the former reader (kept in tests/support as the
// reference) and against JSON libraries reading the same fields from the same
// lines into the same kind of table: a 1,000-player snapshot line, the
// 10,000-player snapshot line with 64-character names of the tests, and
// position lines for known players with 1 and 1,000 in the table. simdjson
// takes part where it is installed.
#include "game/network/NetworkClient.h"
#include "tests/support/ReferenceRelayReader.h"
#include "tests/support/RelayLines.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#if defined(TOLVANE_HAVE_SIMDJSON)
#include <simdjson.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <streambuf>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using Game::RemotePlayer;

// Set as the own id of the client, the reference reader and the JSON table, whose Update and
// Append skip it. No generated player may carry it, or the player counts checked after each run
// would come out short.
const std::string kOwnId = "00c0ffee00c0ffee";

// simdjson reads up to this many bytes past a text's end; every line has them
// allocated (the other readers do not look at them).
constexpr std::size_t kPadding = 64;

std::string Padded(std::string line) {
    line.reserve(line.size() + kPadding);
    return line;
}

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

std::string SnapshotLine(int players) {
    std::string line = "{\"t\":\"s\"}";
    for (int i = 0; i < players; ++i) line += "{" + Fields(i, 0) + "}";
    return Padded(line);
}

// One position line for each known player, handled in turn.
std::vector<std::string> PositionLines(int players) {
    std::vector<std::string> lines;
    for (int i = 0; i < players; ++i) lines.push_back(Padded("{\"t\":\"p\"," + Fields(i, 1) + "}"));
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
    static char valueBuffer[1 << 16];
    static char parseBuffer[1 << 12];
    rapidjson::StringStream in(line.c_str());
    bool snapshot = false;
    for (bool first = true;; first = false) {
        rapidjson::MemoryPoolAllocator<> values(valueBuffer, sizeof(valueBuffer));
        rapidjson::MemoryPoolAllocator<> parse(parseBuffer, sizeof(parseBuffer));
        RapidDocument doc(&values, sizeof(parseBuffer), &parse);
        doc.ParseStream<rapidjson::kParseStopWhenDoneFlag>(in);
        if (doc.HasParseError()) break;
        Record r;
        ReadRapid(doc, r);
        if (first) {
            rapidjson::SkipWhitespace(in);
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
    if (snapshot) table.EndSnapshot();
}

// --- simdjson: the line as a stream of documents (a snapshot's objects follow
// one another), through its DOM, a tree per object as the others build, and
// through On Demand, its fastest way, each field read once as it comes ---

#if defined(TOLVANE_HAVE_SIMDJSON)

namespace ondemand = simdjson::ondemand;

struct SimdReader {
    simdjson::dom::parser dom;
    ondemand::parser onDemand;
    // Room, across calls, for the texts of a line's first record (see SimdOnDemandLine).
    std::string id, name;
};

// One batch for the whole line: a stream reads a larger input in parts, with a
// thread of its own for the part ahead (slower here, and the others have none).
std::size_t BatchFor(const std::string& line) { return std::max(line.size(), simdjson::dom::DEFAULT_BATCH_SIZE); }

// Sets `out` when the value is of its type.
template <typename T>
void Take(simdjson::simdjson_result<T>&& result, T& out) {
    T value;
    if (!std::move(result).get(value)) out = value;
}

void ReadSimdDom(simdjson::dom::element element, Record& r) {
    simdjson::dom::object o;
    if (element.get_object().get(o)) return;
    Take(o["t"].get_string(), r.type);
    Take(o["id"].get_string(), r.id);
    Take(o["n"].get_string(), r.name);
    simdjson::dom::array c;
    std::int64_t rgb[3];
    if (!o["c"].get_array().get(c) && c.size() >= 3 && !c.at(0).get_int64().get(rgb[0]) &&
        !c.at(1).get_int64().get(rgb[1]) && !c.at(2).get_int64().get(rgb[2])) {
        for (int i = 0; i < 3; ++i) r.rgb[i] = static_cast<int>(rgb[i]);
    }
    Take(o["x"].get_double(), r.x);
    Take(o["y"].get_double(), r.y);
    Take(o["z"].get_double(), r.z);
    Take(o["yaw"].get_double(), r.yaw);
}

// What both simdjson readers do with a line's documents: the first decides
// whether the line updates a player or is a snapshot, whose further documents
// are its players. `read(document, record)` reads one document; `keep(record)`
// holds on to the first record's texts before the next document is read.
template <typename Documents, typename Read, typename Keep>
void TakeDocuments(Documents& docs, JsonTable& table, Read read, Keep keep) {
    auto doc = docs.begin();
    if (!(doc != docs.end())) return;
    Record r;
    if (!read(*doc, r)) return;
    const bool update = r.type == "p" || r.type == "j";
    const bool snapshot = r.type == "s";
    keep(r);
    ++doc;
    if (!(doc != docs.end())) {
        if (update) table.Update(r);
        return;
    }
    if (!snapshot) return;
    table.BeginSnapshot();
    table.Append(r);
    for (; doc != docs.end(); ++doc) {
        Record next;
        if (!read(*doc, next)) break;
        table.Append(next);
    }
    table.EndSnapshot();
}

void SimdDomLine(SimdReader& reader, const std::string& line, JsonTable& table) {
    simdjson::dom::document_stream docs;
    if (reader.dom.parse_many(line.data(), line.size(), BatchFor(line)).get(docs)) return;
    TakeDocuments(
        docs, table,
        [](auto doc, Record& r) {
            simdjson::dom::element object;
            if (std::move(doc).get(object)) return false;
            ReadSimdDom(object, r);
            return true;
        },
        // The next document takes the place of this one, its type text too:
        // the type is looked at before.
        [](Record&) {});
}

bool ReadSimdOnDemand(ondemand::document_reference doc, Record& r) {
    ondemand::object object;
    if (doc.get_object().get(object)) return false;
    for (auto field : object) {
        ondemand::raw_json_string key;
        ondemand::value value;
        if (field.key().get(key) || field.value().get(value)) return false;
        if (key == "t") {
            Take(value.get_string(), r.type);
        } else if (key == "id") {
            Take(value.get_string(), r.id);
        } else if (key == "n") {
            Take(value.get_string(), r.name);
        } else if (key == "c") {
            ondemand::array c;
            if (value.get_array().get(c)) continue;
            std::int64_t rgb[3];
            int read = 0;
            for (auto element : c) {
                if (read == 3 || element.get_int64().get(rgb[read])) break;
                ++read;
            }
            if (read == 3)
                for (int i = 0; i < 3; ++i) r.rgb[i] = static_cast<int>(rgb[i]);
        } else if (key == "x") {
            Take(value.get_double(), r.x);
        } else if (key == "y") {
            Take(value.get_double(), r.y);
        } else if (key == "z") {
            Take(value.get_double(), r.z);
        } else if (key == "yaw") {
            Take(value.get_double(), r.yaw);
        }
    }
    return true;
}

void SimdOnDemandLine(SimdReader& reader, const std::string& line, JsonTable& table) {
    ondemand::document_stream docs;
    if (reader.onDemand.iterate_many(line.data(), line.size(), BatchFor(line)).get(docs)) return;
    TakeDocuments(
        docs, table,
        [](auto doc, Record& r) {
            ondemand::document_reference object;
            return !std::move(doc).get(object) && ReadSimdOnDemand(object, r);
        },
        // Moving to the next document gives up this one's texts: the first
        // record's are kept until it is known whether another follows.
        [&reader](Record& r) {
            reader.id.assign(r.id);
            reader.name.assign(r.name);
            r.type = {};
            r.id = reader.id;
            r.name = reader.name;
        });
}

#endif

// --- the readers on the same lines ---

enum Reader { kHandleLine, kFormerReader, kNlohmann, kRapidJson, kSimdjsonDom, kSimdjsonOnDemand };

// Every reader with its own table, fed the same lines.
struct Readers {
    Game::NetworkClient client;
    TestSupport::ReferenceRelayReader reference{kOwnId};
    JsonTable table;
#if defined(TOLVANE_HAVE_SIMDJSON)
    SimdReader simd;
#endif

    Readers() { client.id = kOwnId; }

    void Read(Reader reader, const std::string& line) {
        switch (reader) {
            case kHandleLine: client.HandleLine(line); break;
            case kFormerReader: reference.HandleLine(line); break;
            case kNlohmann: NlohmannLine(line, table); break;
            case kRapidJson: RapidLine(line, table); break;
#if defined(TOLVANE_HAVE_SIMDJSON)
            case kSimdjsonDom: SimdDomLine(simd, line, table); break;
            case kSimdjsonOnDemand: SimdOnDemandLine(simd, line, table); break;
#endif
            default: break;
        }
    }

    // How many players the reader's table holds.
    std::size_t Count(Reader reader) {
        if (reader == kHandleLine) return client.RemoteCount();
        if (reader == kFormerReader) return reference.table.size();
        return table.entries.size();
    }
};

void RunPositionLines(benchmark::State& state, Reader reader) {
    const int players = static_cast<int>(state.range(0));
    const std::vector<std::string> lines = PositionLines(players);
    Readers readers;
    // Every player known to every table first (the JSON readers share one).
    for (const std::string& line : lines)
        for (Reader known : {kHandleLine, kFormerReader, kNlohmann}) readers.Read(known, line);
    std::size_t bytes = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const std::string& line = lines[next];
        next = next + 1 == lines.size() ? 0 : next + 1;
        bytes += line.size();
        readers.Read(reader, line);
    }
    const std::size_t want = static_cast<std::size_t>(players);
    if (readers.Count(kHandleLine) != want || readers.Count(kFormerReader) != want || readers.Count(kNlohmann) != want)
        state.SkipWithError("a reader lost players");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<long long>(bytes));
}

// The benchmark's own players with short names, or the tests' with 64-character ones.
enum Names { kShortNames, kLongNames };

void RunSnapshotLine(benchmark::State& state, Reader reader, Names names) {
    const int players = static_cast<int>(state.range(0));
    const std::string line = names == kShortNames ? SnapshotLine(players) : Padded(TestSupport::SnapshotLine(players));
    Readers readers;
    for (auto _ : state) readers.Read(reader, line);
    if (readers.Count(reader) != static_cast<std::size_t>(players)) state.SkipWithError("a reader lost players");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(line.size()));
}

void BM_PositionLine_HandleLine(benchmark::State& state) { RunPositionLines(state, kHandleLine); }
void BM_PositionLine_FormerReader(benchmark::State& state) { RunPositionLines(state, kFormerReader); }
void BM_PositionLine_Nlohmann(benchmark::State& state) { RunPositionLines(state, kNlohmann); }
void BM_PositionLine_RapidJson(benchmark::State& state) { RunPositionLines(state, kRapidJson); }
BENCHMARK(BM_PositionLine_HandleLine)->Arg(1)->Arg(1000);
BENCHMARK(BM_PositionLine_FormerReader)->Arg(1)->Arg(1000);
BENCHMARK(BM_PositionLine_Nlohmann)->Arg(1)->Arg(1000);
BENCHMARK(BM_PositionLine_RapidJson)->Arg(1)->Arg(1000);

void BM_SnapshotLine_HandleLine(benchmark::State& state) { RunSnapshotLine(state, kHandleLine, kShortNames); }
void BM_SnapshotLine_FormerReader(benchmark::State& state) { RunSnapshotLine(state, kFormerReader, kShortNames); }
void BM_SnapshotLine_Nlohmann(benchmark::State& state) { RunSnapshotLine(state, kNlohmann, kShortNames); }
void BM_SnapshotLine_RapidJson(benchmark::State& state) { RunSnapshotLine(state, kRapidJson, kShortNames); }
BENCHMARK(BM_SnapshotLine_HandleLine)->Arg(1000);
BENCHMARK(BM_SnapshotLine_FormerReader)->Arg(1000);
BENCHMARK(BM_SnapshotLine_Nlohmann)->Arg(1000);
BENCHMARK(BM_SnapshotLine_RapidJson)->Arg(1000);

void BM_LongNameSnapshotLine_HandleLine(benchmark::State& state) { RunSnapshotLine(state, kHandleLine, kLongNames); }
void BM_LongNameSnapshotLine_FormerReader(benchmark::State& state) {
    RunSnapshotLine(state, kFormerReader, kLongNames);
}
void BM_LongNameSnapshotLine_Nlohmann(benchmark::State& state) { RunSnapshotLine(state, kNlohmann, kLongNames); }
void BM_LongNameSnapshotLine_RapidJson(benchmark::State& state) { RunSnapshotLine(state, kRapidJson, kLongNames); }
BENCHMARK(BM_LongNameSnapshotLine_HandleLine)->Arg(10000);
BENCHMARK(BM_LongNameSnapshotLine_FormerReader)->Arg(10000);
BENCHMARK(BM_LongNameSnapshotLine_Nlohmann)->Arg(10000);
BENCHMARK(BM_LongNameSnapshotLine_RapidJson)->Arg(10000);

#if defined(TOLVANE_HAVE_SIMDJSON)
void BM_PositionLine_SimdjsonDom(benchmark::State& state) { RunPositionLines(state, kSimdjsonDom); }
void BM_PositionLine_SimdjsonOnDemand(benchmark::State& state) { RunPositionLines(state, kSimdjsonOnDemand); }
BENCHMARK(BM_PositionLine_SimdjsonDom)->Arg(1)->Arg(1000);
BENCHMARK(BM_PositionLine_SimdjsonOnDemand)->Arg(1)->Arg(1000);
void BM_SnapshotLine_SimdjsonDom(benchmark::State& state) { RunSnapshotLine(state, kSimdjsonDom, kShortNames); }
void BM_SnapshotLine_SimdjsonOnDemand(benchmark::State& state) {
    RunSnapshotLine(state, kSimdjsonOnDemand, kShortNames);
}
BENCHMARK(BM_SnapshotLine_SimdjsonDom)->Arg(1000);
BENCHMARK(BM_SnapshotLine_SimdjsonOnDemand)->Arg(1000);
void BM_LongNameSnapshotLine_SimdjsonDom(benchmark::State& state) {
    RunSnapshotLine(state, kSimdjsonDom, kLongNames);
}
void BM_LongNameSnapshotLine_SimdjsonOnDemand(benchmark::State& state) {
    RunSnapshotLine(state, kSimdjsonOnDemand, kLongNames);
}
BENCHMARK(BM_LongNameSnapshotLine_SimdjsonDom)->Arg(10000);
BENCHMARK(BM_LongNameSnapshotLine_SimdjsonOnDemand)->Arg(10000);
#endif

}  // namespace
