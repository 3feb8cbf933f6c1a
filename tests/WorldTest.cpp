/*
 * Checks entity matrices, collision boxes and the World's ownership of entities and meshes against
 * values worked out apart from the engine. Entities are made with AddEntity, edited through their
 * public fields and asked again, so cached answers have to notice changes that nobody announces.
 * Release of a mesh is observed by asking OpenGL about its vertex array name, which must be copied
 * out before the entity goes. Except for the pure matrix test, the tests share a fixture whose GL
 * context outlives the World made in the test body, since deleting a mesh needs that context.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "engine/Physics.h"
#include "engine/World.h"
#include "tests/support/GLCallRecorder.h"
#include "tests/support/GLContext.h"

using Engine::AABB;
using Engine::Entity;
using Engine::Mesh;
using Engine::Transform;
using Engine::World;

namespace {

// Rotation is in radians about x, y and z. The scale defaults to 1, because a zero scale would
// collapse every box to a point.
Transform MakeTransform(glm::vec3 position, glm::vec3 scale = glm::vec3(1.0f), glm::vec3 rotation = glm::vec3(0.0f)) {
    Transform t;
    t.position = position;
    t.rotation = rotation;
    t.scale = scale;
    return t;
}

// The tolerance is absolute. Near 100 neighbouring floats are about 0.0000076 apart, so the
// default admits an error of one step there and no more.
void ExpectVecNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Translation x rotation about Y x about X x about Z x scale, built here from
// the transform's fields, so that no cache of the engine's is asked.
glm::mat4 ExpectedLocalMatrix(const Transform& t) {
    // GLM multiplies each new factor on the right, so the call made last acts first on a vertex:
    // scale, then z, x, y, and the translation at the end.
    glm::mat4 m = glm::translate(glm::mat4(1.0f), t.position);
    m = glm::rotate(m, t.rotation.y, glm::vec3(0, 1, 0));
    m = glm::rotate(m, t.rotation.x, glm::vec3(1, 0, 0));
    m = glm::rotate(m, t.rotation.z, glm::vec3(0, 0, 1));
    return glm::scale(m, t.scale);
}

// Largest difference between two matrices, element by element.
float MaxDifference(const glm::mat4& a, const glm::mat4& b) {
    float d = 0.0f;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) d = std::max(d, std::abs(a[c][r] - b[c][r]));
    }
    return d;
}

// Names come out in list order, so one comparison checks both who is left and in which order.
std::vector<std::string> Names(const World& world) {
    std::vector<std::string> out;
    for (const auto& e : world.entities) out.push_back(e->name);
    return out;
}

// The context member is built before the test body and destroyed after it, so a World local to the
// body still has a context when its meshes are deleted.
class WorldTest : public ::testing::Test {
protected:
    TestSupport::GLContext ctx;
};

TEST(TransformTest, LocalMatrixAppliesScaleThenZThenXThenYThenTranslation) {
    // All three angles are nonzero and the scale is uneven. With a turn about a single axis the
    // rotation orders would agree and the test would prove nothing.
    const Transform t = MakeTransform({1.5f, -2.0f, 3.0f}, {2.0f, 0.5f, 3.0f}, {0.3f, 0.7f, -1.1f});
    const glm::mat4 expected = ExpectedLocalMatrix(t);

    // The order matters: Y-Z-X gives a visibly different matrix.
    glm::mat4 otherOrder = glm::translate(glm::mat4(1.0f), t.position);
    // Same angles as t, with the x and z turns exchanged.
    otherOrder = glm::rotate(otherOrder, 0.7f, glm::vec3(0, 1, 0));
    otherOrder = glm::rotate(otherOrder, -1.1f, glm::vec3(0, 0, 1));
    otherOrder = glm::rotate(otherOrder, 0.3f, glm::vec3(1, 0, 0));
    otherOrder = glm::scale(otherOrder, t.scale);

    const glm::mat4 m = t.GetLocalMatrix();
    float differenceFromOther = 0.0f;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(m[c][r], expected[c][r], 1e-5f) << "column " << c << " row " << r;
            // Compared exactly, because the cached matrix has to be the very value that was
            // returned, not a second calculation of it.
            EXPECT_EQ(t.localMatrix[c][r], m[c][r]) << "the result is cached";
            differenceFromOther = std::max(differenceFromOther, std::abs(m[c][r] - otherOrder[c][r]));
        }
    }
    // Guards the test itself: if both orders gave nearly the same matrix, the comparison above
    // could not tell them apart.
    EXPECT_GT(differenceFromOther, 0.1f);
}

TEST_F(WorldTest, CollisionBoxIsTheMeshExtentThroughTheTransform) {
    // Creating a mesh makes GL objects, so the context is checked before the first one.
    REQUIRE_GL_CONTEXT(ctx);
    World world;
    Entity* player = world.AddEntity("Player", MakeTransform({0, 1.1666667f, 0}, {0.8f, 2.3333335f, 0.8f}),
                                     Mesh::CreateBox(1, 1, 1), {1, 1, 1}, false);
    AABB box = player->GetWorldAABB();
    // The centre is half the height above the ground: 1.1666667 minus 2.3333335 / 2 puts the feet
    // at y = 0. In x and z the half width is 0.8 / 2 = 0.4.
    ExpectVecNear(box.min, {-0.4f, 0.0f, -0.4f});
    ExpectVecNear(box.max, {0.4f, 2.3333335f, 0.4f});

    // A 200 x 1 x 200 mesh at unit scale collides over all of its drawn extent.
    Entity* plate = world.AddEntity("Baseplate", MakeTransform({0, -0.5f, 0}), Mesh::CreateBox(200, 1, 200),
                                    {1, 1, 1}, true);
    box = plate->GetWorldAABB();
    // Half the mesh height is 0.5 around y = -0.5, so the plate reaches from -1 to 0 and its top
    // is the ground plane.
    ExpectVecNear(box.min, {-100.0f, -1.0f, -100.0f});
    ExpectVecNear(box.max, {100.0f, 0.0f, 100.0f});

    // Mesh extent and scale combine: a 2 x 1 x 1 box scaled by 3 in y.
    Entity* bar = world.AddEntity("Bar", MakeTransform({1, 0, 0}, {1, 3, 1}), Mesh::CreateBox(2, 1, 1),
                                  {1, 1, 1}, true);
    box = bar->GetWorldAABB();
    // In x the mesh's half width 1 around position 1 gives 0 to 2; in y the half height 0.5 times
    // scale 3 gives 1.5 either way.
    ExpectVecNear(box.min, {0.0f, -1.5f, -0.5f});
    ExpectVecNear(box.max, {2.0f, 1.5f, 0.5f});

    // A quarter turn about y swaps the x and z extents.
    Entity* turned = world.AddEntity("Turned", MakeTransform({0, 0, 0}, {2, 1, 1}, {0, 1.5707964f, 0}),
                                     Mesh::CreateBox(1, 1, 1), {1, 1, 1}, true);
    box = turned->GetWorldAABB();
    // The angle is a quarter turn in radians. The half extent along x, 1 after scaling, ends up
    // along z, and the 0.5 along z ends up along x.
    ExpectVecNear(box.min, {-0.5f, -0.5f, -1.0f});
    ExpectVecNear(box.max, {0.5f, 0.5f, 1.0f});
    EXPECT_NE(turned->transform.localMatrix, glm::mat4(1.0f)) << "GetWorldAABB refreshes the cached matrix";
}

TEST_F(WorldTest, EntityWithoutMeshHasTheEmptyBoxAndNeverCollides) {
    REQUIRE_GL_CONTEXT(ctx);
    World world;
    Entity* ghost = world.AddEntity("Ghost", MakeTransform({0, 0, 0}, {5, 5, 5}), nullptr, {1, 1, 1}, false);
    const AABB box = ghost->GetWorldAABB();
    const float big = std::numeric_limits<float>::max();
    // The empty box is inside out, with min at the largest float and max at its negative, so it
    // can be grown by min and max and overlaps nothing.
    EXPECT_EQ(box.min, glm::vec3(big));
    EXPECT_EQ(box.max, glm::vec3(-big));

    // Huge but still far below the largest float, and tried in both argument positions, since
    // either side of the check may be the empty box.
    const AABB everything{glm::vec3(-1e30f), glm::vec3(1e30f)};
    EXPECT_FALSE(Engine::Physics::CheckAABBvsAABB(box, everything).hit);
    EXPECT_FALSE(Engine::Physics::CheckAABBvsAABB(everything, box).hit);
}

TEST_F(WorldTest, AddEntityTakesOverTheMeshAndSetsDefaults) {
    REQUIRE_GL_CONTEXT(ctx);
    World world;
    // The raw pointer passes to the entity, so the test must not delete it. It is kept only to
    // compare addresses.
    Mesh* mesh = Mesh::CreateBox(1, 1, 1);
    Entity* e = world.AddEntity("Box", MakeTransform({1, 2, 3}), mesh, {0.1f, 0.2f, 0.3f}, true);
    ASSERT_EQ(world.entities.size(), 1u);
    EXPECT_EQ(world.entities[0].get(), e);
    EXPECT_EQ(e->mesh.get(), mesh);
    EXPECT_EQ(e->name, "Box");
    EXPECT_EQ(e->transform.position, glm::vec3(1, 2, 3));
    EXPECT_EQ(e->color, glm::vec3(0.1f, 0.2f, 0.3f));
    EXPECT_TRUE(e->isStatic);
    EXPECT_EQ(e->velocity, glm::vec3(0.0f));
    EXPECT_FALSE(e->grounded);
    EXPECT_EQ(e->texture, 0u);
    EXPECT_FALSE(e->useTexture);
}

TEST_F(WorldTest, RemoveEntityKeepsOrderAndIgnoresUnknownPointers) {
    REQUIRE_GL_CONTEXT(ctx);
    World world;
    world.AddEntity("a", MakeTransform({0, 0, 0}), Mesh::CreateBox(1, 1, 1), {1, 1, 1}, true);
    Entity* b = world.AddEntity("b", MakeTransform({0, 0, 0}), Mesh::CreateBox(1, 1, 1), {1, 1, 1}, true);
    world.AddEntity("c", MakeTransform({0, 0, 0}), Mesh::CreateBox(1, 1, 1), {1, 1, 1}, true);
    // Read now, because b dangles once RemoveEntity has destroyed it.
    const GLuint removedVao = b->mesh->vao;

    World other;
    // The stranger has the same name as an entity of world, so a removal that matched by name
    // instead of by address would show up below.
    Entity* stranger = other.AddEntity("b", MakeTransform({0, 0, 0}), nullptr, {1, 1, 1}, true);
    world.RemoveEntity(stranger);
    world.RemoveEntity(nullptr);
    EXPECT_EQ(Names(world), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(other.entities.size(), 1u);

    world.RemoveEntity(b);
    EXPECT_EQ(Names(world), (std::vector<std::string>{"a", "c"}));
    EXPECT_FALSE(glIsVertexArray(removedVao)) << "the removed entity's mesh is released";
}

TEST_F(WorldTest, RemoveEntitiesTakesManyInOnePassAndKeepsTheRestInOrder) {
    REQUIRE_GL_CONTEXT(ctx);
    World world;
    std::vector<Entity*> all;
    for (const char* name : {"a", "b", "c", "d", "e", "f"})
        all.push_back(world.AddEntity(name, MakeTransform({0, 0, 0}), Mesh::CreateBox(1, 1, 1), {1, 1, 1}, true));
    // Both names are copied out before the removal destroys the entities that hold them.
    const GLuint bVao = all[1]->mesh->vao;
    const GLuint eVao = all[4]->mesh->vao;
    World other;
    // Named like all[2], which must stay, so matching by name would wrongly take that one out.
    Entity* stranger = other.AddEntity("c", MakeTransform({0, 0, 0}), nullptr, {1, 1, 1}, true);

    // Given out of list order, with a stranger, null and a repeat among them.
    world.RemoveEntities({all[4], stranger, all[1], nullptr, all[5], all[1]});
    EXPECT_EQ(Names(world), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_FALSE(glIsVertexArray(bVao));
    EXPECT_FALSE(glIsVertexArray(eVao));
    EXPECT_EQ(other.entities.size(), 1u);
    EXPECT_EQ(world.entities[1].get(), all[2]) << "the entities that stay are the same objects";

    world.RemoveEntities({});
    EXPECT_EQ(Names(world), (std::vector<std::string>{"a", "c", "d"}));
    // These three pointers are still good, because removing other entities neither moved nor
    // replaced the objects they point to.
    world.RemoveEntities({all[0], all[2], all[3]});
    EXPECT_TRUE(world.entities.empty());
}

// The box and matrix are kept between calls; every way of moving, turning,
// scaling or reshaping the entity must still show in the next answer.
TEST_F(WorldTest, KeptBoxAndMatrixFollowEveryChange) {
    REQUIRE_GL_CONTEXT(ctx);
    World world;
    Entity* e = world.AddEntity("e", MakeTransform({1, 2, 3}), Mesh::CreateBox(1, 1, 1), {1, 1, 1}, true);
    // Works out the box and matrix from the current fields and compares them with the engine's
    // answers. It runs after every single change, so a change the cache misses is reported under
    // its own label.
    auto expectFresh = [&](const char* what) {
        SCOPED_TRACE(what);
        AABB expected;
        // Starting from the inside-out box lets the first corner set both ends. Without a mesh
        // nothing is added, and this is already the expected empty box.
        expected.min = glm::vec3(std::numeric_limits<float>::max());
        expected.max = glm::vec3(-std::numeric_limits<float>::max());
        const glm::mat4 m = ExpectedLocalMatrix(e->transform);
        if (e->mesh) {
            for (int corner = 0; corner < 8; ++corner) {
                // Each bit of the corner number picks one axis: corner 5 is binary 101, so it
                // takes max x, min y and max z.
                const glm::vec3 local((corner & 1) ? e->mesh->boundsMax.x : e->mesh->boundsMin.x,
                                      (corner & 2) ? e->mesh->boundsMax.y : e->mesh->boundsMin.y,
                                      (corner & 4) ? e->mesh->boundsMax.z : e->mesh->boundsMin.z);
                const glm::vec3 p = glm::vec3(m * glm::vec4(local, 1.0f));
                expected.min = glm::min(expected.min, p);
                expected.max = glm::max(expected.max, p);
            }
        }
        const AABB box = e->GetWorldAABB();
        ExpectVecNear(box.min, expected.min);
        ExpectVecNear(box.max, expected.max);
        // The second call has nothing new to work out, and its answer must be exactly equal, not
        // merely close.
        EXPECT_EQ(e->GetWorldAABB().min, box.min) << "asked again";
        // The transform's own cache holds the matrix the entity's box came from.
        EXPECT_LT(MaxDifference(e->transform.localMatrix, m), 1e-5f) << "the transform's cached matrix";
        EXPECT_LT(MaxDifference(e->GetLocalMatrix(), m), 1e-5f) << "the entity's matrix";
    };
    expectFresh("as made");
    e->transform.position.x = 4.0f;
    expectFresh("moved on x");
    // Negative zero equals 0.0f but has different bits. Coming from z = 3, the unit box must now
    // span -0.5 to 0.5 in z.
    e->transform.position.z = -0.0f;
    expectFresh("z set to minus zero");
    e->transform.rotation.y = 0.7f;
    expectFresh("turned about y");
    e->transform.rotation.x = 0.2f;
    expectFresh("turned about x");
    e->transform.scale = glm::vec3(2.0f, 0.5f, 3.0f);
    expectFresh("scaled");
    Engine::Transform copy = e->transform;
    // The copy was taken with y at 2, so a matrix cached before this edit must not be used after
    // the assignment.
    copy.position.y = -7.0f;
    e->transform = copy;
    expectFresh("transform assigned whole");
    e->mesh.reset(Mesh::CreateBox(4, 1, 2));
    expectFresh("a larger mesh");
    // The mesh object stays the same while its bounds change to (-1, -1, -1) and (3, 2, 1), so
    // comparing mesh pointers is not enough to notice it.
    e->mesh->Upload({{{-1, -1, -1}, {0, 1, 0}, {0, 0}}, {{3, 2, 1}, {0, 1, 0}, {1, 1}}}, {0, 1, 0});
    expectFresh("the mesh uploaded again with other bounds");
    e->mesh.reset();
    expectFresh("no mesh");
    // The new mesh may be allocated at an address that a deleted one had, which is another reason
    // why the pointer alone cannot identify it.
    e->mesh.reset(Mesh::CreateBox(1, 1, 1));
    expectFresh("a mesh again");
}

TEST_F(WorldTest, FindByNameIsExactAndFindsTheFirst) {
    REQUIRE_GL_CONTEXT(ctx);
    World world;
    Entity* first = world.AddEntity("Player", MakeTransform({0, 0, 0}), nullptr, {1, 1, 1}, false);
    world.AddEntity("Player", MakeTransform({0, 0, 0}), nullptr, {1, 1, 1}, false);
    EXPECT_EQ(world.FindByName("Player"), first);
    EXPECT_EQ(world.FindByName("player"), nullptr);
    EXPECT_EQ(world.FindByName("Playe"), nullptr);
    // This string is seven characters long, with a zero at the end. A comparison that stopped at
    // the zero would take it for "Player".
    EXPECT_EQ(world.FindByName(std::string("Player\0", 7)), nullptr);
}

TEST_F(WorldTest, ClearDestroysFirstToLastAndTheWorldStaysUsable) {
    REQUIRE_GL_CONTEXT(ctx);
    World world;
    // Clearing a world that has no entities is allowed and changes nothing.
    world.Clear();
    EXPECT_TRUE(world.entities.empty());

    std::vector<std::string> expected;
    for (const char* name : {"one", "two", "three"}) {
        Entity* e = world.AddEntity(name, MakeTransform({0, 0, 0}), Mesh::CreateBox(1, 1, 1), {1, 1, 1}, true);
        // The expected log is collected in the order of adding, which is also the order in which
        // Clear must destroy.
        expected.push_back("glDeleteVertexArrays " + std::to_string(e->mesh->vao));
    }
    std::vector<std::string> deletedArrays;
    {
        // The recorder lives only around Clear, so the calls that created the meshes stay out of
        // the log.
        TestSupport::GLCallRecorder recorder;
        world.Clear();
        for (const std::string& call : recorder.Calls()) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            if (call.rfind("glDeleteVertexArrays", 0) == 0) deletedArrays.push_back(call);
        }
    }
    EXPECT_EQ(deletedArrays, expected);
    EXPECT_TRUE(world.entities.empty());

    Entity* again = world.AddEntity("again", MakeTransform({0, 0, 0}), nullptr, {1, 1, 1}, true);
    ASSERT_EQ(world.entities.size(), 1u);
    EXPECT_EQ(world.entities[0].get(), again);
}

TEST_F(WorldTest, DestroyingTheWorldReleasesEveryMesh) {
    REQUIRE_GL_CONTEXT(ctx);
    GLuint vao = 0;
    {
        World world;
        vao = world.AddEntity("box", MakeTransform({0, 0, 0}), Mesh::CreateBox(1, 1, 1), {1, 1, 1}, true)->mesh->vao;
        // Without this check, a name that was never a vertex array would pass the test after the
        // block as well.
        EXPECT_TRUE(glIsVertexArray(vao));
    }
    EXPECT_FALSE(glIsVertexArray(vao));
}

}  // namespace
