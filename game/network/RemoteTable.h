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
// (the client's kMaxRemotePlayers).
// An index by id finds the first entry with an id without walking the table;
// it holds positions only, so entries may move and grow freely. Not locked:
// the client guards it.
class RemoteTable {
public:
    static constexpr std::size_t kMaxEntries = 10000;

    // A smaller bound serves tests that reach it cheaply.
    explicit RemoteTable(std::size_t bound = kMaxEntries);

    const std::vector<RemotePlayer>& Entries() const { return entries; }
    std::size_t Size() const { return entries.size(); }

    // The first entry with this id, or null.
    RemotePlayer* Find(std::string_view id);

    // Overwrites the first entry with the record's id whole, or appends the
    // record while the table has room; a new id beyond the bound is dropped.
    void Update(const RemoteRecord& record, double lastSeen);

    // Removes every entry with this id; the others keep their order.
    void RemoveAll(std::string_view id);

    // A snapshot replaces the whole table: Begin empties it, each Append adds
    // one entry (false once the table is full, so the caller can stop), End
    // completes it. Entries that stay reuse their storage, so a steady stream of
    // snapshots of the same size allocates nothing.
    void BeginSnapshot();
    bool AppendFromSnapshot(const RemoteRecord& record, double lastSeen);
    void EndSnapshot();

private:
    struct Slot {
        std::uint32_t position1 = 0;  // entry position + 1; 0 is an empty slot
        std::uint32_t hash = 0;
    };

    std::uint32_t Hash(std::string_view id) const;
    // The slot holding the id's first entry, or the empty slot where it would go.
    Slot& Probe(std::string_view id, std::uint32_t hash);
    // Indexes entry `position` unless an earlier entry has its id already.
    void IndexEntry(std::size_t position);
    // Rebuilds the index over the first `count` entries.
    void Reindex(std::size_t count);

    std::size_t maxEntries;
    std::vector<RemotePlayer> entries;
    // Entries written so far by the snapshot being read.
    std::size_t snapshotCount = 0;
    std::vector<Slot> slots;  // open addressing, linear probing, power-of-two size
    std::size_t indexed = 0;  // slots in use: the distinct ids
    std::uint64_t seed = 0;
};

}  // namespace Game
