#include "game/network/RemoteTable.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace Game {

namespace {

constexpr std::size_t kInitialSlots = 16;

using Kind = RemoteChanges::Event::Kind;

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

bool RemoteTable::Admissible(const RemoteRecord& record) {
    return !record.id.empty() && record.id.size() <= kMaxTextBytes && record.name.size() <= kMaxTextBytes;
}

std::size_t RemoteTable::Probe(std::string_view id, std::uint32_t hash) const {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots[i];
        if (slot.first == kNone) return i;
        // An indexed id's first entry is always live: its slot goes when its entries die.
        if (slot.hash == hash && entries[slot.first].id == id) return i;
    }
}

void RemoteTable::EraseSlot(std::size_t hole) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = (hole + 1) & mask; slots[i].first != kNone; i = (i + 1) & mask) {
        // A later slot may fill the hole when the hole lies between its home and it.
        const std::size_t home = slots[i].hash & mask;
        if (((i - home) & mask) >= ((i - hole) & mask)) {
            slots[hole] = slots[i];
            hole = i;
        }
    }
    slots[hole] = Slot{};
    --indexed;
}

void RemoteTable::IndexEntry(std::size_t position) {
    // At most half full, so probe chains stay short.
    if ((indexed + 1) * 2 > slots.size()) {
        std::vector<Slot> old(slots.size() * 2);
        old.swap(slots);
        const std::size_t mask = slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.first == kNone) continue;
            std::size_t i = slot.hash & mask;
            while (slots[i].first != kNone) i = (i + 1) & mask;
            slots[i] = slot;
        }
    }
    const auto at = static_cast<std::uint32_t>(position);
    next[position] = kNone;
    const std::uint32_t hash = Hash(entries[position].id);
    Slot& slot = slots[Probe(entries[position].id, hash)];
    if (slot.first != kNone) {
        next[slot.last] = at;
        slot.last = at;
        return;
    }
    slot = Slot{at, at, hash};
    ++indexed;
}

void RemoteTable::Compact() {
    if (dead == 0) return;
    moved.resize(entries.size());
    std::uint32_t live = 0;
    for (std::size_t from = 0; from < entries.size(); ++from) moved[from] = entries[from].id.empty() ? kNone : live++;
    // Positions only move down, so `next` can be rewritten in the same pass.
    for (std::size_t from = 0; from < entries.size(); ++from) {
        const std::uint32_t to = moved[from];
        if (to == kNone) continue;
        if (to != from) entries[to] = std::move(entries[from]);
        next[to] = next[from] == kNone ? kNone : moved[next[from]];
        dirty[to] = dirty[from];
    }
    entries.resize(live);
    next.resize(live);
    dirty.resize(live);
    std::size_t kept = 0;
    for (const std::uint32_t from : dirtyList)
        if (moved[from] != kNone) dirtyList[kept++] = moved[from];
    dirtyList.resize(kept);
    Record(Kind::Compact, 0);
    for (Slot& slot : slots) {
        if (slot.first == kNone) continue;
        slot.first = moved[slot.first];
        slot.last = moved[slot.last];
    }
    dead = 0;
}

const std::vector<RemotePlayer>& RemoteTable::Entries() {
    Compact();
    return entries;
}

RemotePlayer* RemoteTable::Find(std::string_view id) {
    const Slot& slot = slots[Probe(id, Hash(id))];
    return slot.first == kNone ? nullptr : &entries[slot.first];
}

void RemoteTable::Update(const RemoteRecord& record, double lastSeen) {
    if (!Admissible(record)) return;
    if (RemotePlayer* existing = Find(record.id)) {
        Assign(*existing, record, lastSeen);
        MarkMoved(static_cast<std::size_t>(existing - entries.data()));
        return;
    }
    if (Size() >= maxEntries) return;
    RemotePlayer& entry = entries.emplace_back();
    next.push_back(kNone);
    dirty.push_back(0);
    entry.id.assign(record.id);
    Assign(entry, record, lastSeen);
    const std::size_t at = entries.size() - 1;
    IndexEntry(at);
    Record(Kind::Join, at);
    MarkMoved(at);
}

