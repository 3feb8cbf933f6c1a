/*
 * Keeps handlers by event name and calls them synchronously, on the caller's stack; firing an
 * unknown name does nothing.
 */
#include "game/EventBus.h"

#include <utility>

namespace Game {

void EventBus::Subscribe(const std::string& event, Handler handler) {
    handlers[event].push_back(std::move(handler));
}

void EventBus::Unsubscribe(const std::string& event) {
    handlers.erase(event);
}

void EventBus::Fire(const std::string& event, const std::string& payload) {
    // Looked up with find because operator[] would add an empty entry for an unknown name.
    const auto it = handlers.find(event);
    if (it == handlers.end()) {
        return;
    }
    for (const Handler& handler : it->second) {
        // Calling an empty std::function throws std::bad_function_call.
        handler(event, payload);
    }
}

}  // namespace Game
