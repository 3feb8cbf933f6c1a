#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Game {

// Named events, each with its handlers in subscription order.
class EventBus {
public:
    // (event, payload)
    using Handler = std::function<void(const std::string&, const std::string&)>;

    // Appends the handler, empty or not, to the event's list.
    void Subscribe(const std::string& event, Handler handler);
    // Drops the event with all of its handlers.
    void Unsubscribe(const std::string& event);
    // Calls the handlers in order; an empty handler stops the walk with
    // std::bad_function_call.
    void Fire(const std::string& event, const std::string& payload);

private:
    std::unordered_map<std::string, std::vector<Handler>> handlers;
};

}  // namespace Game
