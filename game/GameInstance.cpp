/*
 * Fills the registries with demo scripts, players, sounds and interface elements, forwards each
 * tick to the scripts, and empties everything on shutdown. Init adds to what is already there, so
 * calling it again without Shutdown puts a second set of interface elements under new ids. Event
 * handlers are not part of the demo content, but Shutdown drops them too.
 */
#include "game/GameInstance.h"

#include <string>

namespace Game {

void GameInstance::Init() {
    PrePopulate();
}

void GameInstance::PrePopulate() {
    // Shared by the three scripts: it accepts the float argument and does nothing.
    const auto idle = [](float) {};
    scripts.Add("BaseplateLoader", "-- loads the baseplate grid into the world", idle);
    scripts.Add("PlayerSpawn", "-- spawns a local player at origin", idle);
    scripts.Add("UISetup", "-- builds corner buttons and main menu", idle);

    PlayerRegistry::Player local;
    local.id = "local";
    local.name = "You";
    local.color = {0.2f, 0.5f, 1.0f};
    local.level = 12;
    local.isLocal = true;
    players.Add(local);

    const char* const names[] = {"Builder_42", "PixelArtist", "ProGamer99"};
    // The bound must match the length of names. Levels come out as 5, 9 and 13, and the colour
    // shifts with the index: the third player gets (0.5, 0.6, 0.5).
    for (int i = 0; i < 3; ++i) {
        const float f = static_cast<float>(i);
        PlayerRegistry::Player player;
        player.name = names[i];
        player.color = {0.9f - 0.2f * f, 0.4f + 0.1f * f, 0.3f + 0.1f * f};
        player.level = 4 * i + 5;
        player.isLocal = false;
        players.Add(player);
    }

    struct SoundEntry {
        const char* id;
        const char* name;
    };
    const SoundEntry soundEntries[] = {{"step", "Footstep"}, {"jump", "Jump"}, {"click", "UI Click"}};
    for (const SoundEntry& entry : soundEntries) {
        SoundPlayer::Sound sound;
        sound.id = entry.id;
        sound.name = entry.name;
        sound.volume = 1.0f;
        sound.pitch = 1.0f;
        sound.loop = false;
        sounds.Register(sound);
    }

    struct ElementEntry {
        const char* name;
        int kind;
        glm::vec4 color;
        glm::vec2 size;
        glm::vec2 position;
        const char* text;
    };
    const glm::vec4 buttonColor{0.18f, 0.18f, 0.22f, 1.0f};
    // The buttons sit inside the 28-unit bar, from y 4 to 24, with gaps of 10 between them: the
    // first spans x 10 to 130 and the next starts at 140.
    const ElementEntry elementEntries[] = {
        {"TopBar", 0, {0.1f, 0.1f, 0.12f, 0.85f}, {1280.0f, 28.0f}, {0.0f, 0.0f}, ""},
        {"PlayerListButton", 5, buttonColor, {120.0f, 20.0f}, {10.0f, 4.0f}, "Players"},
        {"ChatToggle", 5, buttonColor, {80.0f, 20.0f}, {140.0f, 4.0f}, "Chat"},
        {"MenuToggle", 5, buttonColor, {80.0f, 20.0f}, {230.0f, 4.0f}, "Menu"},
    };
    for (const ElementEntry& entry : elementEntries) {
        GUIElementRegistry::Element element;
        element.name = entry.name;
        element.kind = entry.kind;
        element.color = entry.color;
        element.size = entry.size;
        element.position = entry.position;
        element.text = entry.text;
        // The id is left empty, so Add generates it: "gui_0" to "gui_3" in table order when the
        // registry starts empty.
        gui.Add(element);
    }
}

void GameInstance::Tick(float dt) {
    scripts.TickAll(dt);
}

// Assigning fresh objects releases the old contents and leaves the instance ready for another
// Init.
void GameInstance::Shutdown() {
    scripts = ScriptRuntime();
    events = EventBus();
    players = PlayerRegistry();
    sounds = SoundPlayer();
    gui = GUIElementRegistry();
}

}  // namespace Game
