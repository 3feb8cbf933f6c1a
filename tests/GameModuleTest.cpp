#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/PhysicsSystem.h"
#include "engine/World.h"
#include "game/GameModule.h"
#include "tests/support/GLContext.h"

using Game::BaseplateModule;
using Game::GameModule;
using Game::GameRegistry;

namespace {

// A module with nothing but an id, which also serves as its name and description. Build does
// nothing, so no GL context is needed.
class NamedModule : public GameModule {
public:
    explicit NamedModule(std::string id) : id_(std::move(id)) {}
    const std::string& GetId() const override { return id_; }
    const std::string& GetDisplayName() const override { return id_; }
    const std::string& GetDescription() const override { return id_; }
    glm::vec3 GetSpawnPosition() const override { return glm::vec3(0.0f); }
    void Build(Engine::World*, unsigned int) override {}

private:
    // The getters return references to this string, so they are valid only as long as the module
    // lives.
    std::string id_;
};

TEST(GameRegistryTest, FirstRegistrationOfAnIdWinsAndLookupIsExact) {
    GameRegistry registry;
    auto baseplate = std::make_shared<BaseplateModule>();
    registry.Register(baseplate);
    // A null module is ignored, and so is the next one, whose id is already taken. The list stays
    // at one entry, and the pointer comparison shows it is the first object.
    registry.Register(nullptr);
    registry.Register(std::make_shared<NamedModule>("baseplate"));
    ASSERT_EQ(registry.List().size(), 1u);
    EXPECT_EQ(registry.List()[0], baseplate);

    auto arena = std::make_shared<NamedModule>("arena");
    registry.Register(arena);
    const auto list = registry.List();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], baseplate);
    EXPECT_EQ(list[1], arena);

    EXPECT_EQ(registry.Find("baseplate"), baseplate);
    EXPECT_EQ(registry.Find("arena"), arena);
    EXPECT_EQ(registry.Find("Baseplate"), nullptr) << "the display name is not an id";
    EXPECT_EQ(registry.Find("baseplat"), nullptr);
    EXPECT_EQ(registry.Find("baseplate "), nullptr);
    EXPECT_EQ(registry.Find(""), nullptr);

    // List is a copy: changing it leaves the registry alone.
    auto copy = registry.List();
    copy.clear();
    EXPECT_EQ(registry.List().size(), 2u);
}

TEST(GameRegistryTest, InstanceIsOneProcessWideRegistry) {
    GameRegistry& a = GameRegistry::Instance();
    GameRegistry& b = GameRegistry::Instance();
    EXPECT_EQ(&a, &b);
    // The registry is shared by the whole process and may already hold modules, so the test
    // measures growth instead of a fixed size.
    const size_t before = a.modules.size();
    a.Register(std::make_shared<NamedModule>("instance-test"));
    EXPECT_EQ(b.modules.size(), before + 1);
    EXPECT_NE(b.Find("instance-test"), nullptr);
}

TEST(BaseplateModuleTest, DescribesItself) {
    BaseplateModule module;
    EXPECT_EQ(module.GetId(), "baseplate");
    EXPECT_EQ(module.GetDisplayName(), "Baseplate");
    EXPECT_EQ(module.GetDescription(), "200x200 grid baseplate with 4 pillars and 3 pushable cubes");
    EXPECT_EQ(module.GetSpawnPosition(), glm::vec3(0.0f, 2.1666665f, 0.0f));
    // Floats just above 2 are about 0.00000024 apart, so the two literals are neighbouring values.
    // This line shows that the check above really tells them apart.
    EXPECT_NE(module.GetSpawnPosition().y, 2.1666667f);
    // The strings outlive any one module object.
    const std::string* id = &module.GetId();
    // The temporary module is gone after this statement, but only the address is compared. An
    // equal address means the id is shared between objects, not stored in each.
    EXPECT_EQ(&BaseplateModule().GetId(), id);
}

// One expected entity. All fields are compared exactly, so the table must hold the very float
// values that Build produces.
struct Expected {
    const char* name;
    glm::vec3 position;
    glm::vec3 scale;
    glm::vec3 color;
    bool isStatic;
};

// Member order matters: ctx is constructed first and destroyed last, so the context outlives the
// world and the meshes its entities hold. GoogleTest makes a new fixture for each test, so no
// world is carried over.
class BaseplateBuildTest : public ::testing::Test {
protected:
    TestSupport::GLContext ctx;
    Engine::World world;
    BaseplateModule module;
};

