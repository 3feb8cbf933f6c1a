/*
 * Checks the follow camera's angles, eye movement and matrices by plain arithmetic, without a
 * window. Mouse input or direct writes change yaw and pitch, UpdateRotation turns them into
 * forward, and Update also moves the eye towards target - forward * distance. The tests therefore
 * refresh forward before they read it after changing an angle. Angles are in radians.
 */
#include "engine/Camera.h"

#include <gtest/gtest.h>

#include <cmath>

using Engine::Camera;

TEST(Camera, FreshCameraForwardAndEye) {
    const Camera cam;
    // These values fit a pitch of 0.5: -cos(0.5) is -0.8776 and sin(0.5) is 0.4794.
    EXPECT_NEAR(cam.forward.x, -0.8776, 1e-4);
    EXPECT_NEAR(cam.forward.y, 0.4794, 1e-4);
    EXPECT_NEAR(cam.forward.z, 0.000002, 1e-6);
    EXPECT_GT(cam.forward.z, 0.0f);  // yaw is 3.14159, just short of pi
    EXPECT_NEAR(glm::length(cam.forward), 1.0f, 1e-6);
    const glm::vec3 eye = cam.GetPosition();
    // The eye is not yet at target - forward * 6, about (5.27, -1.88, 0), so a fresh camera still
    // has a gap to close.
    EXPECT_NEAR(eye.x, 0.63, 0.005);
    EXPECT_NEAR(eye.y, 4.17, 0.005);
    EXPECT_NEAR(eye.z, 8.80, 0.005);
    EXPECT_EQ(cam.target, glm::vec3(0, 1, 0));
    EXPECT_EQ(cam.distance, 6.0f);
    EXPECT_EQ(cam.yaw, 3.14159f);
}

TEST(Camera, MouseInputClampsPitchAndNeverWrapsYaw) {
    Camera cam;
    cam.ProcessMouseInput(0, 1000);
    EXPECT_FLOAT_EQ(cam.pitch, 1.2f);
    cam.ProcessMouseInput(0, -1000);
    EXPECT_FLOAT_EQ(cam.pitch, -1.2f);
    cam.ProcessMouseInput(0, 100);  // positive dy raises the pitch
    // A step of 100 is worth 0.5 radians: -1.2 + 0.5 = -0.7. The 1000 used above would be 5
    // radians, far past either limit.
    EXPECT_NEAR(cam.pitch, -0.7f, 1e-6);
    const float yaw = cam.yaw;
    cam.ProcessMouseInput(1000, 0);
    EXPECT_NEAR(cam.yaw, yaw + 5.0f, 1e-5);
    cam.ProcessMouseInput(1000, 0);
    EXPECT_NEAR(cam.yaw, yaw + 10.0f, 1e-5);  // beyond 2 pi, not wrapped
    // forward follows only at the next Update.
    const glm::vec3 before = cam.forward;
    cam.ProcessMouseInput(50, 50);
    EXPECT_EQ(cam.forward, before);
    cam.Update(0.016f);
    EXPECT_NE(cam.forward, before);
}

TEST(Camera, YawZeroLooksAlongPlusXAndTurnsTowardsPlusZ) {
    Camera cam;
    cam.yaw = 0.0f;
    cam.pitch = 0.0f;
    cam.UpdateRotation();
    EXPECT_NEAR(cam.forward.x, 1.0f, 1e-6);
    EXPECT_NEAR(cam.forward.z, 0.0f, 1e-6);
    cam.yaw = 0.1f;
    cam.UpdateRotation();
    EXPECT_GT(cam.forward.z, 0.0f);
    cam.pitch = 0.3f;
    cam.UpdateRotation();
    EXPECT_GT(cam.forward.y, 0.0f);
}

