#include "game/network/RemoteTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

using Game::RemotePlayer;
using Game::RemoteRecord;
using Game::RemoteTable;

namespace {

// The table as a plain list: linear searches, erase on leave.
struct ModelTable {
    explicit ModelTable(std::size_t bound) : bound(bound) {}

    // An id needs 1 to 256 bytes, while a name may be empty but has the same upper limit. The 256
    // and 257 byte strings in RunAgainstModel sit on either side of it.
    static bool Enters(const RemoteRecord& r) { return !r.id.empty() && r.id.size() <= 256 && r.name.size() <= 256; }

    // A known id is overwritten in place and keeps its position, even when the list is full. Only
    // a new id needs a free slot, and it is dropped when there is none.
    void Update(const RemoteRecord& r) {
        if (!Enters(r)) return;
        for (RemotePlayer& e : entries) {
            if (e.id == r.id) {
                Assign(e, r);
                return;
            }
        }
        if (entries.size() < bound) Assign(entries.emplace_back(), r);
    }
    // Takes out every entry with the id, because a snapshot may have stored it more than once. The
    // rest keep their order, which the comparison with Entries depends on.
    void RemoveAll(const std::string& id) { std::erase_if(entries, [&](const RemotePlayer& e) { return e.id == id; }); }
    // Unlike Update, this does not look for an id already stored, so repeated ids become separate
    // entries. A record that cannot enter uses no slot: with a bound of 8, ten records of which
    // two are too long still fill all eight.
    void Snapshot(const std::vector<RemoteRecord>& records) {
        entries.clear();
        for (const RemoteRecord& r : records) {
            if (entries.size() >= bound) break;
            if (Enters(r)) Assign(entries.emplace_back(), r);
        }
    }
    // Among entries with the same id the earliest wins, which is also the one Update overwrites.
    // The pointer goes into the vector and holds only until the next change.
    const RemotePlayer* Find(const std::string& id) const {
        for (const RemotePlayer& e : entries)
            if (e.id == id) return &e;
        return nullptr;
    }
    static void Assign(RemotePlayer& e, const RemoteRecord& r) {
        e.id.assign(r.id);
        e.name.assign(r.name);
        e.position = r.position;
    }

    std::size_t bound;
    std::vector<RemotePlayer> entries;
};

// The frame's side of TakeChanges: the entries as of the last take, replayed
// from the changes, with the states that reached each first entry.
struct Mirror {
    struct Entry {
        std::string id;  // empty once killed
        bool first = false;
        float x = std::nanf("");  // no state has reached it
    };
    std::vector<Entry> entries;

    void Take(RemoteTable& table, bool whole) {
        table.TakeChanges(changes, whole);
        if (changes.whole) {
            ASSERT_TRUE(changes.events.empty());
            ASSERT_EQ(changes.first.size(), changes.all.size());
            entries.clear();
            for (std::size_t i = 0; i < changes.all.size(); ++i)
                entries.push_back({changes.all[i].id, changes.first[i] != 0, changes.all[i].position.x});
            return;
        }
        std::size_t joins = 0;
        for (const auto& event : changes.events) {
            using Kind = Game::RemoteChanges::Event::Kind;
            if (event.kind == Kind::Join) {
                ASSERT_LT(joins, changes.joinedCount);
                entries.push_back({changes.joined[joins++], true});
            } else if (event.kind == Kind::Leave) {
                ASSERT_LT(event.at, entries.size());
                ASSERT_FALSE(entries[event.at].id.empty()) << "killed twice";
                entries[event.at].id.clear();
            } else {
                std::erase_if(entries, [](const Entry& e) { return e.id.empty(); });
            }
        }
        ASSERT_EQ(joins, changes.joinedCount);
        for (const auto& moved : changes.moved) {
            ASSERT_LT(moved.at, entries.size());
            ASSERT_FALSE(entries[moved.at].id.empty()) << "a state for a dead entry";
            entries[moved.at].x = moved.position.x;
        }
    }

    // The live entries in order are the model's, each first entry of an id is
    // marked so and holds the state of the model's first entry of that id.
    void ExpectMatches(const std::vector<RemotePlayer>& model) const {
        std::vector<const Entry*> live;
        for (const Entry& e : entries)
            if (!e.id.empty()) live.push_back(&e);
        ASSERT_EQ(live.size(), model.size());
        std::set<std::string> seen;
        for (std::size_t i = 0; i < live.size(); ++i) {
            ASSERT_EQ(live[i]->id, model[i].id) << "entry " << i;
            const bool first = seen.insert(model[i].id).second;
            ASSERT_EQ(live[i]->first, first) << "entry " << i;
            if (first) {
                ASSERT_EQ(live[i]->x, model[i].position.x) << "entry " << i << " " << model[i].id.substr(0, 8);
            }
        }
    }