TEST_F(BaseplateBuildTest, BuildReplacesTheWorldWithTheNineEntitiesInOrder) {
    REQUIRE_GL_CONTEXT(ctx);
    // Build must clear both of these, or the count of nine and every index below would be off.
    world.AddEntity("Leftover", Engine::Transform{}, Engine::Mesh::CreateBox(1, 1, 1), {1, 1, 1}, true);
    world.AddEntity("remote_abcdefgh", Engine::Transform{}, Engine::Mesh::CreateBox(1, 1, 1), {1, 1, 1}, true);
    module.Build(&world, 0);

    // Positions are centres, and everything but the plate stands on y = 0. A pillar 2 high is
    // centred at 1, a cube 1 high at 0.5, and the player, 2.3333335 high, at 1.1666667.
    const glm::vec3 pillar(0.9f, 0.6f, 0.2f), green(0.2f, 0.8f, 0.4f);
    const Expected table[] = {
        {"Baseplate", {0, -0.5f, 0}, {1, 1, 1}, {0.55f, 0.55f, 0.58f}, true},
        {"Pillar", {-25, 1, -25}, {1, 2, 1}, pillar, true},
        {"Pillar", {25, 1, -25}, {1, 2, 1}, pillar, true},
        {"Pillar", {-25, 1, 25}, {1, 2, 1}, pillar, true},
        {"Pillar", {25, 1, 25}, {1, 2, 1}, pillar, true},
        {"Pushable", {3.0f, 0.5f, 2}, {1, 1, 1}, green, false},
        {"Pushable", {4.2f, 0.5f, 2}, {1, 1, 1}, green, false},
        {"Pushable", {5.4f, 0.5f, 2}, {1, 1, 1}, green, false},
        {"Player", {0, 1.1666667f, 0}, {0.8f, 2.3333335f, 0.8f}, {0.2f, 0.5f, 1.0f}, false},
    };
    ASSERT_EQ(world.entities.size(), 9u);
    for (size_t k = 0; k < 9; ++k) {
        const Engine::Entity& e = *world.entities[k];
        const Expected& x = table[k];
        EXPECT_EQ(e.name, x.name) << k;
        EXPECT_EQ(e.transform.position, x.position) << k;
        EXPECT_EQ(e.transform.rotation, glm::vec3(0.0f)) << k;
        EXPECT_EQ(e.transform.scale, x.scale) << k;
        EXPECT_EQ(e.transform.localMatrix, glm::mat4(1.0f)) << k;
        EXPECT_EQ(e.color, x.color) << k;
        EXPECT_EQ(e.isStatic, x.isStatic) << k;
        ASSERT_NE(e.mesh, nullptr) << k;
        // A box has six faces of two triangles, which makes 36 indices. The plate is a box too.
        EXPECT_EQ(e.mesh->indexCount, 36u) << k;
        // Build was given texture 0, which leaves even the plate untextured.
        EXPECT_EQ(e.texture, 0u) << k;
        EXPECT_FALSE(e.useTexture) << k;
        EXPECT_EQ(e.velocity, glm::vec3(0.0f)) << k;
    }

    // Building again gives the same nine, not eighteen.
    module.Build(&world, 0);
    EXPECT_EQ(world.entities.size(), 9u);
    // A null world must be accepted without a crash.
    module.Build(nullptr, 0);
}

TEST_F(BaseplateBuildTest, OnlyTheBaseplateCarriesTheGridTexture) {
    REQUIRE_GL_CONTEXT(ctx);
    // Nothing is drawn here, so 42 need not name a real texture; the test only follows the number
    // into the entity.
    module.Build(&world, 42);
    ASSERT_EQ(world.entities.size(), 9u);
    EXPECT_EQ(world.entities[0]->texture, 42u);
    EXPECT_TRUE(world.entities[0]->useTexture);
    for (size_t k = 1; k < 9; ++k) {
        EXPECT_EQ(world.entities[k]->texture, 0u) << k;
        EXPECT_FALSE(world.entities[k]->useTexture) << k;
    }
}

TEST_F(BaseplateBuildTest, PushablesComeToRestOnThePlateWhileTheRestStays) {
    REQUIRE_GL_CONTEXT(ctx);
    module.Build(&world, 0);
    // The plate's scale is 1, so its width of 200 comes from the mesh itself. Centred at y = -0.5
    // with its top at 0, it gives the surface the cubes land on.
    const Engine::AABB plate = world.entities[0]->GetWorldAABB();
    EXPECT_NEAR(plate.min.x, -100.0f, 1e-4f);
    EXPECT_NEAR(plate.max.x, 100.0f, 1e-4f);
    EXPECT_NEAR(plate.max.y, 0.0f, 1e-6f);
    const Engine::AABB pillar = world.entities[1]->GetWorldAABB();
    EXPECT_NEAR(pillar.min.y, 0.0f, 1e-6f);
    EXPECT_NEAR(pillar.max.y, 2.0f, 1e-6f);

    // Two seconds of steps: the cubes settle on the plate's top face instead of falling through.
    for (int frame = 0; frame < 120; ++frame) Engine::PhysicsSystem::Update(&world, 1.0f / 60.0f);
    // Static entities must not move at all, hence exact equality: the plate stays at -0.5 and the
    // four pillars at 1.
    for (size_t k = 0; k < 5; ++k) EXPECT_EQ(world.entities[k]->transform.position.y, k == 0 ? -0.5f : 1.0f);
    for (size_t k = 5; k < 8; ++k) {
        const Engine::AABB cube = world.entities[k]->GetWorldAABB();
        EXPECT_NEAR(cube.min.y, 0.0f, 0.01f) << k;
        EXPECT_TRUE(world.entities[k]->grounded) << k;
        // Cubes 1 wide stand 1.2 apart, so a gap of 0.2 keeps them from pushing each other. For k
        // = 7 the expected x is 3 + 1.2 * 2 = 5.4.
        EXPECT_NEAR(world.entities[k]->transform.position.x, 3.0f + 1.2f * static_cast<float>(k - 5), 1e-4f) << k;
    }
    EXPECT_EQ(world.entities[8]->transform.position, glm::vec3(0, 1.1666667f, 0)) << "the player is skipped";
}

}  // namespace
