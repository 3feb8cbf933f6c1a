#pragma once

#include <glm/vec3.hpp>

#include <string>
#include <unordered_map>
#include <vector>

namespace Game {

// The instance's player records by id, and which one is the local player.
class PlayerRegistry {
public:
    struct Player {
        std::string id;
        std::string name;
        glm::vec3 color{0.0f, 0.0f, 0.0f};
        int level = 1;
        bool isLocal = false;
    };

    // Stores a copy; an empty id becomes "player_" plus the current record
    // count. Returns the id used.
    std::string Add(const Player& player);
    // Also clears the local id when it names `id`, stored or not.
    void Remove(const std::string& id);
    Player* Get(const std::string& id);
    Player* GetLocal();
    std::vector<Player> List() const;

private:
    std::unordered_map<std::string, Player> records;
    std::string localId;
};

}  // namespace Game
