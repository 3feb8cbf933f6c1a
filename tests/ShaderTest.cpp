/*
 * Checks how Engine::Shader finds its two sources, compiles and links them, remembers uniform
 * locations and hands its program over on a move. Each test creates the GL context first, so it is
 * destroyed last and a shader going out of scope still has a context in which to delete its
 * program. Sources are either written to a temporary directory or named by paths that do not
 * exist, which brings in the embedded copies. Uniform values and program state are read back from
 * GL rather than from the shader object, so a wrong write cannot hide behind the object's own
 * bookkeeping.
 */
#include "engine/Shader.h"

#include "tests/support/GLCallRecorder.h"
#include "tests/support/GLContext.h"
#include "tests/support/TempDir.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <glm/gtc/type_ptr.hpp>

#include <stdexcept>
#include <string>
#include <vector>

using TestSupport::GLContext;
using TestSupport::TempDir;

namespace {

// Declares no uniforms, so every uniform found in a program built from this source comes from the
// fragment stage.
const char* kVert = "#version 410 core\nlayout(location = 0) in vec3 aPosition;\n"
                    "void main() { gl_Position = vec4(aPosition, 1.0); }\n";
// All four uniforms feed the output. GL reports location -1 for a uniform the linker drops as
// unused, so removing one from the expression would break the look-ups below; reading just
// uMat[0][0] is enough to keep the whole matrix active.
const char* kFrag = "#version 410 core\nout vec4 fragColor;\nuniform vec3 uColor;\nuniform float uScale;\n"
                    "uniform int uMode;\nuniform mat4 uMat;\n"
                    "void main() { fragColor = vec4(uColor * uScale, float(uMode)) * uMat[0][0]; }\n";

// Runs `f`, expecting a std::runtime_error whose message starts with `prefix`.
template <typename F>
std::string ExpectErrorWithPrefix(F f, const std::string& prefix) {
    // Returns the whole message so that the caller can also check that a log follows the prefix.
    // An exception of another type is not caught here and fails the test through gtest.
    try {
        f();
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        // rfind with position 0 can match only at the start, so this is a starts-with test.
        EXPECT_EQ(what.rfind(prefix, 0), 0u) << what;
        return what;
    }
    // Reached only when f returned normally. The empty result then also fails a caller's check on
    // the message length.
    ADD_FAILURE() << "no exception, expected " << prefix;
    return {};
}

GLint CurrentProgram() {
    GLint p = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &p);
    return p;
}

}  // namespace

