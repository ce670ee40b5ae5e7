/*
 * Turns the loaded world's drawable surfaces into one static vertex buffer and one index buffer.
 * ShaderOrder says which surfaces take part and by which shader, the plan fixes the order and
 * sizes, and the geometry is filled in main memory before the GL buffers are created from it and
 * attached to the world. The optional merge comes last because it works on those buffers.
 */
#include "engine/renderer/init/WorldBuffers.h"

#include <vector>

#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/renderer/buffers/VertexBuffers.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/frontend/views/WorldPortals.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/world/WorldBuffers.h"

namespace {

// Portal and autosprite surfaces are rebuilt every view, so the static buffers leave them out.
std::vector<int> ShaderOrder(const world_t& world) {
  // One entry per surface: the shader's index, or -1 for a surface left out. Shader 7, a portal
  // and shader 2 give {7, -1, 2}.
  std::vector<int> order(std::size_t(world.numSurfaces), -1);
  for (int i = 0; i < world.numSurfaces; ++i) {
    const shader_t* shader = world.surfaces[i].shader;
    if (shader == nullptr || shader->sort == float(sortClass_t::PORTAL) ||
        shader->autoSpriteMode != 0) {
      continue;
    }
    order[std::size_t(i)] = shader->index;
  }
  return order;
}

}  // namespace

void R_CreateWorldVBO(world_t& world) {
  const int start = Sys::Milliseconds();
  const WorldBufferPlan plan = R_PlanWorldBuffers(world, ShaderOrder(world));
  // With nothing to draw the portal fields are cleared, so no older records stay in the world.
  if (plan.sorted.empty()) {
    world.numPortals = 0;
    world.portals = nullptr;
    return;
  }
  Log::Debug("...calculating world VBO ( %i verts %i tris )", plan.numVerts, plan.numTriangles);

  std::vector<srfVert_t> verts(std::size_t(plan.numVerts));
  // Three indices a triangle, so 1000 triangles need 3000; the cast below views the same memory as
  // rows of three.
  std::vector<glIndex_t> indexes(std::size_t(3 * plan.numTriangles));
  auto* triangles = reinterpret_cast<glIndex_t(*)[3]>(indexes.data());
  R_FillWorldBuffers(world, plan, verts.data(), triangles);
  R_BuildWorldPortals(world);

  R_SyncRenderThread();
  constexpr uint32_t stride = sizeof(srfVert_t);
  // The attribute pointers aim into the first vertex, and the stride steps to the next.
  const srfVert_t& v = verts[0];
  const attributeSource_t attributes[] = {
      {ATTR_INDEX_POSITION, GL_FLOAT, GL_FLOAT, &v.xyz, 3, stride, 0},
      {ATTR_INDEX_COLOR, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, &v.color, 4, stride,
       ATTR_OPTION_NORMALIZE},
      {ATTR_INDEX_QTANGENT, GL_SHORT, GL_SHORT, &v.qtangent, 4, stride, ATTR_OPTION_NORMALIZE},
      // st then the lightmap st: the loader keeps them next to each other, near zero.
      {ATTR_INDEX_TEXCOORD, GL_FLOAT, GL_HALF_FLOAT, &v.st, 4, stride, 0},
  };
  VBO* vbo = R_CreateStaticVBO("staticWorld_VBO", attributes, uint32_t(plan.numVerts), 1);
  IBO* ibo =
      R_CreateStaticIBOFromTriangles("staticWorld_IBO", uint32_t(plan.numTriangles), triangles);
  R_AttachWorldBuffers(world, plan, vbo, ibo);

  if (r_mergeLeafSurfaces->integer != 0) {
    const WorldMergeCounts counts = R_MergeWorldSurfaces(world, plan, vbo, ibo);
    Log::Debug("Processed %d surfaces into %d merged, %d unmerged", int(plan.sorted.size()),
               counts.merged, counts.unmerged);
  }
  Log::Debug("world VBO calculation time = %5.2f seconds", (Sys::Milliseconds() - start) * 0.001);
}
