#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace Game {

// The instance's registries keep plain records in hash maps keyed by text;
// these are their shared look-up and listing steps.

// The stored record under `key`, or null.
template <typename Record>
Record* FindRecord(std::unordered_map<std::string, Record>& records, const std::string& key) {
    const auto it = records.find(key);
    return it == records.end() ? nullptr : &it->second;
}

// Copies of every stored record, in the map's order.
template <typename Record>
std::vector<Record> ListRecords(const std::unordered_map<std::string, Record>& records) {
    std::vector<Record> list;
    list.reserve(records.size());
    for (const auto& entry : records) list.push_back(entry.second);
    return list;
}

}  // namespace Game
