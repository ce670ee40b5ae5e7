// The level's portals from its entity text: a "misc_portal_surface" without a target is a mirror;
// one whose "target" names a "misc_portal_camera" ("targetname") shows the world from that
// camera, looking along its "angles" (pitch, yaw, roll in degrees).
#pragma once

#include <string>
#include <vector>

namespace Portals {

struct Portal {
  float origin[3];
  // The camera's position; the surface's own for a mirror.
  float camera[3];
  // The camera's forward, left and up axes.
  float axis[3][3];
};

// The portals of the entity text's tokens ("{", key, value, …, "}" per entity). A surface whose
// target names no camera is left out.
std::vector<Portal> FromEntityTokens(const std::vector<std::string>& tokens);

}  // namespace Portals
