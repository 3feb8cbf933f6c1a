/*
 * Drives RemoteTable and a plain list model through the same random operations and compares them
 * after each step, then times leaves on a table filled to kMaxEntries. RunAgainstModel gives both
 * sides the same record or id, so a difference in size, lookup or entry order fails with the step
 * that caused it. Snapshots go through BeginSnapshot, AppendFromSnapshot and EndSnapshot in that
 * order, in the random run as well as in Fill. The seeds are fixed numbers, so a failing step
 * comes back on the next run.
 */
#include "game/network/RemoteTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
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

std::string Describe(const std::vector<RemotePlayer>& entries) {
    std::string out;
    for (const RemotePlayer& e : entries) out += e.id.substr(0, 8) + "@" + std::to_string(e.position.x) + " ";
    return out;
}

// Updates, snapshots with repeated ids, leaves and records too long to enter,
// at random, against the model. The entries are read only now and then, so
// that runs of leaves pile up between two reads as they do between frames;
// Find and Size are checked after every step.
void RunAgainstModel(std::size_t bound, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> ids;
    for (int i = 0; i < 24; ++i) ids.push_back("player" + std::to_string(i));
    // The 256 byte id is the longest that enters. The 257 byte one never does, so looking it up
    // must give null on both sides.
    ids.push_back(std::string(256, 'L'));
    ids.push_back(std::string(257, 'T'));
    const std::string names[] = {"", "Ann", std::string(256, 'n'), std::string(257, 'n')};
    RemoteTable table(bound);
    ModelTable model(bound);
    float stamp = 0.0f;
    auto record = [&] {
        RemoteRecord r;
        r.id = ids[rng() % ids.size()];
        // One draw in sixteen picks index 2 or 3, the names of 256 and 257 bytes; the others pick
        // the empty name or "Ann".
        r.name = names[rng() % 16 == 0 ? 2 + rng() % 2 : rng() % 2];
        // At most 4000 steps of 2001 records make about 8 million stamps, below the 2^24 up to
        // which a float holds every whole number, so no two records share one.
        r.position.x = ++stamp;  // tells the entries apart
        return r;
    };
    for (int step = 0; step < 4000; ++step) {
        // Values 0 to 4 update, 5 to 8 leave and 9 sends a snapshot: half, four tenths and one
        // tenth of the steps.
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
            // Gives 0 to 2 * bound + 1 records, so empty snapshots and ones that overrun the bound
            // both occur; a bound of 8 gives 0 to 17.
            std::vector<RemoteRecord> records(rng() % (2 * bound + 2));
            for (RemoteRecord& r : records) r = record();
            table.BeginSnapshot();
            // A false result ends the feed. It must not come from a record that merely cannot
            // enter, or later records would be missing against the model.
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
            // Once both sides agree on null, a non-null found also means that expected can be
            // dereferenced.
            ASSERT_EQ(found != nullptr, expected != nullptr) << id.substr(0, 8);
            if (found) {
                ASSERT_EQ(found->id, expected->id);
                ASSERT_EQ(found->position.x, expected->position.x) << id.substr(0, 8);
            }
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
