#include <algorithm>

#include "engine/renderer/backend/tess/MdvSurfaces.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/ModelSurfaces.h"
#include "engine/renderer/state/SceneRecords.h"

void Tess_SurfaceVBOMDVMesh(const int32_t* surface) {
  GL_LogComment("--- Tess_SurfaceVBOMDVMesh ---\n");
  const auto* mesh = reinterpret_cast<const srfVBOMDVMesh_t*>(surface);
  if (mesh->vbo == nullptr || mesh->ibo == nullptr) return;
  Tess_Restart();
  R_BindVBO(mesh->vbo);
  R_BindIBO(mesh->ibo);
  tess.vboVertexAnimation = true;
  tessStream.numIndexes = mesh->numIndexes;
  tessStream.numVertexes = mesh->numVerts;
  // The attribute pointers of both frames follow the entity's; equal frames need no blend. The
  // second frame's attributes are the old frame's, so the interpolation is the old frame's
  // weight, as the CPU path blends.
  // The front end checked the frames; clamped again so that no pointer leaves the buffer.
  const refEntity_t& entity = backEnd.currentEntity->e;
  const int lastFrame = std::max(int(mesh->vbo->frameCount) - 1, 0);
  const int frame = std::clamp(entity.frame, 0, lastFrame);
  const int oldFrame = std::clamp(entity.previousFrame, 0, lastFrame);
  glState.vertexAttribsInterpolation = frame == oldFrame ? 0.0f : entity.previousFrameWeight;
  glState.vertexAttribsOldFrame = oldFrame;
  glState.vertexAttribsNewFrame = frame;
  Tess_End();
}
