/*
 * Picks the dynamic lights out of the level's tokens and turns each into a Light, or drops it when
 * a key is malformed. FromEntityTokens filters by class name and caps the result; FromEntity
 * starts from defaults, lets Read and ReadFlags overwrite them, then checks the ranges. Parsing is
 * strict, so leftover text rejects a light instead of being ignored.
 */
#include "game/cgame/Lights.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "game/cgame/EntityText.h"

namespace Lights {
namespace {

using EntityText::Entity;

constexpr const char* kClassname = "light_dynamic";
// The flags the renderer's light call knows: darkening and restricted.
constexpr int kKnownFlags = 0x3;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Exactly `count` finite numbers separated by blanks, locale-independent.
bool Numbers(const std::string& text, float* out, int count) {
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (int i = 0; i < count; ++i) {
    while (at < end && IsBlank(*at)) ++at;
    const auto [next, error] = std::from_chars(at, end, out[i]);
    if (error != std::errc() || !std::isfinite(out[i])) return false;
    at = next;
    // A number must end at a blank or at the end of the text: "1 2 3" passes for three, "1,2,3"
    // fails after the 1.
    if (at < end && !IsBlank(*at)) return false;
  }
  while (at < end && IsBlank(*at)) ++at;
  return at == end;
}

// False when the key is there but holds no valid value; out keeps its default without the key.
bool Read(const Entity& entity, const char* key, float* out, int count) {
  const auto found = entity.find(key);
  return found == entity.end() || Numbers(found->second, out, count);
}

bool ReadFlags(const Entity& entity, int& flags) {
  const auto found = entity.find("spawnflags");
  if (found == entity.end()) return true;
  const std::string& text = found->second;
  // Unlike in Numbers, blanks around the value are not skipped and make it fail.
  const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), flags);
  if (error != std::errc() || next != text.data() + text.size()) return false;
  // Unknown bits are dropped, not refused: 7 becomes 3.
  flags &= kKnownFlags;
  return true;
}

std::optional<Light> FromEntity(const Entity& entity) {
  Light light{{0, 0, 0}, kDefaultRadius, {1, 1, 1}, 0};
  if (!Read(entity, "origin", light.origin, 3) || !Read(entity, "radius", &light.radius, 1) ||
      !Read(entity, "_color", light.colour, 3) || !ReadFlags(entity, light.flags)) {
    return std::nullopt;
  }
  // Zero fails too; non-finite values were already refused by Numbers.
  if (!(light.radius > 0)) return std::nullopt;
  for (float c : light.colour) {
    if (c < 0) return std::nullopt;
  }
  return light;
}

}  // namespace

std::vector<Light> FromEntityTokens(const std::vector<std::string>& tokens) {
  std::vector<Light> lights;
  for (const Entity& entity : EntityText::Entities(tokens)) {
    const auto classname = entity.find("classname");
    if (classname == entity.end() || classname->second != kClassname) continue;
    if (const std::optional<Light> light = FromEntity(entity)) lights.push_back(*light);
    // Only accepted lights count, so malformed ones do not use up the limit.
    if (lights.size() == kMaxLights) break;
  }
  return lights;
}

}  // namespace Lights
