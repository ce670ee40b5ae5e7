#include "engine/renderer/commands/FrameData.h"

#include "engine/core/Hunk.h"
#include "engine/renderer/settings/LegacyCvars.h"

BackEndFrameData* backEndData[2];

namespace {

BackEndFrameData* AllocateFrameData() {
  auto* data = static_cast<BackEndFrameData*>(Hunk_Alloc(int(sizeof(BackEndFrameData))));
  data->polys = static_cast<srfPoly_t*>(Hunk_Alloc(r_maxpolys->integer * int(sizeof(srfPoly_t))));
  data->polyVerts =
      static_cast<polyVert_t*>(Hunk_Alloc(r_maxpolyverts->integer * int(sizeof(polyVert_t))));
  data->polyIndexes =
      static_cast<int32_t*>(Hunk_Alloc(r_maxpolyverts->integer * int(sizeof(int32_t))));
  return data;
}

}  // namespace

void R_InitFrameData() {
  backEndData[0] = AllocateFrameData();
  backEndData[1] = r_smp->integer != 0 ? AllocateFrameData() : nullptr;
}
