#include "tests/support/GLContext.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>

// The GL tests rely on a 4.1 core context from Mesa under Xvfb.
TEST(GLContext, CoreContextIsVersion41OrLater) {
    TestSupport::GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    GLint major = 0, minor = 0, mask = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    EXPECT_GE(major * 10 + minor, 41) << reinterpret_cast<const char*>(glGetString(GL_VERSION));
    EXPECT_TRUE(mask & GL_CONTEXT_CORE_PROFILE_BIT);
}
