#pragma once

#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Game {

// One other player as the relay last described it; copied by value to the game.
struct RemotePlayer {
    std::string id;
    std::string name;
    glm::vec3 color{1.0f, 1.0f, 1.0f};
    glm::vec3 position{0.0f, 0.0f, 0.0f};
    float yaw = 0.0f;
    double lastSeen = 0.0;
};

// What the game's frame takes of the table since it last took: who came and
// went, and who moved (RemoteTable::TakeChanges). Storage is reused.
struct RemoteChanges {
    // Replaying `events` in order on the entries as of the last take gives
    // today's: a join appends one (its id the next of `joined`: an id not in
    // the table, so its first entry), a leave kills the entry at `at`, a
    // compaction squeezes the killed ones out, keeping the order.
    struct Event {
        enum class Kind : std::uint8_t { Join, Leave, Compact };
        Kind kind;
        std::uint32_t at;
    };
    // The state of a live entry after the events, at its place in today's entries.
    struct Moved {
        std::uint32_t at;
        float yaw;
        glm::vec3 position;
        glm::vec3 color;
    };

    // Set when the changes cannot be replayed: `all` then holds the live
    // entries and `first` marks the first entry of each id, and `events` and
    // `moved` are empty.
    bool whole = false;
    std::vector<RemotePlayer> all;
    std::vector<std::uint8_t> first;
    std::vector<Event> events;
    std::vector<std::string> joined;  // the first joinedCount are this take's
    std::size_t joinedCount = 0;
    std::vector<Moved> moved;
};

// One record as read from a relay line; the texts point into the line.
struct RemoteRecord {
    std::string_view id;
    std::string_view name;
    glm::vec3 color{1.0f, 1.0f, 1.0f};
    glm::vec3 position{0.0f, 0.0f, 0.0f};
    float yaw = 0.0f;
};

// The remote-player table: entries in the order they came, the same id possibly
// more than once (a snapshot may list it twice), at most kMaxEntries of them
// (the client's kMaxRemotePlayers). A record whose id is empty, or whose id or
// name is longer than kMaxTextBytes, never enters: like a record beyond the
// bound it is dropped, and it takes no room.
// An index by id finds the first entry with an id without walking the table;
// it holds positions only, so entries may move and grow freely. A leave only
// marks the id's entries dead; they are squeezed out when the entries are read,
// or once they outnumber the live ones, so a run of leaves costs one pass over
// the table instead of one each. Not locked: the client guards it.
class RemoteTable {
public:
    static constexpr std::size_t kMaxEntries = 10000;
    // Longest id or name taken: the bound on entries alone would let a relay
    // make every one of them a megabyte long.
    static constexpr std::size_t kMaxTextBytes = 256;

    // A smaller bound serves tests that reach it cheaply.
    explicit RemoteTable(std::size_t bound = kMaxEntries);

    // The live entries in order. Not const: it squeezes out dead entries first.
    const std::vector<RemotePlayer>& Entries();
    std::size_t Size() const { return entries.size() - dead; }

    // The first entry with this id, or null.
    RemotePlayer* Find(std::string_view id);

    // Overwrites the first entry with the record's id whole, or appends the
    // record while the table has room; a new id beyond the bound is dropped.
    void Update(const RemoteRecord& record, double lastSeen);

    // Removes every entry with this id; the others keep their order.
    void RemoveAll(std::string_view id);

    // A snapshot replaces the whole table: Begin empties it, each Append adds
    // one entry (false once the table is full, so the caller can stop; a record
    // that may not enter is skipped and the snapshot goes on), End completes it.
    // Entries that stay reuse their storage, so a steady stream of snapshots of
    // the same size allocates nothing.
    void BeginSnapshot();
    bool AppendFromSnapshot(const RemoteRecord& record, double lastSeen);
    void EndSnapshot();

    // Hands the game's frame what changed since its last take, and starts
    // afresh: the whole table at the first take, when asked, after a snapshot
    // that changed who is listed, or when more changed than is worth keeping.
    // Made for one taker.
    void TakeChanges(RemoteChanges& out, bool whole);

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    struct Slot {
        std::uint32_t first = kNone;  // position of the id's first entry; kNone for an empty slot
        std::uint32_t last = kNone;   // and of its last, where the next copy is chained
        std::uint32_t hash = 0;
    };

    static bool Admissible(const RemoteRecord& record);
    std::uint32_t Hash(std::string_view id) const;
    // The slot holding the id, or the empty slot where it would go.
    std::size_t Probe(std::string_view id, std::uint32_t hash) const;
    // Empties a slot, moving later members of its probe chain up.
    void EraseSlot(std::size_t slot);
    // Indexes the entry just written at `position`: a new id gets a slot, a
    // copy is chained behind the id's last entry.
    void IndexEntry(std::size_t position);
    // Closes the gaps of dead entries and moves the index's positions with them.
    void Compact();

    std::size_t maxEntries;
    // Live entries and dead ones (an empty id); `next` chains each entry to the
    // following entry with its id (kNone at the end), `dead` counts the dead.
    std::vector<RemotePlayer> entries;
    std::vector<std::uint32_t> next;
    std::size_t dead = 0;
    // Entries written so far by the snapshot being read.
    std::size_t snapshotCount = 0;
    std::vector<Slot> slots;  // open addressing, linear probing, power-of-two size
    std::size_t indexed = 0;  // slots in use: the distinct ids
    std::vector<std::uint32_t> moved;  // Compact's new position of every entry, kept for its storage
    std::uint64_t seed = 0;

    // Changes since the last take. While `lost` is set none are kept: the
    // next take hands the whole table.
    void Record(RemoteChanges::Event::Kind kind, std::size_t at);
    void MarkMoved(std::size_t position);
    void LoseTrack();
    bool lost = true;
    bool snapshotChanged = false;  // the snapshot being read lists other ids than the table did
    std::vector<RemoteChanges::Event> events;
    std::vector<std::string> joined;  // the first joinedCount are the joins' ids
    std::size_t joinedCount = 0;
    std::vector<std::uint8_t> dirty;  // per entry: in dirtyList
    std::vector<std::uint32_t> dirtyList;
};

}  // namespace Game
