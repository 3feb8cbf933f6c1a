/*
 * Keeps element descriptions in a hash map, so lists come in no fixed order, and adding under an
 * id already in use replaces that record.
 */
#include "game/GUIElementRegistry.h"

#include "game/RecordMap.h"

namespace Game {

std::string GUIElementRegistry::Add(const Element& element) {
    const std::string id = element.id.empty() ? "gui_" + std::to_string(records.size()) : element.id;
    // Copy first: `element` may be a stored record obtained from Get.
    Element copy = element;
    // Written back so that a generated id, such as "gui_2" with two records held, can be read from
    // the record itself.
    copy.id = id;
    records[id] = std::move(copy);
    return id;
}

void GUIElementRegistry::Remove(const std::string& id) {
    records.erase(id);
}

GUIElementRegistry::Element* GUIElementRegistry::Get(const std::string& id) { return FindRecord(records, id); }

// Returns copies, so editing the list leaves the stored records unchanged.
std::vector<GUIElementRegistry::Element> GUIElementRegistry::ListVisible() const {
    std::vector<Element> list;
    for (const auto& entry : records) {
        if (entry.second.visible) {
            list.push_back(entry.second);
        }
    }
    return list;
}

std::vector<GUIElementRegistry::Element> GUIElementRegistry::ListAll() const { return ListRecords(records); }

}  // namespace Game
