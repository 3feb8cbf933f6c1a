#pragma once

#include <glm/glm.hpp>

namespace Engine {

// Third-person camera orbiting a target at a fixed distance, turned by
// mouse movement and trailing its ideal position with smoothing.
class Camera {
public:
    Camera();

    void ProcessMouseInput(double dx, double dy);
    void SetFollowTarget(const glm::vec3& newTarget);
    void SetDistance(float d);
    // dt is accepted but unused: every call moves the same fraction.
    void Update(float dt);
    void UpdateRotation();
    void UpdatePosition();

    glm::mat4 GetViewMatrix() const;
    glm::mat4 GetProjectionMatrix(float aspect) const;
    glm::vec3 GetPosition() const;

    glm::vec3 target{0.0f, 1.0f, 0.0f};
    float distance = 6.0f;
    float minDistance = 2.0f;
    float maxDistance = 20.0f;
    float yaw = 3.14159f;
    float pitch = 0.5f;
    float minPitch = -1.2f;
    float maxPitch = 1.2f;
    float sensitivity = 0.005f;
    glm::vec3 position{0.0f, 5.0f, 10.0f};
    glm::vec3 forward{0.0f, 0.0f, -1.0f};
    glm::vec3 worldUp{0.0f, 1.0f, 0.0f};
    float followSpeed = 8.0f;
};

}  // namespace Engine
