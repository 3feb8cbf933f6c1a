/*
 * Places entities in the world and owns them together with their meshes. An entity rebuilds its
 * matrix when the transform's bits differ from those last used, and its world box when the matrix
 * or the mesh bounds changed. The box query goes through the matrix query first, because that is
 * where an outdated box is marked invalid. World keeps entities in insertion order and identifies
 * them by address when removing them.
 */
#include "engine/World.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

namespace Engine {

// A point is scaled first, then turned about z, x and y, then moved. With scale 2, no rotation and
// position (5, 0, 0), the local point (1, 0, 0) lands at (7, 0, 0).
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

namespace {

using Bits = std::array<std::uint32_t, 3>;

// Unlike float comparison, an unchanged NaN counts as equal and does not force a rebuild on each
// call; +0 and -0 count as different, which costs one rebuild.
bool SameBits(const glm::vec3& a, const glm::vec3& b) { return std::bit_cast<Bits>(a) == std::bit_cast<Bits>(b); }

}  // namespace

// The transform is public and can be written without notice, so changes are found by comparison.
// The returned reference points into the cache, and its contents change when a later call rebuilds
// the matrix.
const glm::mat4& Entity::CurrentMatrix() const {
    Placement& seen = cache_.placement;
    if (!cache_.matrixValid || !SameBits(seen.position, transform.position) ||
        !SameBits(seen.rotation, transform.rotation) || !SameBits(seen.scale, transform.scale)) {
        seen = {transform.position, transform.rotation, transform.scale};
        cache_.matrix = transform.GetLocalMatrix();
        cache_.matrixValid = true;
        cache_.boxValid = false;
    }
    return cache_.matrix;
}

const glm::mat4& Entity::GetLocalMatrix() const { return CurrentMatrix(); }

AABB Entity::GetWorldAABB() const {
    constexpr float kLargest = std::numeric_limits<float>::max();
    // Minimum above maximum marks the empty box; growing it by a point yields that point alone.
    if (!mesh) {
        AABB empty;
        empty.min = glm::vec3(kLargest);
        empty.max = glm::vec3(-kLargest);
        return empty;
    }

    // Must run before boxValid is tested, since it clears that flag when the transform has
    // changed.
    const glm::mat4& m = CurrentMatrix();
    if (cache_.boxValid && SameBits(cache_.boundsMin, mesh->boundsMin) &&
        SameBits(cache_.boundsMax, mesh->boundsMax)) {
        return cache_.box;
    }
    AABB box;
    box.min = glm::vec3(kLargest);
    box.max = glm::vec3(-kLargest);
    // Each bit of the index picks the minimum or maximum on one axis: corner 5, binary 101, takes
    // maximum x, minimum y and maximum z. All eight are needed because rotation can make any of
    // them the extreme.
    for (int corner = 0; corner < 8; ++corner) {
        const glm::vec4 local((corner & 1) ? mesh->boundsMax.x : mesh->boundsMin.x,
                              (corner & 2) ? mesh->boundsMax.y : mesh->boundsMin.y,
                              (corner & 4) ? mesh->boundsMax.z : mesh->boundsMin.z, 1.0f);
        const glm::vec3 p = glm::vec3(m * local);
        box.min = glm::min(box.min, p);
        box.max = glm::max(box.max, p);
    }
    cache_.boundsMin = mesh->boundsMin;
    cache_.boundsMax = mesh->boundsMax;
    cache_.box = box;
    cache_.boxValid = true;
    return box;
}

// Clears explicitly to fix the destruction order, which std::vector's own destructor leaves
// unspecified.
World::~World() { Clear(); }

Entity* World::AddEntity(std::string name, Transform transform, Mesh* mesh, const glm::vec3& color,
                         bool isStatic) {
    // The mesh is ours from here on, even if making the entity fails.
    std::unique_ptr<Mesh> meshGuard(mesh);
    auto entity = std::make_unique<Entity>(std::move(name), transform, mesh, color, isStatic);
    // Only now does the entity own the mesh; without the release both owners would delete it.
    meshGuard.release();
    Entity* raw = entity.get();
    // If the list cannot grow, the unique pointer takes the entity and its mesh with it.
    entities.push_back(std::move(entity));
    return raw;
}

// A linear search: with duplicate names the earliest added entity wins, and null means none
// matched.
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
    // Moved out first, so the entity is destroyed after the list has closed up.
    std::unique_ptr<Entity> removed = std::move(*it);
    entities.erase(it);
}

void World::RemoveEntities(std::vector<Entity*> doomed) {
    if (doomed.empty()) return;
    // std::less gives a total order even for unrelated pointers, and the binary search below must
    // use the same one.
    std::sort(doomed.begin(), doomed.end(), std::less<Entity*>());
    // One stable pass: each removed entity is destroyed as the list closes over it.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        if (std::binary_search(doomed.begin(), doomed.end(), entities[i].get(), std::less<Entity*>())) {
            entities[i].reset();
            continue;
        }
        // With A, B, C, D and B, D doomed, C moves to slot 1 and kept ends at 2; the slots past it
        // are null and are cut off below.
        if (kept != i) entities[kept] = std::move(entities[i]);
        ++kept;
    }
    entities.resize(kept);
}

void World::Clear() {
    // First to last, each with its mesh.
    for (auto& entity : entities) entity.reset();
    entities.clear();
}

}  // namespace Engine
