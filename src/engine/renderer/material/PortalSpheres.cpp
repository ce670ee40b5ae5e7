/*
 * Turns the collected portal surfaces into bounding spheres in a storage buffer that stays mapped
 * for reading. Creation takes the list over from materialCollection, derives a sphere per surface
 * from its vertices, repeats the set for each view frame and uploads it at once. Deletion undoes
 * mapping and buffer, and is also the cleanup when mapping fails. An empty list makes no buffer
 * and counts as success.
 */
#include "engine/renderer/material/PortalSpheres.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/state/MaterialCollection.h"
#include "engine/renderer/state/WorldSurfaces.h"

namespace {

// 12 bytes of origin, 4 each for radius, drawSurfID and distance, and 8 of padding make the 32
// bytes.
struct PortalSurface {
  float origin[3];
  float radius;
  uint32_t drawSurfID;
  float distance;  // -1: culled
  float padding[2];
};
static_assert(sizeof(PortalSurface) == kPortalSurfaceBytes);

struct Vertexes {
  int count = 0;
  const srfVert_t* verts = nullptr;
};

// The first word tells which record the pointer leads to, so it is read before any cast; other
// kinds yield a count of 0.
Vertexes VertexesOf(const int32_t* surface) {
  switch (*surface) {
    case SF_FACE:
    case SF_TRIANGLES: {
      const auto& record = *reinterpret_cast<const srfTriangles_t*>(surface);
      return {record.numVerts, record.verts};
    }
    case SF_GRID: {
      const auto& record = *reinterpret_cast<const srfGrid_t*>(surface);
      return {record.numVerts, record.verts};
    }
    default:
      return {};
  }
}

// The mean of the surface's vertices, and the farthest of them.
PortalSurface SphereOf(const drawSurf_t& drawSurf, uint32_t id) {
  PortalSurface portal{{0, 0, 0}, 0, id, -1, {0, 0}};
  const Vertexes vertexes = VertexesOf(drawSurf.surface);
  // A surface without vertices keeps its record, with radius 0, so that later ids don't shift;
  // returning here also avoids dividing by zero.
  if (vertexes.count <= 0) return portal;
  for (int i = 0; i < vertexes.count; ++i) {
    for (int k = 0; k < 3; ++k) portal.origin[k] += vertexes.verts[i].xyz[k];
  }
  for (float& value : portal.origin) value /= float(vertexes.count);
  for (int i = 0; i < vertexes.count; ++i) {
    float squared = 0;
    for (int k = 0; k < 3; ++k) {
      const float d = vertexes.verts[i].xyz[k] - portal.origin[k];
      squared += d * d;
    }
    // Corners 16 units off the centre on two axes give sqrt(512), about 22.6.
    portal.radius = std::max(portal.radius, std::sqrt(squared));
  }
  return portal;
}

}  // namespace

std::string R_CreatePortalSurfaces(MaterialSystem& system) {
  system.portalSurfaces = std::move(materialCollection.portalSurfaces);
  materialCollection.portalSurfaces.clear();
  if (system.portalSurfaces.empty()) return {};
  std::vector<PortalSurface> records;
  records.reserve(system.portalSurfaces.size() * kMaterialMaxViewFrames);
  // Portal id of a view frame lands at viewFrame * portal count + id: with 3 portals, portal 1 of
  // view frame 2 is record 7.
  for (uint32_t viewFrame = 0; viewFrame < kMaterialMaxViewFrames; ++viewFrame) {
    for (uint32_t id = 0; id < uint32_t(system.portalSurfaces.size()); ++id) {
      records.push_back(SphereOf(system.portalSurfaces[id], id));
    }
  }
  MaterialBuffer& buffer = system.portalSurfacesSSBO;
  buffer.bytes = uint64_t(records.size()) * kPortalSurfaceBytes;
  if (buffer.bytes > uint64_t(std::numeric_limits<GLsizeiptr>::max())) {
    return "too many portal surfaces";
  }
  // The storage must be created with the bits the mapping asks for; the persistent one lets the
  // GPU use the buffer while it is mapped.
  constexpr GLbitfield kAccess = GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT;
  glGenBuffers(1, &buffer.name);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer.name);
  glBufferStorage(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(buffer.bytes), records.data(), kAccess);
  system.portalSurfacesMapping =
      glMapBufferRange(GL_SHADER_STORAGE_BUFFER, 0, GLsizeiptr(buffer.bytes), kAccess);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
  GL_CheckErrors(__FILE__, __LINE__);
  if (system.portalSurfacesMapping == nullptr) {
    R_DeletePortalSurfaces(system);
    return "the portal surfaces could not be mapped";
  }
  return {};
}

void R_DeletePortalSurfaces(MaterialSystem& system) {
  MaterialBuffer& buffer = system.portalSurfacesSSBO;
  if (buffer.name != 0) {
    if (system.portalSurfacesMapping != nullptr) {
      glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer.name);
      glUnmapBuffer(GL_SHADER_STORAGE_BUFFER);
      glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    }
    glDeleteBuffers(1, &buffer.name);
  }
  buffer = {};
  system.portalSurfacesMapping = nullptr;
}
