/*
 * Blends the light grid's points around a position into ambient light, directed light and a
 * direction, and stores them in an entity on request. Each axis gives one or two samples whose
 * weights add up to 1, and up to eight corners are summed by the product of their weights. Black
 * corners are left out and the rest scaled up to make good for them. An entity's lightingReady
 * flag stops later views from repeating the work.
 */
#include "engine/renderer/frontend/views/EntityLighting.h"

#include <cmath>
#include <cstddef>

#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"

namespace {

constexpr float kMinLightBoost = 0.125f;
// Below this share of lit corners the sum is scaled up, so solid space does not darken a point.
constexpr float kFullWeight = 0.99f;

// The grid points an axis takes a point from and their weights.
struct AxisSamples {
  int first;
  int count;  // 1 or 2
  float weights[2];
};

// The cell index is a float the caller controls: it is clamped as a float before it becomes an
// int, so NaN, infinities and huge values take the first or last point.
AxisSamples SamplesOnAxis(float position, int points) {
  if (!(position >= 0)) return {0, 1, {1, 0}};
  // With 5 points, 2.25 gives points 2 and 3 with weights 0.75 and 0.25, while 4 gives the last
  // point alone, so first + 1 stays inside the grid.
  if (!(position < float(points - 1))) return {points - 1, 1, {1, 0}};
  const float cell = std::floor(position);
  const float f = position - cell;
  return {int(cell), 2, {1 - f, f}};
}

void DefaultLighting(frameEntity_t& entity) {
  VectorSet(entity.ambientLight, 64 / 255.0f, 64 / 255.0f, 96 / 255.0f);
  VectorSet(entity.directedLight, 1, 232 / 255.0f, 224 / 255.0f);
  // (-0.8, 0.8, 1) normalised.
  VectorSet(entity.lightDir, -0.52981275f, 0.52981275f, 0.66226596f);
}

}  // namespace

int R_LightForPoint(const vec3_t point, vec3_t ambientLight, vec3_t directedLight,
                    vec3_t lightDir) {
  const world_t* world = rendererGlobals.world;
  if (world == nullptr || world->lightGridData1 == nullptr || world->lightGridData2 == nullptr) {
    return 0;
  }
  const int32_t* bounds = world->lightGridBounds;
  if (bounds[0] < 1 || bounds[1] < 1 || bounds[2] < 1) return 0;

  AxisSamples axes[3];
  for (int i = 0; i < 3; ++i) {
    const float position = (point[i] - world->lightGridOrigin[i]) * world->lightGridInverseSize[i];
    axes[i] = SamplesOnAxis(position, bounds[i]);
  }
  VectorClear(ambientLight);
  VectorClear(directedLight);
  VectorClear(lightDir);
  float total = 0;
  for (int z = 0; z < axes[2].count; ++z) {
    for (int y = 0; y < axes[1].count; ++y) {
      for (int x = 0; x < axes[0].count; ++x) {
        // x runs fastest, then y, then z: in a 4 * 3 * 2 grid the point (1, 2, 1) is 1 + 4 * (2 +
        // 3 * 1) = 21. Both arrays hold four bytes a point.
        const std::size_t index =
            std::size_t(axes[0].first + x) +
            std::size_t(bounds[0]) *
                (std::size_t(axes[1].first + y) + std::size_t(bounds[1]) * (axes[2].first + z));
        const uint8_t* colour = world->lightGridData1 + 4 * index;
        const uint8_t* direction = world->lightGridData2 + 4 * index;
        // A black corner counts as solid: its weight is missing from total, which the scaling
        // below relies on.
        if (colour[0] == 0 && colour[1] == 0 && colour[2] == 0) continue;
        const float h = axes[0].weights[x] * axes[1].weights[y] * axes[2].weights[z];
        // The fourth byte divides the colour between the two lights, whose factors add up to 2: 51
        // gives 0.4 ambient and 1.6 directed, 255 gives all to ambient.
        const float ambientScale = 2 * float(colour[3]) / 255;
        for (int k = 0; k < 3; ++k) {
          const float c = float(colour[k]) / 255;
          ambientLight[k] += h * c * ambientScale;
          directedLight[k] += h * c * (2 - ambientScale);
          // 128 is zero and 255 is 1; byte 0 would give slightly less than -1 and is clamped.
          lightDir[k] += h * std::fmax((float(direction[k]) - 128) / 127, -1);
        }
        total += h;
      }
    }
  }
  // With a quarter of the weight lit, the sums are multiplied by 4. When every corner is black,
  // total is 0 and the division is skipped.
  if (total > 0 && total < kFullWeight) {
    VectorScale(ambientLight, 1 / total, ambientLight);
    VectorScale(directedLight, 1 / total, directedLight);
    VectorScale(lightDir, 1 / total, lightDir);
  }
  VectorNormalize(lightDir);
  const float floor = r_forceAmbient->value;
  // The floor applies when all three channels are below it, so one brighter channel keeps the
  // colour as sampled.
  if (ambientLight[0] < floor && ambientLight[1] < floor && ambientLight[2] < floor) {
    VectorSet(ambientLight, floor, floor, floor);
  }
  return 1;
}

void R_LightEntity(const renderRefdef_t& refdef, frameEntity_t& entity, const float* point) {
  if (entity.lightingReady) return;
  entity.lightingReady = true;
  const refEntity_t& e = entity.e;
  const float* at = point;
  // A given point wins, then the entity's lighting origin if flagged, then its origin.
  if (at == nullptr) at = (e.renderFlags & RF_LIGHTING_ORIGIN) != 0 ? e.lightOrigin : e.origin;
  const bool noWorld = (refdef.flags & RDF_NOWORLDMODEL) != 0;
  // The grid is not asked in a scene without the world. Otherwise a 0 means nothing was written,
  // and the defaults fill all three outputs.
  if (noWorld ||
      R_LightForPoint(at, entity.ambientLight, entity.directedLight, entity.lightDir) == 0) {
    DefaultLighting(entity);
  }
  if ((e.renderFlags & RF_MINLIGHT) != 0) {
    for (float& c : entity.ambientLight) c += kMinLightBoost;
  }
}
