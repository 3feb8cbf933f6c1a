#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/Mesh.h"
#include "engine/Physics.h"

namespace Engine {

// Placement of an entity. `localMatrix` caches the last GetLocalMatrix result.
struct Transform {
    glm::vec3 position{0.0f};
    glm::vec3 rotation{0.0f};  // Euler angles in radians about x, y, z
    glm::vec3 scale{1.0f};
    mutable glm::mat4 localMatrix{1.0f};

    // T * Ry * Rx * Rz * S.
    glm::mat4 GetLocalMatrix() const;
};

class Entity {
public:
    Entity(std::string name, Transform transform, Mesh* mesh, const glm::vec3& color, bool isStatic);
    ~Entity();

    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    // The mesh's extent carried through the local matrix; empty without a mesh.
    // Kept from the last call while neither the transform nor the mesh bounds
    // changed, so the passes over the world do not rebuild it at every test.
    AABB GetWorldAABB() const;
    // The transform's local matrix, kept the same way.
    const glm::mat4& GetLocalMatrix() const;

    glm::vec3 velocity{0.0f};
    bool grounded = false;
    std::string name;
    Transform transform;
    std::unique_ptr<Mesh> mesh;
    glm::vec3 color{1.0f};
    bool isStatic = false;
    uint32_t texture = 0;
    bool useTexture = false;

private:
    // Bit-for-bit copies of what the cached matrix and box were made from:
    // equal inputs give equal results, and any write to the transform shows.
    struct Placement {
        glm::vec3 position;
        glm::vec3 rotation;
        glm::vec3 scale;
    };
    struct Cache {
        bool matrixValid = false;
        Placement placement{};
        glm::mat4 matrix{1.0f};
        bool boxValid = false;
        glm::vec3 boundsMin{0.0f};
        glm::vec3 boundsMax{0.0f};
        AABB box;
    };
    const glm::mat4& CurrentMatrix() const;
    mutable Cache cache_;
};

// Ordered list of owned entities; order is insertion order.
class World {
public:
    World() = default;
    ~World();

    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Takes over the mesh; the returned pointer stays valid until the entity
    // is removed or the world cleared or destroyed.
    Entity* AddEntity(std::string name, Transform transform, Mesh* mesh, const glm::vec3& color,
                      bool isStatic);
    Entity* FindByName(const std::string& name);
    void RemoveEntity(Entity* entity);
    // Removes every listed entity in one pass over the list (addresses not in
    // the world, null included, are ignored); the rest keep their order.
    void RemoveEntities(std::vector<Entity*> doomed);
    void Clear();

    std::vector<std::unique_ptr<Entity>> entities;
};

}  // namespace Engine