    Game::RemoteChanges changes;
};

std::string Describe(const std::vector<RemotePlayer>& entries) {
    std::string out;
    for (const RemotePlayer& e : entries) out += e.id.substr(0, 8) + "@" + std::to_string(e.position.x) + " ";
    return out;
}

// Updates, snapshots with repeated ids, leaves and records too long to enter,
// at random, against the model. The entries are read only now and then, so
// that runs of leaves pile up between two reads as they do between frames;
// Find and Size are checked after every step, and the changes the frame takes
// are replayed and checked against the model too.
void RunAgainstModel(std::size_t bound, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> ids;
    for (int i = 0; i < 24; ++i) ids.push_back("player" + std::to_string(i));
    ids.push_back(std::string(256, 'L'));
    ids.push_back(std::string(257, 'T'));
    const std::string names[] = {"", "Ann", std::string(256, 'n'), std::string(257, 'n')};
    RemoteTable table(bound);
    ModelTable model(bound);
    Mirror mirror;
    float stamp = 0.0f;
    auto record = [&] {
        RemoteRecord r;
        r.id = ids[rng() % ids.size()];
        r.name = names[rng() % 16 == 0 ? 2 + rng() % 2 : rng() % 2];
        r.position.x = ++stamp;  // tells the entries apart
        return r;
    };
    for (int step = 0; step < 4000; ++step) {
        const unsigned op = rng() % 10;
        std::string what;
        if (op < 5) {
            const RemoteRecord r = record();
            table.Update(r, 1.0);
            model.Update(r);
            what = "update " + std::string(r.id.substr(0, 8));
        } else if (op < 9) {
            const std::string& id = ids[rng() % ids.size()];
            table.RemoveAll(id);
            model.RemoveAll(id);
            what = "leave " + id.substr(0, 8);
        } else {
            std::vector<RemoteRecord> records(rng() % (2 * bound + 2));
            for (RemoteRecord& r : records) r = record();
            // Half of them list the same ids as the table, as a relay that
            // repeats its snapshot does: only the states are new.
            if (rng() % 2 == 0) {
                records.resize(model.entries.size());
                for (std::size_t i = 0; i < records.size(); ++i) {
                    records[i] = record();
                    // The text of `ids`, which outlives the model's entries.
                    records[i].id = *std::find(ids.begin(), ids.end(), model.entries[i].id);
                }
            }
            table.BeginSnapshot();
            for (const RemoteRecord& r : records)
                if (!table.AppendFromSnapshot(r, 1.0)) break;
            table.EndSnapshot();
            model.Snapshot(records);
            what = "snapshot of " + std::to_string(records.size());
        }
        SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
        ASSERT_EQ(table.Size(), model.entries.size());
        for (const std::string& id : ids) {
            const RemotePlayer* found = table.Find(id);
            const RemotePlayer* expected = model.Find(id);
            ASSERT_EQ(found != nullptr, expected != nullptr) << id.substr(0, 8);
            if (found) {
                ASSERT_EQ(found->id, expected->id);
                ASSERT_EQ(found->position.x, expected->position.x) << id.substr(0, 8);
            }
        }
        // The frame takes now and then, in between the reads below, and asks
        // for the whole table once in a while.
        if (rng() % 3 == 0) {
            mirror.Take(table, rng() % 25 == 0);
            ASSERT_NO_FATAL_FAILURE(mirror.ExpectMatches(model.entries));
        }
        if (rng() % 8 == 0) {
            const std::vector<RemotePlayer>& entries = table.Entries();
            ASSERT_EQ(entries.size(), model.entries.size());
            bool same = true;
            for (std::size_t i = 0; i < entries.size(); ++i)
                same = same && entries[i].id == model.entries[i].id && entries[i].name == model.entries[i].name &&
                       entries[i].position.x == model.entries[i].position.x;
            ASSERT_TRUE(same) << "expected " << Describe(model.entries) << "\ngot      " << Describe(entries);
        }
    }
}

// Of the 26 ids 25 can enter, so updates meet a table whose eight slots are taken.
TEST(RemoteTable, AgreesWithAPlainListAtTheBound) { RunAgainstModel(8, 1); }

// Updates alone add at most 25 entries here; larger tables come from snapshots, which repeat each
// id many times.
TEST(RemoteTable, AgreesWithAPlainListBelowTheBound) { RunAgainstModel(1000, 2); }

// Multiplying by an odd number is one-to-one modulo 2^64, so no id repeats. Each is 16 hex digits,
// which with the terminator fills the 17 byte buffer.
std::vector<std::string> FullTableIds() {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < RemoteTable::kMaxEntries; ++i) {
        char id[17];
        std::snprintf(id, sizeof id, "%016llx", 0x9e3779b97f4a7c15ull * static_cast<unsigned long long>(i + 1));
        ids.push_back(id);
    }
    return ids;
}

void Fill(RemoteTable& table, const std::vector<std::string>& ids) {
    table.BeginSnapshot();
    for (const std::string& id : ids) {
        RemoteRecord r;
        r.id = id;
        r.name = "Player";
        table.AppendFromSnapshot(r, 1.0);
    }
    table.EndSnapshot();
}

// Every player of a full table leaving, one leave each, first to last and last
// to first. A leave that walked the whole table would take seconds here; the
// limit is far above what the table needs even under a sanitizer.
TEST(RemoteTable, LeavesAtAFullTableAreCheap) {
    const std::vector<std::string> ids = FullTableIds();
    RemoteTable table;
    std::chrono::steady_clock::duration spent{};
    Fill(table, ids);
    // Only the loops of leaves are timed; filling the table and reading Entries afterwards stay
    // outside the measurement.
    auto start = std::chrono::steady_clock::now();
    for (const std::string& id : ids) table.RemoveAll(id);
    spent += std::chrono::steady_clock::now() - start;
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_TRUE(table.Entries().empty());
    Fill(table, ids);
    start = std::chrono::steady_clock::now();
    // The test comes before the decrement, so the body sees size - 1 down to 0 and the unsigned
    // index never wraps inside it.
    for (std::size_t i = ids.size(); i-- > 0;) table.RemoveAll(ids[i]);
    spent += std::chrono::steady_clock::now() - start;
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_LT(std::chrono::duration<double>(spent).count(), 0.5);

    // The index stays whole while the leaves pile up.
    Fill(table, ids);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        table.RemoveAll(ids[i]);
        ASSERT_EQ(table.Find(ids[i]), nullptr);
        if (i + 1 < ids.size()) {
            ASSERT_NE(table.Find(ids[i + 1]), nullptr);
        }
    }
}

}  // namespace
