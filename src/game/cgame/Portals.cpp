/*
 * Builds one Portal per usable portal surface in the level's tokens. For a surface with a target,
 * FromEntityTokens searches the whole entity list again, because the camera may stand before or
 * after it in the text. Vector reads the positions and angles, and AnglesToAxis turns the angles
 * into the axes the portal entity carries.
 */
#include "game/cgame/Portals.h"

#include <cmath>
#include <sstream>

#include "game/cgame/EntityText.h"

namespace Portals {
namespace {

using EntityText::Entity;

// A missing key gives zeros, and reading stops at the first bad number: "5 x 7" yields 5, 0, 0.
void Vector(const Entity& entity, const char* key, float (&out)[3]) {
  out[0] = out[1] = out[2] = 0;
  const auto found = entity.find(key);
  if (found != entity.end()) std::istringstream(found->second) >> out[0] >> out[1] >> out[2];
}

// Forward, left and up of pitch (down positive), yaw and roll in degrees.
void AnglesToAxis(const float (&angles)[3], float (&axis)[3][3]) {
  constexpr float kRadians = 3.14159265358979f / 180;
  const float sp = std::sin(angles[0] * kRadians), cp = std::cos(angles[0] * kRadians);
  const float sy = std::sin(angles[1] * kRadians), cy = std::cos(angles[1] * kRadians);
  const float sr = std::sin(angles[2] * kRadians), cr = std::cos(angles[2] * kRadians);
  // Yaw 90 alone, for example, gives forward (0, 1, 0), right (1, 0, 0) and up (0, 0, 1).
  const float forward[3] = {cp * cy, cp * sy, -sp};
  const float right[3] = {-sr * sp * cy + cr * sy, -sr * sp * sy - cr * cy, -sr * cp};
  const float up[3] = {cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp};
  for (int i = 0; i < 3; ++i) {
    axis[0][i] = forward[i];
    // The formula yields right while the axis holds left, hence the sign.
    axis[1][i] = -right[i];
    axis[2][i] = up[i];
  }
}

}  // namespace

std::vector<Portal> FromEntityTokens(const std::vector<std::string>& tokens) {
  const std::vector<Entity> entities = EntityText::Entities(tokens);
  std::vector<Portal> portals;
  for (const Entity& surface : entities) {
    const auto classname = surface.find("classname");
    if (classname == surface.end() || classname->second != "misc_portal_surface") continue;
    Portal portal{};
    Vector(surface, "origin", portal.origin);
    const auto target = surface.find("target");
    if (target == surface.end()) {
      for (int i = 0; i < 3; ++i) portal.camera[i] = portal.origin[i];
      // Zero angles produce the identity axes: forward +x, left +y, up +z.
      const float none[3] = {0, 0, 0};
      AnglesToAxis(none, portal.axis);
      portals.push_back(portal);
      continue;
    }
    for (const Entity& camera : entities) {
      const auto name = camera.find("targetname");
      const auto cameraClass = camera.find("classname");
      if (name == camera.end() || name->second != target->second || cameraClass == camera.end() ||
          cameraClass->second != "misc_portal_camera") {
        continue;
      }
      Vector(camera, "origin", portal.camera);
      float angles[3];
      Vector(camera, "angles", angles);
      AnglesToAxis(angles, portal.axis);
      portals.push_back(portal);
      // The first matching camera wins, so a duplicate name cannot add a second portal for the
      // same surface.
      break;
    }
  }
  return portals;
}

}  // namespace Portals
