#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace Engine {
class World;
}

namespace Game {

// A loadable scene: identity for the games panel, a spawn point and a builder.
class GameModule {
public:
    virtual ~GameModule() = default;
    virtual const std::string& GetId() const = 0;
    virtual const std::string& GetDisplayName() const = 0;
    virtual const std::string& GetDescription() const = 0;
    virtual glm::vec3 GetSpawnPosition() const = 0;
    // Empties the world and adds the module's entities; gridTexture 0 means none.
    virtual void Build(Engine::World* world, unsigned int gridTexture) = 0;
};

// The built-in scene: a textured plate, four pillars, three pushable cubes and the player box.
class BaseplateModule : public GameModule {
public:
    ~BaseplateModule() override = default;
    const std::string& GetId() const override;
    const std::string& GetDisplayName() const override;
    const std::string& GetDescription() const override;
    glm::vec3 GetSpawnPosition() const override;
    void Build(Engine::World* world, unsigned int gridTexture) override;
};

// Process-wide list of modules in registration order; the first registration of an id wins.
class GameRegistry {
public:
    static GameRegistry& Instance();

    void Register(std::shared_ptr<GameModule> module);
    std::shared_ptr<GameModule> Find(const std::string& id) const;
    std::vector<std::shared_ptr<GameModule>> List() const;

    std::vector<std::shared_ptr<GameModule>> modules;
};

}  // namespace Game
