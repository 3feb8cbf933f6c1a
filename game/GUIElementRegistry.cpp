#include "game/GUIElementRegistry.h"

namespace Game {

std::string GUIElementRegistry::Add(const Element& element) {
    const std::string id = element.id.empty() ? "gui_" + std::to_string(records.size()) : element.id;
    // Copy first: `element` may be a stored record obtained from Get.
    Element copy = element;
    copy.id = id;
    records[id] = std::move(copy);
    return id;
}

void GUIElementRegistry::Remove(const std::string& id) {
    records.erase(id);
}

GUIElementRegistry::Element* GUIElementRegistry::Get(const std::string& id) {
    const auto it = records.find(id);
    return it == records.end() ? nullptr : &it->second;
}

std::vector<GUIElementRegistry::Element> GUIElementRegistry::ListVisible() const {
    std::vector<Element> list;
    for (const auto& entry : records) {
        if (entry.second.visible) {
            list.push_back(entry.second);
        }
    }
    return list;
}

std::vector<GUIElementRegistry::Element> GUIElementRegistry::ListAll() const {
    std::vector<Element> list;
    list.reserve(records.size());
    for (const auto& entry : records) {
        list.push_back(entry.second);
    }
    return list;
}

}  // namespace Game
