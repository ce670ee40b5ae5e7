/*
 * Turns the map's 8-byte light samples into two byte arrays, one for colour and ambient share, one
 * for biased direction, and hands both to the image callback as 3D textures. R_LoadLightGrid
 * derives the points per axis from submodel 0's bounds, repacks the lump's records and has dark
 * points filled before the images are made. Decode approximately undoes the packing, so the fill
 * can average in float. If the lump cannot be used, a one-point default grid takes its place. Both
 * arrays share one hunk block, colours first.
 */
#include "engine/renderer/world/LightGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/Hunk.h"
#include "engine/core/Log.h"
#include "engine/renderer/images/pixels/LightingShift.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"

namespace {

Log::Logger gridLog("renderer.world");

constexpr int kPointBytes = 8;
// Latitude and longitude bytes in units of 360/255 degrees.
constexpr float kAngleUnit = 1.4117647f * float(M_PI) / 180;

std::uint8_t RoundByte(float value) {
  // The clamp comes before the cast because converting a float outside the byte range is
  // undefined.
  return std::uint8_t(std::clamp(std::nearbyint(value), 0.0f, 255.0f));
}

float Length(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

struct Decoded {
  float ambient[3], directed[3], direction[3];
};

// Splits the mean colour m by the ambient share s: ambient is 2ms and directed 2m(1 - s), so both
// take on the same hue. A mean of 96 with share 170 gives an ambient scale of 1.333, hence about
// 0.502 ambient and 0.251 directed.
Decoded Decode(const std::uint8_t data1[4], const std::uint8_t data2[4]) {
  Decoded d;
  const float ambientScale = 2 * data1[3] / 255.0f;
  for (int k = 0; k < 3; ++k) {
    d.ambient[k] = data1[k] / 255.0f * ambientScale;
    d.directed[k] = data1[k] / 255.0f * (2 - ambientScale);
    // Byte 128 is zero and 255 is 1; byte 0 would give -128 / 127, just under -1, hence the lower
    // bound.
    d.direction[k] = std::max((data2[k] - 128) / 127.0f, -1.0f);
  }
  return d;
}

void CreateImages(const world_t& world, const WorldLoadSettings& settings, WorldImageKind kind) {
  if (settings.images.create == nullptr) return;
  const int* b = world.lightGridBounds;
  rendererGlobals.lightGrid1Image =
      settings.images.create("<lightGrid1>", world.lightGridData1, b[0], b[1], b[2], kind);
  rendererGlobals.lightGrid2Image =
      settings.images.create("<lightGrid2>", world.lightGridData2, b[0], b[1], b[2], kind);
}

// The grid's colours in 0..1, shifted first with overbright clamping as the lightmaps are.
void SampleColour(const std::uint8_t bytes[3], float colour[3]) {
  std::uint8_t rgba[4] = {bytes[0], bytes[1], bytes[2], 255};
  if (rendererGlobals.overbrightClamping) {
    R_ColorShiftLightingBytes(rgba, rendererGlobals.mapOverBrightBits);
  }
  for (int k = 0; k < 3; ++k) colour[k] = rgba[k] * (1.0f / 255);
}

}  // namespace

void R_PackLightGridPoint(const float ambient[3], const float directed[3], const float direction[3],
                          std::uint8_t data1[4], std::uint8_t data2[4]) {
  for (int k = 0; k < 3; ++k) {
    // The factor is 255 / 2, so this stores the mean of the two colours: 0.5 ambient and 0.25
    // directed give 95.6, rounded to 96.
    data1[k] = RoundByte((ambient[k] + directed[k]) * 127.5f);
    data2[k] = RoundByte(127 * direction[k] + 128);
  }
  const float a = Length(ambient);
  const float total = a + Length(directed);
  // The ambient part of the two lengths' sum, 170 for the same colours; two black colours would
  // divide by zero and get 0.
  data1[3] = total > 0 ? RoundByte(a / total * 255) : 0;
  data2[3] = 0;
}

// Results are written straight back, so a point filled here counts as lit for the points visited
// after it and light can spread far along rising x, y and z in one pass. From points still to be
// visited, a dark point takes only light that was there from the start.
void R_FillDarkLightGridPoints(std::uint8_t* data1, std::uint8_t* data2, const int bounds[3]) {
  constexpr float kWeights[3] = {0.25f, 0.5f, 0.25f};
  const auto index = [&](int x, int y, int z) {
    return (std::size_t(z) * bounds[1] + y) * bounds[0] + x;
  };
  const auto lit = [&](std::size_t i) {
    return data1[4 * i] != 0 || data1[4 * i + 1] != 0 || data1[4 * i + 2] != 0;
  };
  for (int z = 0; z < bounds[2]; ++z) {
    for (int y = 0; y < bounds[1]; ++y) {
      for (int x = 0; x < bounds[0]; ++x) {
        const std::size_t at = index(x, y, z);
        if (lit(at)) continue;
        Decoded sum{};
        float total = 0;
        for (int dz = -1; dz <= 1; ++dz) {
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              const int nx = x + dx, ny = y + dy, nz = z + dz;
              if (nx < 0 || ny < 0 || nz < 0 || nx >= bounds[0] || ny >= bounds[1] ||
                  nz >= bounds[2]) {
                continue;
              }
              const std::size_t n = index(nx, ny, nz);
              if (!lit(n)) continue;
              // A neighbour across a face weighs 1/16, across an edge 1/32 and across a corner
              // 1/64.
              const float w = kWeights[dx + 1] * kWeights[dy + 1] * kWeights[dz + 1];
              const Decoded d = Decode(data1 + 4 * n, data2 + 4 * n);
              for (int k = 0; k < 3; ++k) {
                sum.ambient[k] += w * d.ambient[k];
                sum.directed[k] += w * d.directed[k];
                sum.direction[k] += w * d.direction[k];
              }
              total += w;
            }
          }
        }
        // A point with no lit neighbour stays black. Otherwise dividing by the weight found makes
        // up for neighbours that were dark or outside.
        if (total <= 0) continue;
        for (int k = 0; k < 3; ++k) {
          sum.ambient[k] /= total;
          sum.directed[k] /= total;
          sum.direction[k] /= total;
        }
        R_PackLightGridPoint(sum.ambient, sum.directed, sum.direction, data1 + 4 * at,
                             data2 + 4 * at);
      }
    }
  }
}

