#include "engine/World.h"

#include <algorithm>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

namespace Engine {

glm::mat4 Transform::GetLocalMatrix() const {
    glm::mat4 m = glm::translate(glm::mat4(1.0f), position);
    m = glm::rotate(m, rotation.y, glm::vec3(0.0f, 1.0f, 0.0f));
    m = glm::rotate(m, rotation.x, glm::vec3(1.0f, 0.0f, 0.0f));
    m = glm::rotate(m, rotation.z, glm::vec3(0.0f, 0.0f, 1.0f));
    m = glm::scale(m, scale);
    localMatrix = m;
    return m;
}

Entity::Entity(std::string entityName, Transform entityTransform, Mesh* entityMesh,
               const glm::vec3& entityColor, bool entityIsStatic)
    : name(std::move(entityName)),
      transform(entityTransform),
      mesh(entityMesh),
      color(entityColor),
      isStatic(entityIsStatic) {}

// Members go in reverse order: the mesh before the name.
Entity::~Entity() = default;

AABB Entity::GetWorldAABB() const {
    constexpr float kLargest = std::numeric_limits<float>::max();
    AABB box;
    box.min = glm::vec3(kLargest);
    box.max = glm::vec3(-kLargest);
    if (!mesh) return box;

    const glm::mat4 m = transform.GetLocalMatrix();
    for (int corner = 0; corner < 8; ++corner) {
        const glm::vec4 local((corner & 1) ? mesh->boundsMax.x : mesh->boundsMin.x,
                              (corner & 2) ? mesh->boundsMax.y : mesh->boundsMin.y,
                              (corner & 4) ? mesh->boundsMax.z : mesh->boundsMin.z, 1.0f);
        const glm::vec3 p = glm::vec3(m * local);
        box.min = glm::min(box.min, p);
        box.max = glm::max(box.max, p);
    }
    return box;
}

World::~World() { Clear(); }

Entity* World::AddEntity(std::string name, Transform transform, Mesh* mesh, const glm::vec3& color,
                         bool isStatic) {
    // The mesh is ours from here on, even if making the entity fails.
    std::unique_ptr<Mesh> meshGuard(mesh);
    auto entity = std::make_unique<Entity>(std::move(name), transform, mesh, color, isStatic);
    meshGuard.release();
    Entity* raw = entity.get();
    // If the list cannot grow, the unique pointer takes the entity and its mesh with it.
    entities.push_back(std::move(entity));
    return raw;
}

Entity* World::FindByName(const std::string& name) {
    for (const auto& entity : entities) {
        if (entity->name == name) return entity.get();
    }
    return nullptr;
}

void World::RemoveEntity(Entity* entity) {
    if (!entity) return;
    auto it = std::find_if(entities.begin(), entities.end(),
                           [entity](const std::unique_ptr<Entity>& e) { return e.get() == entity; });
    if (it == entities.end()) return;
    std::unique_ptr<Entity> removed = std::move(*it);
    entities.erase(it);
}

void World::Clear() {
    // First to last, each with its mesh.
    for (auto& entity : entities) entity.reset();
    entities.clear();
}

}  // namespace Engine
