#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/StageRenderers.h"

void Tess_StageIteratorPortal() {
  if (tess.surfaceShader == nullptr) return;
  Tess_LogIterator("Tess_StageIteratorPortal");
  Tess_BatchSetUp();
  // The colour and texture matrices stay those the portal's last stage drew with.
  for (shaderStage_t* stage = tess.stages; stage != tess.stagesEnd; ++stage) {
    if (Tess_StageIsActive(*stage)) Render_generic3D(stage);
  }
}