void R_CreateDefaultLightGrid(world_t& world, const WorldLoadSettings& settings) {
  // One cell of 100000 units centred on 0: the GL origin lies half a cell below, and the GL scale
  // is the inverse size over one point.
  for (int k = 0; k < 3; ++k) {
    world.lightGridSize[k] = 100000;
    world.lightGridInverseSize[k] = 0.00001f;
    world.lightGridOrigin[k] = 0;
    world.lightGridGLOrigin[k] = -50000;
    world.lightGridGLScale[k] = 0.00001f;
    world.lightGridBounds[k] = 1;
  }
  world.numLightGridPoints = 1;
  world.lightGridData1 = static_cast<std::uint8_t*>(Hunk_Alloc(kPointBytes));
  world.lightGridData2 = world.lightGridData1 + 4;
  const std::uint8_t data1[4] = {64, 64, 64, 128};
  // Straight up in the biased form every reader decodes; an unbiased (0, 0, 127) would read as
  // pointing down and sideways.
  const std::uint8_t data2[4] = {128, 128, 255, 0};
  std::memcpy(world.lightGridData1, data1, 4);
  std::memcpy(world.lightGridData2, data2, 4);
  if (settings.texture3D) CreateImages(world, settings, WorldImageKind::DefaultLightGrid);
}