TEST(Camera, SmoothingRemovesFixedFractionOfGapWhateverDt) {
    Camera cam;
    cam.yaw = 0.0f;
    cam.pitch = -0.5f;  // eye above the target
    cam.SetFollowTarget(glm::vec3(10, 20, -5));
    cam.UpdateRotation();
    const glm::vec3 desired = cam.target - cam.forward * cam.distance;
    // The goal must lie above the minimum eye height of 1.5, or the height limit would disturb the
    // ratio measured below.
    ASSERT_GT(desired.y, 1.5f);
    float gap = glm::length(desired - cam.position);
    for (float dt : {0.0f, 0.016f, 5.0f, -1.0f}) {
        cam.Update(dt);
        const float next = glm::length(desired - cam.position);
        // Each call leaves about 0.88 of the gap, so 10 becomes 8.80, then 7.74. A dt of 0 or even
        // -1 moves the eye just as far.
        EXPECT_NEAR(next / gap, 1.0f - 0.12014663f, 1e-4) << dt;
        gap = next;
    }
}

TEST(Camera, EyeNeverBelowMinimumHeight) {
    Camera cam;  // the start-up pitch puts the desired point below y = 1.5
    const glm::vec3 desired = cam.target - cam.forward * cam.distance;
    ASSERT_LT(desired.y, 1.5f);
    // After 300 steps the remaining gap is negligible, so x has reached its goal while y rests on
    // the limit.
    for (int i = 0; i < 300; ++i) cam.Update(0.016f);
    EXPECT_FLOAT_EQ(cam.position.y, 1.5f);
    EXPECT_NEAR(cam.position.x, desired.x, 1e-3);
}

TEST(Camera, SetDistanceClamps) {
    Camera cam;
    const struct {
        float in, out;
    } cases[] = {{0.5f, 2.0f}, {50.0f, 20.0f}, {7.5f, 7.5f}, {2.0f, 2.0f}, {-3.0f, 2.0f}};
    for (const auto& c : cases) {
        cam.SetDistance(c.in);
        EXPECT_EQ(cam.distance, c.out) << c.in;
    }
}

TEST(Camera, ProjectionElements) {
    const Camera cam;
    const glm::mat4 p = cam.GetProjectionMatrix(16.0f / 9.0f);
    // The matrix is indexed column first. 1.732 is 1 / tan(30°), a vertical field of view of 60°;
    // divided by 16/9 it gives 0.974. The depth terms fit a near plane of 0.1 and a far plane of
    // 1000: -1000.1 / 999.9 = -1.0002 and -200 / 999.9 = -0.20002.
    EXPECT_NEAR(p[0][0], 0.974279f, 1e-5);
    EXPECT_NEAR(p[1][1], 1.7320508f, 1e-5);
    EXPECT_NEAR(p[2][2], -1.0002f, 1e-5);
    EXPECT_NEAR(p[2][3], -1.0f, 1e-6);
    EXPECT_NEAR(p[3][2], -0.20002f, 1e-5);
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            const bool nonZero = (c == r && c < 3) || (c == 2 && r == 3) || (c == 3 && r == 2);
            if (!nonZero) {
                EXPECT_EQ(p[c][r], 0.0f) << c << "," << r;
            }
        }
    }
    const glm::mat4 square = cam.GetProjectionMatrix(1.0f);
    EXPECT_NEAR(square[0][0], 1.0f / 0.57735026f, 1e-5);
}

TEST(Camera, ViewMatrixLooksFromEyeToTarget) {
    const Camera cam;
    const glm::mat4 v = cam.GetViewMatrix();
    const glm::vec4 eyeInView = v * glm::vec4(cam.position, 1.0f);
    EXPECT_NEAR(glm::length(glm::vec3(eyeInView)), 0.0f, 1e-4);
    // The target lies straight ahead, on the view's -z axis.
    const glm::vec4 t = v * glm::vec4(cam.target, 1.0f);
    EXPECT_NEAR(t.x, 0.0f, 1e-4);
    EXPECT_NEAR(t.y, 0.0f, 1e-4);
    EXPECT_NEAR(t.z, -glm::length(cam.target - cam.position), 1e-4);
    // Up stays up: a point above the target is above the view axis.
    const glm::vec4 above = v * glm::vec4(cam.target + glm::vec3(0, 1, 0), 1.0f);
    EXPECT_GT(above.y, 0.0f);
}
