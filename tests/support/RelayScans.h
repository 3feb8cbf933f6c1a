#pragma once

#include <string>
#include <string_view>

namespace TestSupport {

// Empty when the line reader's plain and native scans read the same records
// from `line`, both as one record and as a snapshot's objects: the same texts
// at the same places, the same numbers bit for bit. Otherwise the first
// difference. Where the native scan is the plain one, there is nothing to compare.
// Like the reader, needs `line` followed in memory by a byte that cannot
// continue a number (a std::string's terminating zero).
std::string ScanDifference(std::string_view line);

}  // namespace TestSupport
