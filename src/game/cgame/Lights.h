// The level's real-time lights from its entity text: each "light_dynamic" entity with its
// "origin", "radius", "_color" (red, green and blue) and "spawnflags" (bit 0 darkens, bit 1
// limits the light to the entities added after it), which the module adds to every scene.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Lights {

// No more than the renderer takes in a frame.
constexpr std::size_t kMaxLights = 1024;
// What a light without the key gets.
constexpr float kDefaultRadius = 300;

struct Light {
  float origin[3];
  float radius;
  float colour[3];
  int flags;
};

// The lights of the entity text's tokens, the first kMaxLights of them. A light whose keys do not
// hold finite numbers (three for a vector), with a radius not above 0 or a negative colour is
// left out.
std::vector<Light> FromEntityTokens(const std::vector<std::string>& tokens);

}  // namespace Lights
