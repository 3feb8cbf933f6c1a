/*
 * Reads one line with the reader's plain scan and its native scan and puts the first disagreement
 * into words. ScanDifference compares the line as a single record first, then as a list of
 * objects. Records hold views into the line, so equality means the same place as well as the same
 * bytes, and the line must outlive them.
 */
#include "tests/support/RelayScans.h"

#include "game/network/RelayLineReader.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace TestSupport {

namespace {

using Game::RelayLineReader;
using Game::RemoteRecord;

// Compares bytes, since == would call 0 and -0 equal and a NaN different from itself.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A text by its place in the line, so that a view of equal bytes elsewhere differs.
std::string Place(std::string_view text, std::string_view line) {
    // A view that was never set has no place in the line; subtracting from its null pointer would
    // be meaningless.
    if (text.data() == nullptr) return "none";
    return "[" + std::to_string(text.data() - line.data()) + ", +" + std::to_string(text.size()) + ")";
}

std::string Describe(const RemoteRecord& r, std::string_view line) {
    // %a prints the exact value in hexadecimal, so a difference in the last bit still shows in the
    // message.
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, " c %a %a %a p %a %a %a yaw %a", r.color.r, r.color.g, r.color.b,
                  r.position.x, r.position.y, r.position.z, r.yaw);
    return "id " + Place(r.id, line) + " n " + Place(r.name, line) + numbers;
}

bool Same(const RemoteRecord& a, const RemoteRecord& b) {
    return a.id.data() == b.id.data() && a.id.size() == b.id.size() && a.name.data() == b.name.data() &&
           a.name.size() == b.name.size() && SameBits(a.color.r, b.color.r) && SameBits(a.color.g, b.color.g) &&
           SameBits(a.color.b, b.color.b) && SameBits(a.position.x, b.position.x) &&
           SameBits(a.position.y, b.position.y) && SameBits(a.position.z, b.position.z) && SameBits(a.yaw, b.yaw);
}

template <RelayLineReader::Scan S>
std::vector<RemoteRecord> Objects(std::string_view line) {
    std::vector<RemoteRecord> records;
    RelayLineReader::EachObject<S>(line, [&](const RemoteRecord& r) {
        // Copies the record but not its texts: the views go on pointing into `line`, as Same and
        // Place need.
        records.push_back(r);
        return true;
    });
    return records;
}

}  // namespace

std::string ScanDifference(std::string_view line) {
    using Scan = RelayLineReader::Scan;
    const RemoteRecord plain = RelayLineReader::ReadRecord<Scan::Plain>(line);
    const RemoteRecord native = RelayLineReader::ReadRecord<RelayLineReader::kNativeScan>(line);
    if (!Same(plain, native))
        return "record: plain scan " + Describe(plain, line) + ", native " + Describe(native, line);
    const std::vector<RemoteRecord> plainObjects = Objects<Scan::Plain>(line);
    const std::vector<RemoteRecord> nativeObjects = Objects<RelayLineReader::kNativeScan>(line);
    // Walks the common length first, so a differing object is named before a differing count.
    for (std::size_t i = 0; i < plainObjects.size() && i < nativeObjects.size(); ++i) {
        if (!Same(plainObjects[i], nativeObjects[i]))
            return "object " + std::to_string(i) + ": plain scan " + Describe(plainObjects[i], line) + ", native " +
                   Describe(nativeObjects[i], line);
    }
    // Reached when the shared objects agree: 3 against 2 means that one scan found an extra object
    // at the end.
    if (plainObjects.size() != nativeObjects.size())
        return std::to_string(plainObjects.size()) + " objects by the plain scan, " +
               std::to_string(nativeObjects.size()) + " by the native";
    return {};
}

}  // namespace TestSupport
