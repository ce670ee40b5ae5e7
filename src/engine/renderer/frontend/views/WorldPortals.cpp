/*
 * Runs over the world's surfaces twice. The first pass counts those whose shader sorts as a
 * portal, so that one array of exactly that size can come from the hunk; the second numbers them
 * in surface order and copies origin and bounds into their records. Both passes use the same test,
 * which keeps the numbers inside the array.
 */
#include "engine/renderer/frontend/views/WorldPortals.h"

#include "engine/core/Hunk.h"
#include "engine/core/Log.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/state/WorldSurfaces.h"

namespace {

bool IsPortalShader(const shader_t* shader) {
  return shader != nullptr && shader->sort == float(sortClass_t::PORTAL);
}

// A template because the triangle and grid records are separate types; it needs only an origin and
// a pair of bounds.
template <typename Record>
void FillPortal(worldPortal_t& portal, const Record& record) {
  VectorCopy(record.origin, portal.origin);
  VectorCopy(record.bounds[0], portal.mins);
  VectorCopy(record.bounds[1], portal.maxs);
}

}  // namespace

void R_BuildWorldPortals(world_t& world) {
  int numPortals = 0;
  for (int i = 0; i < world.numSurfaces; ++i) {
    if (IsPortalShader(world.surfaces[i].shader)) ++numPortals;
  }
  world.numPortals = numPortals;
  world.portals =
      numPortals > 0
          ? static_cast<worldPortal_t*>(Hunk_Alloc(numPortals * int(sizeof(worldPortal_t))))
          : nullptr;
  int next = 0;
  for (int i = 0; i < world.numSurfaces; ++i) {
    bspSurface_t& surface = world.surfaces[i];
    // Surfaces that are portal, plain, portal get the numbers 0, -1, 1.
    if (!IsPortalShader(surface.shader)) {
      surface.portalNum = -1;
      continue;
    }
    surface.portalNum = next;
    worldPortal_t& portal = world.portals[next++];
    switch (*surface.data) {
      case SF_FACE:
      case SF_TRIANGLES:
        FillPortal(portal, *reinterpret_cast<const srfTriangles_t*>(surface.data));
        break;
      case SF_GRID:
        FillPortal(portal, *reinterpret_cast<const srfGrid_t*>(surface.data));
        Log::Warn("Grid portals aren't properly supported");
        break;
      default:
        Log::Warn("Unsupported portal surface type");
        break;
    }
  }
}
