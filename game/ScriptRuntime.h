#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Game {

// Named scripts ticked once per frame through their callbacks. The source
// text travels with the record but is never interpreted.
class ScriptRuntime {
public:
    struct Script {
        std::string name;
        std::string source;
        std::function<void(float)> onTick;
        bool enabled = true;
    };

    // Stores (or replaces whole) the script under `name`, enabled.
    void Add(const std::string& name, const std::string& source, std::function<void(float)> onTick);
    void Remove(const std::string& name);
    // Stays valid until that script is removed or the runtime reset.
    Script* Get(const std::string& name);
    // Script names, ascending byte-wise.
    std::vector<std::string> List() const;
    // Calls every enabled, non-empty callback with dt; a throwing callback
    // ends the walk.
    void TickAll(float dt);
    void SetEnabled(const std::string& name, bool enabled);

private:
    // Node-based, so stored records keep their address.
    std::unordered_map<std::string, Script> entries;
};

}  // namespace Game
