/*
 * Turns the loaded world's light grid and BSP tree into debug triangles and boxes, added through
 * the RB_AddDebug calls. For the grid, each point in reach goes through DecodePoint, which unpacks
 * its bytes, and then AddGridPoint, which builds two tetrahedra on a shared base. For the tree,
 * each node's bounds become eight corners and one box. Both entry points return without drawing
 * when there is no world or the view excludes it.
 */
#include "engine/renderer/backend/debug/WorldDebug.h"

#include <algorithm>
#include <cstddef>

#include "engine/renderer/backend/debug/DebugLines.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"

namespace {

constexpr float kGridReach = 1024;
constexpr float kBaseDistance = 1.6f;
constexpr float kBaseRadius = 0.8f;
constexpr float kArrowLength = 8;
constexpr DebugColor kNodeColor = {255, 255, 255, 255};
constexpr DebugColor kLeafColor = {0, 255, 255, 255};
constexpr int kLeavesOnly = 2;
constexpr int kNodesOnly = 3;

// Clamping comes before the cast because decoded light can reach 2, which would not fit a byte.
// Fractions are cut off: 0.5 gives 127.
void ToColor(const vec3_t light, DebugColor color) {
  for (int c = 0; c < 3; ++c) color[c] = std::uint8_t(std::clamp(light[c], 0.0f, 1.0f) * 255);
  color[3] = 255;
}

void AddTetrahedron(const vec3_t apex, const vec3_t base[3], const DebugColor color) {
  RB_AddDebugTriangle(base[0], base[1], base[2], color);
  for (int i = 0; i < 3; ++i) RB_AddDebugTriangle(apex, base[i], base[(i + 1) % 3], color);
}

// The grid point's colours as the entity lighting decodes them, and its direction towards the
// light.
void DecodePoint(const world_t& world, std::size_t index, vec3_t ambient, vec3_t directed,
                 vec3_t direction) {
  // Four bytes per point in both arrays. The colour's fourth byte splits the light: 64 gives a
  // scale of about 0.5, so a full channel decodes to 0.5 ambient and 1.5 directed, together always
  // twice the channel.
  const uint8_t* colour = world.lightGridData1 + 4 * index;
  const uint8_t* towards = world.lightGridData2 + 4 * index;
  const float ambientScale = 2 * float(colour[3]) / 255;
  for (int k = 0; k < 3; ++k) {
    const float c = float(colour[k]) / 255;
    ambient[k] = c * ambientScale;
    directed[k] = c * (2 - ambientScale);
    // Byte 128 is zero, 255 is 1 and 1 is -1; byte 0 would fall just below -1, hence the limit.
    direction[k] = std::max((float(towards[k]) - 128) / 127, -1.0f);
  }
}

void AddGridPoint(const vec3_t point, const vec3_t ambient, const vec3_t directed,
                  const vec3_t direction) {
  vec3_t d;
  VectorNegate(direction, d);
  // A point without direction (bytes all 128) has nothing to normalize, so it points straight
  // down.
  if (VectorNormalize(d) == 0) VectorSet(d, 0, 0, -1);
  vec3_t side, up;
  // Needs d at unit length; side and up then span the base's plane.
  PerpendicularVector(side, d);
  CrossProduct(d, side, up);
  vec3_t centre;
  VectorMA(point, kBaseDistance, d, centre);
  // Corners at 0, 120 and 240 degrees around the centre.
  const float turns[3][2] = {{1, 0}, {-0.5f, 0.8660254f}, {-0.5f, -0.8660254f}};
  vec3_t base[3];
  for (int i = 0; i < 3; ++i) {
    VectorMA(centre, kBaseRadius * turns[i][0], side, base[i]);
    VectorMA(base[i], kBaseRadius * turns[i][1], up, base[i]);
  }
  DebugColor color;
  ToColor(ambient, color);
  AddTetrahedron(point, base, color);
  vec3_t tip;
  // Measured from the point, not the base, so the tip lies 6.4 units past the base.
  VectorMA(point, kArrowLength, d, tip);
  ToColor(directed, color);
  AddTetrahedron(tip, base, color);
}

}  // namespace

void RB_DrawLightGrid() {
  const world_t* world = rendererGlobals.world;
  if (world == nullptr || (backEnd.refdef.flags & RDF_NOWORLDMODEL) != 0 ||
      world->lightGridData1 == nullptr || world->lightGridData2 == nullptr) {
    return;
  }
  GL_LogComment("--- r_showLightGrid > 0: Rendering light grid\n");
  const int32_t* bounds = world->lightGridBounds;
  const float* eye = backEnd.viewParms.camera.origin;
  std::size_t index = 0;
  for (int z = 0; z < bounds[2]; ++z) {
    for (int y = 0; y < bounds[1]; ++y) {
      // The index advances with x fastest, then y, then z, and also for points skipped by
      // distance, so it stays in step with the grid data.
      for (int x = 0; x < bounds[0]; ++x, ++index) {
        const int cell[3] = {x, y, z};
        vec3_t point;
        for (int k = 0; k < 3; ++k) {
          point[k] = world->lightGridOrigin[k] + float(cell[k]) * world->lightGridSize[k];
        }
        vec3_t delta;
        VectorSubtract(point, eye, delta);
        if (VectorLength(delta) >= kGridReach) continue;
        vec3_t ambient, directed, direction;
        DecodePoint(*world, index, ambient, directed, direction);
        AddGridPoint(point, ambient, directed, direction);
      }
    }
  }
}

void RB_DrawBspNodes() {
  const world_t* world = rendererGlobals.world;
  if (world == nullptr || (backEnd.refdef.flags & RDF_NOWORLDMODEL) != 0) return;
  const int which = r_showBspNodes->integer;
  const vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const vec3_t origin = {0, 0, 0};
  for (int i = 0; i < world->numNodes; ++i) {
    const bspNode_t& node = world->nodes[i];
    // Contents of -1 mark an inner node; any other value is a leaf.
    const bool leaf = node.contents != -1;
    if ((which == kLeavesOnly && !leaf) || (which == kNodesOnly && leaf)) continue;
    const vec3_t box[2] = {{node.mins[0], node.mins[1], node.mins[2]},
                           {node.maxs[0], node.maxs[1], node.maxs[2]}};
    vec3_t corners[8];
    // The bounds are already in world space, so identity axes and a zero origin leave them
    // unmoved.
    RB_BoxCorners(box, axis, origin, corners);
    RB_AddDebugBox(corners, leaf ? kLeafColor : kNodeColor);
  }
}