void R_LoadLightGrid(world_t& world, std::string_view lump, const WorldLoadSettings& settings) {
  rendererGlobals.lightGrid1Image = nullptr;
  rendererGlobals.lightGrid2Image = nullptr;
  if (!settings.texture3D) {
    gridLog.Warn("Grid lighting disabled because of missing 3D texture support.");
    if (settings.deluxeMappingAvailable) {
      gridLog.Warn("Grid deluxe mapping disabled because of missing 3D texture support.");
    }
    // The arrays still hold one point: the front end samples them on the CPU.
    R_CreateDefaultLightGrid(world, settings);
    return;
  }
  if (!settings.precomputedLighting) {
    R_CreateDefaultLightGrid(world, settings);
    return;
  }
  gridLog.Debug("...loading light grid");
  const vec3_t* bounds = world.numModels > 0 ? world.models[0].bounds : nullptr;
  std::int64_t points = 1;
  bool usable = bounds != nullptr;
  for (int k = 0; k < 3 && usable; ++k) {
    const float size = world.lightGridSize[k];
    const float inverse = 1 / size;
    world.lightGridInverseSize[k] = inverse;
    // The first multiple of the cell size inside the bounds, then the count of multiples up to the
    // upper bound. With size 64 and bounds -100 to 200 the origin is -64, the last point 192 and
    // the extent 5.
    const float origin = size * std::ceil(bounds[0][k] * inverse);
    const float extent = 1 + (size * std::floor(bounds[1][k] * inverse) - origin) * inverse;
    // Bounds that are not finite or give no point at all cannot be converted; the product is
    // taken in 64 bits so that it cannot overflow before the length check.
    if (!std::isfinite(extent) || extent < 1 || extent > float(1 << 24)) {
      usable = false;
      break;
    }
    world.lightGridOrigin[k] = origin;
    world.lightGridBounds[k] = int(extent);
    // Half a cell down, so that a point falls on its texel's centre: in that example (-64 + 96) /
    // 320 is 0.1, the middle of the first of 5 texels.
    world.lightGridGLOrigin[k] = origin - size * 0.5f;
    world.lightGridGLScale[k] = inverse / world.lightGridBounds[k];
    points *= world.lightGridBounds[k];
  }
  if (usable) {
    gridLog.Debug("grid size (%i %i %i)", int(world.lightGridSize[0]), int(world.lightGridSize[1]),
                  int(world.lightGridSize[2]));
    gridLog.Debug("grid bounds (%i %i %i)", world.lightGridBounds[0], world.lightGridBounds[1],
                  world.lightGridBounds[2]);
  }
  // The lump must hold exactly 8 bytes for each point. Values already written for some axes are
  // overwritten by the default grid.
  if (!usable || points * kPointBytes != std::int64_t(lump.size())) {
    gridLog.Warn("light grid mismatch, default light grid used");
    R_CreateDefaultLightGrid(world, settings);
    return;
  }
  world.numLightGridPoints = int(points);
  world.lightGridData1 = static_cast<std::uint8_t*>(Hunk_Alloc(int(points * kPointBytes)));
  world.lightGridData2 = world.lightGridData1 + 4 * points;
  const auto* in = reinterpret_cast<const std::uint8_t*>(lump.data());
  for (std::int64_t i = 0; i < points; ++i) {
    // Three ambient bytes, three directed bytes, then the angle down from +z and the angle round
    // z.
    const std::uint8_t* record = in + i * kPointBytes;
    float ambient[3], directed[3];
    SampleColour(record, ambient);
    SampleColour(record + 3, directed);
    const float lat = record[6] * kAngleUnit;
    const float lng = record[7] * kAngleUnit;
    const float direction[3] = {std::cos(lng) * std::sin(lat), std::sin(lng) * std::sin(lat),
                                std::cos(lat)};
    R_PackLightGridPoint(ambient, directed, direction, world.lightGridData1 + 4 * i,
                         world.lightGridData2 + 4 * i);
  }
  // Must follow the loop, since it reads neighbours on both sides, and precede the images, so that
  // they receive the filled points.
  R_FillDarkLightGridPoints(world.lightGridData1, world.lightGridData2, world.lightGridBounds);
  CreateImages(world, settings, WorldImageKind::LightGrid);
  gridLog.Debug("%i light grid points created", world.numLightGridPoints);
}
