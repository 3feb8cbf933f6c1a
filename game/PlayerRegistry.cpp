#include "game/PlayerRegistry.h"

#include "game/RecordMap.h"

namespace Game {

std::string PlayerRegistry::Add(const Player& player) {
    const std::string id = player.id.empty() ? "player_" + std::to_string(records.size()) : player.id;
    // Copy first: `player` may be a stored record obtained from Get.
    Player copy = player;
    copy.id = id;
    if (copy.isLocal) {
        localId = id;
    }
    records[id] = std::move(copy);
    return id;
}

void PlayerRegistry::Remove(const std::string& id) {
    // Compare before erasing: `id` may be the stored record's own id, which
    // the erase frees.
    const bool wasLocal = localId == id;
    records.erase(id);
    if (wasLocal) {
        localId.clear();
    }
}

PlayerRegistry::Player* PlayerRegistry::Get(const std::string& id) { return FindRecord(records, id); }

PlayerRegistry::Player* PlayerRegistry::GetLocal() {
    return localId.empty() ? nullptr : Get(localId);
}

std::vector<PlayerRegistry::Player> PlayerRegistry::List() const { return ListRecords(records); }

}  // namespace Game
