/*
 * Keeps named script records in a hash map and runs their callbacks. Add, Remove, Get and
 * SetEnabled address one record by name, and a name that isn't stored is ignored or yields no
 * record; TickAll visits the map in its unspecified order, so a callback can't count on running
 * before another.
 */
#include "game/ScriptRuntime.h"

#include "game/RecordMap.h"

#include <algorithm>
#include <utility>

namespace Game {

void ScriptRuntime::Add(const std::string& name, const std::string& source, std::function<void(float)> onTick) {
    Script script;
    script.name = name;
    script.source = source;
    script.onTick = std::move(onTick);
    script.enabled = true;
    // Assign into the stored record so pointers from Get stay valid.
    entries[name] = std::move(script);
}

void ScriptRuntime::Remove(const std::string& name) {
    entries.erase(name);
}

ScriptRuntime::Script* ScriptRuntime::Get(const std::string& name) { return FindRecord(entries, name); }

std::vector<std::string> ScriptRuntime::List() const {
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const auto& entry : entries) {
        names.push_back(entry.first);
    }
    // std::string compares as unsigned bytes, shorter prefix first.
    std::sort(names.begin(), names.end());
    return names;
}

void ScriptRuntime::TickAll(float dt) {
    // A callback must not add or remove scripts: a rehash or an erase would invalidate the
    // iterator this loop stands on.
    for (auto& entry : entries) {
        Script& script = entry.second;
        if (script.enabled && script.onTick) {
            script.onTick(dt);
        }
    }
}

void ScriptRuntime::SetEnabled(const std::string& name, bool enabled) {
    if (Script* script = Get(name)) {
        script->enabled = enabled;
    }
}

}  // namespace Game