TEST(Shader, EmbeddedDefaultPairLinksWithItsUniforms) {
    GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    TempDir dir;  // no asset files here: both sources come from the embedded copies
    const std::string base = (dir.Path() / "Assets/Shaders/").string();
    Engine::Shader shader(base + "default.vert", base + "default.frag");
    const GLuint program = shader.GetProgram();
    ASSERT_NE(program, 0u);
    EXPECT_TRUE(glIsProgram(program));
    // glGetUniformLocation gives -1 both for a missing name and for one the linker removed, so 0
    // or more means declared and used.
    for (const char* u : {"uModel", "uView", "uProjection", "uColor", "uLightDir", "uTexture", "uUseTexture"}) {
        EXPECT_GE(glGetUniformLocation(program, u), 0) << u;
    }
    EXPECT_EQ(glGetAttribLocation(program, "aPosition"), 0);
    EXPECT_EQ(glGetAttribLocation(program, "aNormal"), 1);
    EXPECT_EQ(glGetAttribLocation(program, "aUV"), 2);
    // Only the program survives: the two stages were deleted after linking.
    GLint attached = 0;
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
    // Deleting a shader that is still attached only flags it, so it stays listed here with
    // GL_DELETE_STATUS true until its program goes. If the stages had been detached instead, the
    // names would stay 0, the status query would leave deleteStatus at 0, and the check would
    // fail.
    GLuint stages[2] = {};
    glGetAttachedShaders(program, 2, nullptr, stages);
    for (GLuint s : stages) {
        GLint deleteStatus = 0;
        glGetShaderiv(s, GL_DELETE_STATUS, &deleteStatus);
        EXPECT_EQ(deleteStatus, GL_TRUE);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Shader, GridAndUiPairsFromResourcesCompileAndLink) {
    GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    // The fragment halves carry the proof. A name outside the embedded table gets the default
    // vertex source, which cannot be built as a fragment stage, so success means that grid.frag
    // and ui.frag were found by their file names alone.
    EXPECT_NO_THROW(Engine::Shader("/nonexistent/grid.vert", "/nonexistent/grid.frag"));
    EXPECT_NO_THROW(Engine::Shader("/nonexistent/ui.vert", "/nonexistent/ui.frag"));
}

TEST(Shader, AssetFileReplacesEmbeddedSource) {
    GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    TempDir dir;
    // Both files bear names that also have embedded copies, so this shows that the file wins.
    // uScale can only come from kFrag, while uModel belongs to the embedded default pair and is
    // declared in neither file.
    const std::string v = dir.WriteFile("default.vert", kVert).string();
    const std::string f = dir.WriteFile("default.frag", kFrag).string();
    Engine::Shader shader(v, f);
    EXPECT_GE(glGetUniformLocation(shader.GetProgram(), "uScale"), 0);
    EXPECT_LT(glGetUniformLocation(shader.GetProgram(), "uModel"), 0);
}

TEST(Shader, CompileErrorsCarryPrefixAndLog) {
    GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    TempDir dir;
    const std::string good = dir.WriteFile("mine.vert", kVert).string();
    const std::string bad = dir.WriteFile("broken.frag", "#version 410 core\nvoid main() { nonsense; }\n").string();
    // The vertex source is valid, so the error has to come from the fragment stage.
    const std::string msg = ExpectErrorWithPrefix([&] { Engine::Shader(good, bad); }, "Shader compile error: ");
    EXPECT_GT(msg.size(), std::string("Shader compile error: ").size()) << "log missing";

    // An empty asset file is used as it is, so it fails to compile rather than
    // falling back to the embedded copy.
    const std::string empty = dir.WriteFile("default.frag", "").string();
    ExpectErrorWithPrefix([&] { Engine::Shader(good, empty); }, "Shader compile error: ");

    // CR LF line ends reach the compiler unchanged and are accepted.
    const std::string crlf = dir.WriteFile("crlf.vert",
        "#version 410 core\r\nlayout(location = 0) in vec3 aPosition;\r\nvoid main() { gl_Position = vec4(aPosition, 1.0); }\r\n").string();
    EXPECT_NO_THROW(Engine::Shader(crlf, dir.WriteFile("ok.frag", kFrag).string()));
}

TEST(Shader, UnknownOrMiscasedOrBackslashNamesFallBackToDefaultVertex) {
    GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    TempDir dir;
    const std::string frag = dir.WriteFile("ok.frag", kFrag).string();
    // Missing files with names outside the table: the default vertex source
    // stands in. As a vertex stage that works...
    for (const char* v : {"/nonexistent/other.vert", "/nonexistent/Default.vert", "C:\\Assets\\Shaders\\ui.vert"}) {
        SCOPED_TRACE(v);
        EXPECT_NO_THROW(Engine::Shader(v, frag));
    }
    // ...as a fragment stage it is a vertex program: the build fails in the
    // compiler or (Mesa) the linker, never as a missing source.
    for (const char* f : {"/nonexistent/other.frag", "/nonexistent/DEFAULT.FRAG", "Assets\\Shaders\\default.frag"}) {
        SCOPED_TRACE(f);
        try {
            // The vertex half is the embedded default and builds, which leaves the fragment half
            // as the cause of failure. Had DEFAULT.FRAG or the backslash path matched the embedded
            // default.frag, the pair would have linked; so matching is case-sensitive and a
            // backslash does not separate directories.
            Engine::Shader("/nonexistent/default.vert", f);
            ADD_FAILURE() << "a vertex source linked as a fragment stage";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_TRUE(what.rfind("Shader compile error: ", 0) == 0 || what.rfind("Shader link error: ", 0) == 0)
                << what;
        }
    }
}

TEST(Shader, LinkErrorCarriesPrefix) {
    GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    TempDir dir;
    const std::string v = dir.WriteFile("a.vert", kVert).string();
    // A stage without an entry point compiles but does not link.
    const std::string f = dir.WriteFile("a.frag",
        "#version 410 core\nout vec4 fragColor;\nvoid notMain() { fragColor = vec4(1.0); }\n").string();
    // Both stages compile, so the constructor gets past its compile checks and fails at the link
    // step.
    const std::string msg = ExpectErrorWithPrefix([&] { Engine::Shader(v, f); }, "Shader link error: ");
    EXPECT_GT(msg.size(), std::string("Shader link error: ").size()) << "log missing";
}

TEST(Shader, UniformSettersWriteTheCurrentProgramAndIgnoreUnknownNames) {
    GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    TempDir dir;
    const std::string v = dir.WriteFile("a.vert", kVert).string();
    const std::string f = dir.WriteFile("a.frag", kFrag).string();
    Engine::Shader shader(v, f);
    const GLuint p = shader.GetProgram();
    // The setters write to whichever program is current, so the shader must be bound before the
    // first of them.
    shader.Bind();
    EXPECT_EQ(CurrentProgram(), static_cast<GLint>(p));

    shader.SetUniformVec3("uColor", glm::vec3(0.25f, 0.5f, 0.75f));
    shader.SetUniformFloat("uScale", 2.5f);
    shader.SetUniformInt("uMode", 7);
    glm::mat4 m(1.0f);
    // An off-diagonal value shows up a transposed upload: the 9 belongs at flat index 3 * 4 + 1 =
    // 13, and a transpose would put it at 1 * 4 + 3 = 7.
    m[3][1] = 9.0f;
    shader.SetUniformMat4("uMat", m);
    // GL ignores a write to location -1 without raising an error, so an unknown name must leave
    // the error state untouched.
    shader.SetUniformFloat("uNotThere", 1.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    GLfloat color[3] = {};
    glGetUniformfv(p, glGetUniformLocation(p, "uColor"), color);
    EXPECT_FLOAT_EQ(color[0], 0.25f);
    EXPECT_FLOAT_EQ(color[2], 0.75f);
    GLfloat scale = 0;
    glGetUniformfv(p, glGetUniformLocation(p, "uScale"), &scale);
    EXPECT_FLOAT_EQ(scale, 2.5f);
    GLint mode = 0;
    glGetUniformiv(p, glGetUniformLocation(p, "uMode"), &mode);
    EXPECT_EQ(mode, 7);
    GLfloat mat[16] = {};
    glGetUniformfv(p, glGetUniformLocation(p, "uMat"), mat);
    EXPECT_FLOAT_EQ(mat[13], 9.0f);  // column-major: column 3, row 1

    shader.Unbind();
    EXPECT_EQ(CurrentProgram(), 0);
}

// The same uniforms as kFrag, declared the other way round, so that their
// locations differ from kFrag's program.
const char* kFragReversed = "#version 410 core\nout vec4 fragColor;\nuniform mat4 uMat;\nuniform int uMode;\n"
                            "uniform float uScale;\nuniform vec3 uColor;\n"
                            "void main() { fragColor = vec4(uColor * uScale, float(uMode)) * uMat[0][0]; }\n";

// Uniform values as GL holds them, filled by ReadBack().
struct Written {
    glm::vec3 color;
    float scale;
    int mode;
};

// Looks the names up through GL directly, so it does not depend on the locations a Shader has
// remembered, nor on p being the current program. Each call adds three glGetUniformLocation calls,
// which a running recorder sees and the counts below allow for.
Written ReadBack(GLuint p) {
    Written w{};
    glGetUniformfv(p, glGetUniformLocation(p, "uColor"), &w.color[0]);
    glGetUniformfv(p, glGetUniformLocation(p, "uScale"), &w.scale);
    glGetUniformiv(p, glGetUniformLocation(p, "uMode"), &w.mode);
    return w;
}

// Locations are kept per name: each is asked of GL once, and a value always
// lands in its own uniform whatever order the names come in.
TEST(Shader, EachLocationIsLookedUpOnceAndValuesLandInAnyOrder) {
    GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    TempDir dir;
    const std::string v = dir.WriteFile("a.vert", kVert).string();
    const std::string f = dir.WriteFile("a.frag", kFrag).string();
    Engine::Shader shader(v, f);
    const GLuint p = shader.GetProgram();
    shader.Bind();
    std::vector<std::string> lookups;
    {
        TestSupport::GLCallRecorder recorder;
        for (int round = 0; round < 4; ++round) {
            // Colour and scale change with each round, so a value left from the round before
            // cannot pass: round 2 writes red 3, scale 30 and mode 2. These numbers are exact in
            // float, which lets the comparisons below use plain equality.
            const float k = static_cast<float>(round + 1);
            // Forwards, backwards, with an unknown name in between, and a repeat.
            if (round % 2 == 0) {
                shader.SetUniformVec3("uColor", glm::vec3(k, 0.5f, 0.25f));
                shader.SetUniformFloat("uScale", 10.0f * k);
                shader.SetUniformFloat("uNotThere", 3.0f);
                shader.SetUniformInt("uMode", round);
            } else {
                shader.SetUniformInt("uMode", round);
                shader.SetUniformFloat("uNotThere", 3.0f);
                shader.SetUniformFloat("uScale", 10.0f * k);
                shader.SetUniformFloat("uScale", 10.0f * k);
                shader.SetUniformVec3("uColor", glm::vec3(k, 0.5f, 0.25f));
            }
            const Written w = ReadBack(p);
            EXPECT_EQ(w.color, glm::vec3(k, 0.5f, 0.25f)) << "round " << round;
            EXPECT_EQ(w.scale, 10.0f * k) << "round " << round;
            EXPECT_EQ(w.mode, round) << "round " << round;
            for (const std::string& call : recorder.Calls()) {
                // "glGetUniformLocation " with its space is 21 characters long, so substr(21)
                // leaves just the uniform's name.
                if (call.rfind("glGetUniformLocation ", 0) == 0) lookups.push_back(call.substr(21));
            }
            // Without the reset, the next round would collect this round's look-ups a second time.
            recorder.Reset();
        }
    }
    // ReadBack's own look-ups are part of the record; the setters' are the first four.
    std::vector<std::string> setterLookups;
    // ReadBack() asks for the three real names, so only uNotThere can be put down to the setters
    // with certainty. Seeing it once in four rounds shows that a failed look-up is remembered too.
    for (const std::string& name : lookups) {
        if (name != "uColor" && name != "uScale" && name != "uMode") setterLookups.push_back(name);
    }
    EXPECT_EQ(setterLookups, (std::vector<std::string>{"uNotThere"}));
    // 3 names in 4 read-backs plus 4 names looked up once by the setters make 16. Asking again for
    // the unknown name in each round would give 19.
    EXPECT_EQ(lookups.size(), 3u * 4u + 4u) << "three per read-back, and the setters only in the first round";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A shader that takes over another's program takes its locations too.
TEST(Shader, MovedShaderWritesTheLocationsOfTheProgramItHolds) {
    GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    TempDir dir;
    const std::string v = dir.WriteFile("a.vert", kVert).string();
    const std::string f = dir.WriteFile("a.frag", kFrag).string();
    const std::string r = dir.WriteFile("r.frag", kFragReversed).string();
    Engine::Shader forwards(v, f);
    Engine::Shader reversed(v, r);
    const GLuint pf = forwards.GetProgram();
    // If the locations were equal, a stale one would still hit the right uniform and the test
    // would prove nothing.
    ASSERT_NE(glGetUniformLocation(pf, "uColor"), glGetUniformLocation(reversed.GetProgram(), "uColor"))
        << "the two programs must lay their uniforms out differently for this test";
    // Both shaders look up names before the move, so each holds remembered locations that could be
    // wrongly kept.
    reversed.Bind();
    reversed.SetUniformVec3("uColor", glm::vec3(1.0f));
    reversed.SetUniformFloat("uScale", 1.0f);
    forwards.Bind();
    forwards.SetUniformVec3("uColor", glm::vec3(0.0f));

    reversed = std::move(forwards);  // now holds the forwards program
    ASSERT_EQ(reversed.GetProgram(), pf);
    reversed.Bind();
    reversed.SetUniformVec3("uColor", glm::vec3(0.5f, 0.25f, 0.125f));
    reversed.SetUniformFloat("uScale", 4.0f);
    // Neither shader has used uMode before, so this location is first looked up after the move and
    // must come from the program taken over.
    reversed.SetUniformInt("uMode", 3);
    Written w = ReadBack(pf);
    EXPECT_EQ(w.color, glm::vec3(0.5f, 0.25f, 0.125f));
    EXPECT_EQ(w.scale, 4.0f);
    EXPECT_EQ(w.mode, 3);

    // No Bind() is needed: the program made current through reversed is the one that taken now
    // holds.
    Engine::Shader taken(std::move(reversed));
    taken.SetUniformFloat("uScale", 6.0f);
    taken.SetUniformVec3("uColor", glm::vec3(2.0f));
    w = ReadBack(pf);
    EXPECT_EQ(w.scale, 6.0f);
    EXPECT_EQ(w.color, glm::vec3(2.0f));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Shader, MoveTransfersProgramAndDeletesOnce) {
    GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    TempDir dir;
    const std::string v = dir.WriteFile("a.vert", kVert).string();
    const std::string f = dir.WriteFile("a.frag", kFrag).string();
    // Kept outside the block so that the names can still be queried once the shaders are gone.
    GLuint first = 0, second = 0;
    {
        Engine::Shader a(v, f);
        first = a.GetProgram();
        Engine::Shader b(std::move(a));
        EXPECT_EQ(a.GetProgram(), 0u);
        EXPECT_EQ(b.GetProgram(), first);

        Engine::Shader c(v, f);
        second = c.GetProgram();
        c = std::move(b);  // c's own program goes
        // Nothing is bound in this test. GL keeps a deleted program alive while it is current, and
        // glIsProgram would then still be true.
        EXPECT_FALSE(glIsProgram(second));
        EXPECT_EQ(c.GetProgram(), first);
        EXPECT_EQ(b.GetProgram(), 0u);
        // Moving a shader onto itself must keep its program; a move assignment that first deleted
        // what it held would lose it here.
        Engine::Shader& self = c;
        c = std::move(self);
        EXPECT_EQ(c.GetProgram(), first);
        EXPECT_TRUE(glIsProgram(first));
    }
    // The shaders are destroyed in the order c, b, a, and only c still holds a program.
    EXPECT_FALSE(glIsProgram(first));
    // Deleting the same program name twice would raise GL_INVALID_VALUE, which would show up here.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
