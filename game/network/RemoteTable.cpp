#include "game/network/RemoteTable.h"

#include <algorithm>
#include <cstring>
#include <chrono>

namespace Game {

namespace {

constexpr std::size_t kInitialSlots = 16;

void Assign(RemotePlayer& entry, const RemoteRecord& record, double lastSeen) {
    entry.name.assign(record.name);
    entry.color = record.color;
    entry.position = record.position;
    entry.yaw = record.yaw;
    entry.lastSeen = lastSeen;
}

}  // namespace

// The seed keeps a relay from choosing ids that all land in one probe chain: it
// differs from run to run (the clock, the table's address) without asking the
// system for randomness, which could fail.
RemoteTable::RemoteTable(std::size_t bound) : maxEntries(bound), slots(kInitialSlots) {
    std::uint64_t x = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    seed = x ^ (x >> 31);
}

std::uint32_t RemoteTable::Hash(std::string_view id) const {
    std::uint64_t h = seed ^ (id.size() * 0x9E3779B97F4A7C15ull);
    const char* p = id.data();
    std::size_t n = id.size();
    while (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, n);
        h = (h ^ word) * 0x94D049BB133111EBull;
        h ^= h >> 29;
    }
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
}

RemoteTable::Slot& RemoteTable::Probe(std::string_view id, std::uint32_t hash) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots[i];
        if (slot.position1 == 0) return slot;
        if (slot.hash == hash && entries[slot.position1 - 1].id == id) return slot;
    }
}

void RemoteTable::IndexEntry(std::size_t position) {
    // At most half full, so probe chains stay short.
    if ((indexed + 1) * 2 > slots.size()) {
        std::vector<Slot> old(slots.size() * 2);
        old.swap(slots);
        const std::size_t mask = slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.position1 == 0) continue;
            std::size_t i = slot.hash & mask;
            while (slots[i].position1 != 0) i = (i + 1) & mask;
            slots[i] = slot;
        }
    }
    const std::uint32_t hash = Hash(entries[position].id);
    Slot& slot = Probe(entries[position].id, hash);
    if (slot.position1 != 0) return;
    slot.position1 = static_cast<std::uint32_t>(position + 1);
    slot.hash = hash;
    ++indexed;
}

void RemoteTable::Reindex(std::size_t count) {
    std::fill(slots.begin(), slots.end(), Slot{});
    indexed = 0;
    for (std::size_t i = 0; i < count; ++i) IndexEntry(i);
}

RemotePlayer* RemoteTable::Find(std::string_view id) {
    Slot& slot = Probe(id, Hash(id));
    return slot.position1 == 0 ? nullptr : &entries[slot.position1 - 1];
}

void RemoteTable::Update(const RemoteRecord& record, double lastSeen) {
    if (RemotePlayer* existing = Find(record.id)) {
        Assign(*existing, record, lastSeen);
        return;
    }
    if (entries.size() >= maxEntries) return;
    RemotePlayer& entry = entries.emplace_back();
    entry.id.assign(record.id);
    Assign(entry, record, lastSeen);
    IndexEntry(entries.size() - 1);
}

void RemoteTable::RemoveAll(std::string_view id) {
    const RemotePlayer* first = Find(id);
    if (!first) return;
    // The id's own text lives in the entries about to move: keep a copy.
    const std::string leaving(id);
    const auto from = entries.begin() + (first - entries.data());
    entries.erase(std::remove_if(from, entries.end(), [&](const RemotePlayer& r) { return r.id == leaving; }),
                  entries.end());
    Reindex(entries.size());
}

void RemoteTable::BeginSnapshot() {
    snapshotCount = 0;
    std::fill(slots.begin(), slots.end(), Slot{});
    indexed = 0;
}

bool RemoteTable::AppendFromSnapshot(const RemoteRecord& record, double lastSeen) {
    if (snapshotCount >= maxEntries) return false;
    if (snapshotCount == entries.size()) entries.emplace_back();
    RemotePlayer& entry = entries[snapshotCount];
    entry.id.assign(record.id);
    Assign(entry, record, lastSeen);
    IndexEntry(snapshotCount);
    ++snapshotCount;
    return snapshotCount < maxEntries;
}

void RemoteTable::EndSnapshot() { entries.resize(snapshotCount); }

}  // namespace Game
