#pragma once

#include "game/EventBus.h"
#include "game/GUIElementRegistry.h"
#include "game/PlayerRegistry.h"
#include "game/ScriptRuntime.h"
#include "game/SoundPlayer.h"

namespace Game {

// The game's in-memory model of a running game: its scripts, events,
// players, sounds and interface elements.
class GameInstance {
public:
    GameInstance() = default;

    // Fills the instance with the demo content.
    void Init();
    // Adds the demo content to the registries as they stand.
    void PrePopulate();
    // Runs the enabled scripts.
    void Tick(float dt);
    // Returns every registry to its freshly constructed state.
    void Shutdown();

    ScriptRuntime scripts;
    EventBus events;
    PlayerRegistry players;
    SoundPlayer sounds;
    GUIElementRegistry gui;
};

}  // namespace Game