void RemoteTable::RemoveAll(std::string_view id) {
    if (id.size() > kMaxTextBytes) return;  // no entry has it
    const std::size_t slot = Probe(id, Hash(id));
    std::uint32_t position = slots[slot].first;
    if (position == kNone) return;
    // `id` may be the text of an entry about to die: it is not read after this.
    EraseSlot(slot);
    for (; position != kNone; position = next[position]) {
        Record(Kind::Leave, position);
        entries[position].id.clear();
        ++dead;
    }
    // Squeezing out costs a pass over the table; once the dead outnumber the
    // live, as many leaves have paid for it.
    if (dead > Size()) Compact();
}

void RemoteTable::BeginSnapshot() {
    snapshotChanged = false;
    snapshotCount = 0;
    dead = 0;
    std::fill(slots.begin(), slots.end(), Slot{});
    indexed = 0;
}

bool RemoteTable::AppendFromSnapshot(const RemoteRecord& record, double lastSeen) {
    if (snapshotCount >= maxEntries) return false;
    if (!Admissible(record)) return true;
    if (snapshotCount == entries.size()) {
        entries.emplace_back();
        next.push_back(kNone);
        dirty.push_back(0);
        snapshotChanged = true;
    }
    RemotePlayer& entry = entries[snapshotCount];
    if (entry.id != record.id) {
        snapshotChanged = true;
        entry.id.assign(record.id);
    }
    Assign(entry, record, lastSeen);
    IndexEntry(snapshotCount);
    ++snapshotCount;
    return snapshotCount < maxEntries;
}

void RemoteTable::EndSnapshot() {
    // The same ids in the same places leave the frame's avatars where they
    // are; only their states are new.
    if (snapshotChanged || snapshotCount != entries.size()) {
        LoseTrack();
    } else {
        for (std::size_t i = 0; i < entries.size(); ++i) MarkMoved(i);
    }
    entries.resize(snapshotCount);
    next.resize(snapshotCount);
    dirty.resize(snapshotCount);
}

void RemoteTable::Record(Kind kind, std::size_t at) {
    if (lost) return;
    // A frame that has not taken for long would replay more than a rebuild costs.
    if (events.size() >= 2 * maxEntries + 64) {
        LoseTrack();
        return;
    }
    if (kind == Kind::Join) {
        if (joinedCount == joined.size()) joined.emplace_back();
        joined[joinedCount++].assign(entries[at].id);
    }
    events.push_back({kind, static_cast<std::uint32_t>(at)});
}

void RemoteTable::MarkMoved(std::size_t position) {
    if (lost || dirty[position]) return;
    dirty[position] = 1;
    dirtyList.push_back(static_cast<std::uint32_t>(position));
}

void RemoteTable::LoseTrack() {
    lost = true;
    events.clear();
    joinedCount = 0;
    for (const std::uint32_t at : dirtyList) dirty[at] = 0;
    dirtyList.clear();
}

void RemoteTable::TakeChanges(RemoteChanges& out, bool whole) {
    out.events.clear();
    out.moved.clear();
    out.joinedCount = 0;
    out.whole = whole || lost;
    if (out.whole) {
        LoseTrack();
        Compact();
        out.all = entries;
        out.first.assign(entries.size(), 0);
        for (const Slot& slot : slots)
            if (slot.first != kNone) out.first[slot.first] = 1;
        lost = false;
        return;
    }
    out.all.clear();
    out.first.clear();
    out.events.swap(events);
    events.clear();
    // The ids change hands by swapping, so neither side copies a text twice.
    out.joined.swap(joined);
    out.joinedCount = joinedCount;
    joinedCount = 0;
    for (const std::uint32_t at : dirtyList) {
        dirty[at] = 0;
        const RemotePlayer& entry = entries[at];
        if (entry.id.empty()) continue;  // killed since it moved
        out.moved.push_back({at, entry.yaw, entry.position, entry.color});
    }
    dirtyList.clear();
}

}  // namespace Game
