/*
 * Turns mouse movement into yaw and pitch, and those into an eye position that trails behind the
 * target. UpdateRotation must run before UpdatePosition, which places the eye using the fresh
 * forward vector.
 */
#include "engine/Camera.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace Engine {

Camera::Camera() {
    UpdateRotation();
    // One smoothing step from the starting eye (0, 5, 10).
    UpdatePosition();
}

// Angles are in radians. Yaw grows without bound, while the default pitch limits of 1.2 stay short
// of a quarter turn (about 1.57), so forward never becomes vertical.
void Camera::ProcessMouseInput(double dx, double dy) {
    const float fx = static_cast<float>(dx);
    const float fy = static_cast<float>(dy);
    yaw += fx * sensitivity;
    pitch = std::min(maxPitch, std::max(minPitch, pitch + fy * sensitivity));
}

void Camera::SetFollowTarget(const glm::vec3& newTarget) { target = newTarget; }

void Camera::SetDistance(float d) { distance = std::min(maxDistance, std::max(minDistance, d)); }

void Camera::Update(float /*dt*/) {
    UpdateRotation();
    UpdatePosition();
}

void Camera::UpdateRotation() {
    const double cy = std::cos(static_cast<double>(yaw));
    const double sy = std::sin(static_cast<double>(yaw));
    const double cp = std::cos(static_cast<double>(pitch));
    const double sp = std::sin(static_cast<double>(pitch));
    forward = glm::normalize(
        glm::vec3(static_cast<float>(cy * cp), static_cast<float>(sp), static_cast<float>(sy * cp)));
}

// With followSpeed 8, g is 1 - exp(-0.128), about 0.12, so each call closes 12% of the gap. The
// floor on y applies after blending and keeps the eye at 1.5 or higher.
void Camera::UpdatePosition() {
    const glm::vec3 desired = target - forward * distance;
    const float g = 1.0f - std::exp(-0.016f * followSpeed);
    position = position * (1.0f - g) + desired * g;
    position.y = std::max(1.5f, position.y);
}

glm::mat4 Camera::GetViewMatrix() const { return glm::lookAt(position, target, worldUp); }

glm::mat4 Camera::GetProjectionMatrix(float aspect) const {
    return glm::perspective(glm::radians(60.0f), aspect, 0.1f, 1000.0f);
}

glm::vec3 Camera::GetPosition() const { return position; }

}  // namespace Engine
