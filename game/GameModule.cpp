/*
 * Supplies the built-in scene and the process-wide list that scenes are looked up in. Build
 * empties a world and refills it with boxes whose undersides rest at y = 0, apart from the plate,
 * whose top face is at that height. A module has to be registered before Find can return it, and
 * whoever finds it then calls Build with a world of their own.
 */
#include "game/GameModule.h"

#include "engine/Mesh.h"
#include "engine/World.h"

namespace Game {

const std::string& BaseplateModule::GetId() const {
    static const std::string id = "baseplate";
    return id;
}

const std::string& BaseplateModule::GetDisplayName() const {
    static const std::string displayName = "Baseplate";
    return displayName;
}

const std::string& BaseplateModule::GetDescription() const {
    static const std::string description = "200x200 grid baseplate with 4 pillars and 3 pushable cubes";
    return description;
}

// Half the player's height is 1.1666667, so the box starts with its underside about 1 unit above
// the plate and drops onto it.
glm::vec3 BaseplateModule::GetSpawnPosition() const { return glm::vec3(0.0f, 2.1666665f, 0.0f); }

namespace {

Engine::Transform MakeTransform(const glm::vec3& position, const glm::vec3& scale) {
    Engine::Transform t;
    t.position = position;
    t.rotation = glm::vec3(0.0f);
    t.scale = scale;
    t.localMatrix = glm::mat4(1.0f);
    return t;
}

}  // namespace

void BaseplateModule::Build(Engine::World* world, unsigned int gridTexture) {
    if (!world) return;
    world->Clear();

    const glm::vec3 unit(1.0f);
    // The plate is 1 thick and centred at -0.5, so its top is at y = 0, the same height as the
    // player controller's own floor.
    Engine::Entity* plate =
        world->AddEntity("Baseplate", MakeTransform({0.0f, -0.5f, 0.0f}, unit),
                         Engine::Mesh::CreateBox(200.0f, 1.0f, 200.0f), {0.55f, 0.55f, 0.58f}, true);
    if (gridTexture != 0) {
        plate->texture = gridTexture;
        plate->useTexture = true;
    }

    const glm::vec3 pillarColor(0.9f, 0.6f, 0.2f);
    const glm::vec3 pillarScale(1.0f, 2.0f, 1.0f);
    for (const glm::vec3& p : {glm::vec3(-25.0f, 1.0f, -25.0f), glm::vec3(25.0f, 1.0f, -25.0f),
                               glm::vec3(-25.0f, 1.0f, 25.0f), glm::vec3(25.0f, 1.0f, 25.0f)}) {
        world->AddEntity("Pillar", MakeTransform(p, pillarScale), Engine::Mesh::CreateBox(1.0f, 1.0f, 1.0f),
                         pillarColor, true);
    }

    for (int j = 0; j < 3; ++j) {
        // Gives x = 3.0, 4.2 and 5.4, which leaves gaps of 0.2 between the unit cubes.
        const float x = 3.0f + 1.2f * static_cast<float>(j);
        world->AddEntity("Pushable", MakeTransform({x, 0.5f, 2.0f}, unit),
                         Engine::Mesh::CreateBox(1.0f, 1.0f, 1.0f), {0.2f, 0.8f, 0.4f}, false);
    }

    // The name matters: the player controller skips "Player" in its collisions, and drawing finds
    // this box by that name to move it.
    world->AddEntity("Player", MakeTransform({0.0f, 1.1666667f, 0.0f}, {0.8f, 2.3333335f, 0.8f}),
                     Engine::Mesh::CreateBox(1.0f, 1.0f, 1.0f), {0.2f, 0.5f, 1.0f}, false);
}

GameRegistry& GameRegistry::Instance() {
    static GameRegistry g;
    return g;
}

void GameRegistry::Register(std::shared_ptr<GameModule> module) {
    // Dropping null here lets the loops below dereference each entry without a check.
    if (!module) return;
    for (const auto& existing : modules) {
        if (existing->GetId() == module->GetId()) return;
    }
    modules.push_back(std::move(module));
}

std::shared_ptr<GameModule> GameRegistry::Find(const std::string& id) const {
    for (const auto& module : modules) {
        if (module->GetId() == id) return module;
    }
    return nullptr;
}

// Returns a copy of the list that shares the modules, so a later Register doesn't show up in a
// list taken earlier.
std::vector<std::shared_ptr<GameModule>> GameRegistry::List() const { return modules; }

}  // namespace Game
