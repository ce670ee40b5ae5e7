// The lumps beside the geometry: entity text, visibility, lightmaps and the light grid.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "CompiledMap.h"
#include "engine/bsp/BspFormat.h"

namespace MapWriter {
namespace {

const Vec3 kDefaultGridSize = {64, 64, 128};

std::string Quoted(const std::string& key, const std::string& value) {
  return "\"" + key + "\" \"" + value + "\"\n";
}

std::string Format3(const Vec3& v) {
  char text[96];
  // %g drops trailing zeros and keeps six significant digits, so -64 is written as "-64" and 0.5
  // as "0.5".
  std::snprintf(text, sizeof(text), "%g %g %g", double(v[0]), double(v[1]), double(v[2]));
  return text;
}

Vec3 GridSize(const MapDescription& map) {
  Vec3 size = kDefaultGridSize;
  for (const auto& [key, value] : map.worldspawn) {
    // Only the components that parse are replaced: "32 32" leaves the height at 128. If the key
    // appears twice, the later one wins for the components it holds.
    if (key == "gridsize") std::sscanf(value.c_str(), "%f %f %f", &size[0], &size[1], &size[2]);
  }
  return size;
}

std::uint8_t ColourByte(float c) {
  // Rounds, then clamps: 0.125 gives 31.875 and so 32, while anything above 1 stays at 255 instead
  // of wrapping.
  return static_cast<std::uint8_t>(std::clamp(std::lround(c * 255), 0L, 255L));
}

// Radians as the grid stores angles: 255 steps to the turn.
std::uint8_t AngleByte(float radians) {
  const long step = std::lround(radians * 180 / float(M_PI) * 255 / 360);
  // The remainder of a negative step is negative in C++, hence the added 256. An angle of -pi/2
  // gives step -64, stored as 192.
  return static_cast<std::uint8_t>(((step % 256) + 256) % 256);
}

std::string PointEntityText(const PointEntity& entity) {
  std::string text = "{\n" + Quoted("classname", entity.classname);
  // Optional fields that are unset leave their key out altogether, rather than writing a zero
  // value.
  if (entity.origin) text += Quoted("origin", Format3(*entity.origin));
  if (entity.radius) {
    char radius[32];
    std::snprintf(radius, sizeof(radius), "%g", double(*entity.radius));
    text += Quoted("radius", radius);
  }
  if (entity.colour) text += Quoted("_color", Format3(*entity.colour));
  if (entity.flags) text += Quoted("spawnflags", std::to_string(*entity.flags));
  for (const auto& [key, value] : entity.keys) text += Quoted(key, value);
  return text + "}\n";
}

}  // namespace

std::string EntityText(const MapDescription& map, const CompiledMap& compiled) {
  std::string text = "{\n" + Quoted("classname", "worldspawn");
  for (const auto& [key, value] : map.worldspawn) text += Quoted(key, value);
  if (map.deluxeMaps) text += Quoted("deluxeMapping", "1");
  if (map.lightmapFiles == LightmapFiles::Rgbe) text += Quoted("hdrRGBE", "1");
  text += "}\n";

  // Relies on at least one space; the player starts in the middle of the first one.
  const Box& start = compiled.spaces[0];
  Vec3 origin;
  for (int i = 0; i < 3; i++) origin[i] = (start.mins[i] + start.maxs[i]) * 0.5f;
  text +=
      "{\n" + Quoted("classname", "info_player_start") + Quoted("origin", Format3(origin)) + "}\n";

  for (std::size_t d = 0; d < map.doors.size(); d++) {
    // Inline model 0 is the world itself, so door 0 is "*1".
    text += "{\n" + Quoted("classname", "func_door") +
            Quoted("model", "*" + std::to_string(d + 1)) + "}\n";
  }
  for (const Light& light : map.lights) {
    char radius[32];
    std::snprintf(radius, sizeof(radius), "%g", double(light.radius));
    text += "{\n" + Quoted("classname", "light") + Quoted("origin", Format3(light.origin)) +
            Quoted("light", radius) + Quoted("_color", Format3(light.colour)) + "}\n";
  }
  for (const PointEntity& entity : map.entities) text += PointEntityText(entity);
  return text;
}

std::string VisibilityLump(const MapDescription& map, const CompiledMap& compiled) {
  if (!map.visibility) return "";
  const int numClusters = static_cast<int>(compiled.spaces.size());
  // Rounds a row up to whole groups of 64 bits: 3 clusters take 8 bytes, 65 take 16.
  const int rowBytes = ((numClusters + 63) & ~63) >> 3;
  const std::size_t firstDoor = map.rooms.size();  // doors follow the rooms

  std::string rows(static_cast<std::size_t>(numClusters) * rowBytes, '\0');
  auto see = [&](int from, int to) {
    // One bit per cluster, lowest bit first: cluster 10 is bit 2 of byte 1.
    rows[static_cast<std::size_t>(from) * rowBytes + (to >> 3)] |= static_cast<char>(1 << (to & 7));
  };
  std::vector<std::vector<int>> touching(numClusters);
  for (int i = 0; i < numClusters; i++) {
    for (int j = 0; j < numClusters; j++) {
      // A cluster is listed as touching itself, so it sees itself, and the door pass below
      // includes the door.
      if (i != j && !Touches(compiled.spaces[i], compiled.spaces[j])) continue;
      touching[i].push_back(j);
      see(i, j);
    }
  }
  // Through a door, everything that touches it sees everything else that does.
  for (int door = static_cast<int>(firstDoor); door < numClusters; door++) {
    for (int a : touching[door]) {
      for (int b : touching[door]) see(a, b);
    }
  }

  LumpBuffer out;
  out.Int(numClusters);
  out.Int(rowBytes);
  out.Text(rows);
  return out.Bytes();
}

// One point per cell of the grid over the world model's bounds, as the renderer lays it out.
std::string LightGridLump(const MapDescription& map, const CompiledMap& compiled) {
  const Vec3 size = GridSize(map);
  long long points = 1;
  int counts[3];
  float origins[3];
  for (int i = 0; i < 3; i++) {
    const float inverse = 1.0f / size[i];
    // The grid starts at the first multiple of the cell size inside the bounds and ends at the
    // last. For -288 to 528 in cells of 64, that is -256 to 512, and the count is 1 + 768 / 64 =
    // 13.
    origins[i] = size[i] * std::ceil(compiled.world.mins[i] * inverse);
    counts[i] = static_cast<int>(
        1 + (size[i] * std::floor(compiled.world.maxs[i] * inverse) - origins[i]) * inverse);
    points *= counts[i];
  }

  LumpBuffer out;
  // Points given in the description replace the computed grid and are written as they stand,
  // whatever the counts above.
  if (!map.gridPoints.empty()) {
    for (const GridPoint& point : map.gridPoints) {
      for (std::uint8_t b : point) out.Byte(b);
    }
    return out.Bytes();
  }
  if (!IsLit(map)) {
    for (long long p = 0; p < points; p++) {
      for (int i = 0; i < 3; i++) out.Byte(64);      // ambient
      for (int i = 0; i < 3; i++) out.Byte(160);     // directed
      out.Byte(32);                                  // latitude
      out.Byte(static_cast<std::uint8_t>(p % 256));  // longitude
    }
    return out.Bytes();
  }
  // Ambient plus the strongest light, pointing towards it.
  const Vec3 ambient = map.ambient.value_or(Vec3{0, 0, 0});
  // x runs fastest, then y, then z. Each point takes eight bytes: three ambient, three directed
  // and two for the angles.
  for (int z = 0; z < counts[2]; z++) {
    for (int y = 0; y < counts[1]; y++) {
      for (int x = 0; x < counts[0]; x++) {
        const Vec3 point = {origins[0] + x * size[0], origins[1] + y * size[1],
                            origins[2] + z * size[2]};
        for (float c : ambient) out.Byte(ColourByte(c));
        Vec3 direction = {0, 0, 1};
        Vec3 directed = {0, 0, 0};
        if (const Light* light = StrongestLight(map, point, direction)) {
          const float reach = LightReach(*light, point);
          for (int i = 0; i < 3; i++) directed[i] = light->colour[i] * reach;
        }
        for (float c : directed) out.Byte(ColourByte(c));
        // Rounding can push the component slightly past 1, where acos has no result. This first
        // angle is measured from straight up, the second around the vertical axis.
        out.Byte(AngleByte(std::acos(std::clamp(direction[2], -1.0f, 1.0f))));
        out.Byte(AngleByte(std::atan2(direction[1], direction[0])));
      }
    }
  }
  return out.Bytes();
}

}  // namespace MapWriter
