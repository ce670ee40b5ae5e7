/*
 * Builds the static cube that stands in for sky geometry and publishes it as a draw surface of the
 * world entity. Without a sky shader nothing is created.
 */
#include "engine/renderer/backend/tess/SkyBox.h"

#include "engine/core/Hunk.h"
#include "engine/renderer/backend/tess/Surfaces.h"
#include "engine/renderer/buffers/VertexBuffers.h"
#include "engine/renderer/buffers/VertexLayout.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

constexpr float kCorners[8][3] = {{-100, -100, -100}, {-100, 100, -100}, {100, 100, -100},
                                  {100, -100, -100},  {-100, -100, 100}, {-100, 100, 100},
                                  {100, 100, 100},    {100, -100, 100}};
// Two triangles a face, wound to face the viewer inside.
constexpr glIndex_t kIndexes[36] = {0, 2, 1, 0, 3, 2, 7, 5, 6, 7, 4, 5, 0, 1, 5, 0, 5, 4,
                                    1, 6, 5, 1, 2, 6, 2, 7, 6, 2, 3, 7, 3, 4, 7, 3, 0, 4};

}  // namespace

void R_BuildSkyBox() {
  if (!rendererGlobals.hasSkybox) return;
  // The render thread is waited for before the buffers are created on this thread.
  R_SyncRenderThread();
  const attributeSource_t positions[] = {
      {ATTR_INDEX_POSITION, GL_FLOAT, GL_FLOAT, kCorners, 3, sizeof(kCorners[0]), 0}};
  // The counts 8 and 36 here repeat the sizes of kCorners and kIndexes and must change with them.
  auto* mesh = static_cast<srfVBOMesh_t*>(Hunk_Alloc(sizeof(srfVBOMesh_t)));
  *mesh = {SF_VBO_MESH, 36, 0, R_CreateStaticVBO("skybox_VBO", positions, 8, 1),
           R_CreateStaticIBO("skybox_IBO", kIndexes, 36)};
  auto* surface = static_cast<drawSurf_t*>(Hunk_Alloc(sizeof(drawSurf_t)));
  *surface = {};
  surface->entity = &rendererGlobals.worldEntity;
  // The draw surface refers to the mesh by its type field, which Tess_Surface receives when the
  // sky is drawn.
  surface->surface = &mesh->surfaceType;
  surface->portalIndex = -1;
  // Published last, when mesh and surface are both filled in.
  rendererGlobals.skybox = surface;
}
