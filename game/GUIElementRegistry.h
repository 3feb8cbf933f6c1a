#pragma once

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <string>
#include <unordered_map>
#include <vector>

namespace Game {

// Descriptions of interface elements by id; nothing draws them.
class GUIElementRegistry {
public:
    struct Element {
        std::string id;
        std::string name;
        int kind = 0;
        bool visible = true;
        glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
        glm::vec2 size{100.0f, 30.0f};
        glm::vec2 position{0.0f, 0.0f};
        std::string text;
    };

    // Stores a copy; an empty id becomes "gui_" plus the current record
    // count. Returns the id used.
    std::string Add(const Element& element);
    void Remove(const std::string& id);
    Element* Get(const std::string& id);
    std::vector<Element> ListVisible() const;
    std::vector<Element> ListAll() const;

private:
    std::unordered_map<std::string, Element> records;
};

}  // namespace Game
