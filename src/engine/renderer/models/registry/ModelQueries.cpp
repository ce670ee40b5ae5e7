#include "engine/renderer/models/registry/ModelQueries.h"

#include <cstring>

#include "engine/core/MathBounds.h"
#include "engine/core/String.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/models/ModelLod.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/mdv/TagLerp.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

md3Tag_t Md3Tag(const mdvTag_t& tag) {
  md3Tag_t copy;
  std::memcpy(copy.origin, tag.origin, sizeof copy.origin);
  std::memcpy(copy.axis, tag.axis, sizeof copy.axis);
  return copy;
}

}  // namespace

void RE_GetModelBounds(qhandle_t handle, vec3_t mins, vec3_t maxs) {
  const model_t* model = R_GetModelByHandle(handle);
  const vec3_t* bounds = nullptr;
  if (model->type == MODEL_BRUSH && model->bsp != nullptr) bounds = model->bsp->bounds;
  if (model->type == MODEL_MDV && model->mdv[0] != nullptr)
    bounds = model->mdv[0]->frames[0].bounds;
  if (bounds == nullptr) {
    VectorClear(mins);
    VectorClear(maxs);
    return;
  }
  VectorCopy(bounds[0], mins);
  VectorCopy(bounds[1], maxs);
}

int R_FindMDVTag(const mdvModel_t* model, int frame, const char* tagName, int startIndex,
                 const mdvTag_t** tag) {
  *tag = nullptr;
  if (model->numTags < startIndex) return -1;
  if (frame < 0) frame = 0;
  if (frame >= model->numFrames) frame = model->numFrames - 1;
  for (int i = startIndex < 0 ? 0 : startIndex; i < model->numTags; i++) {
    if (std::strcmp(model->tagNames[i], tagName) == 0) {
      *tag = &model->tags[frame * model->numTags + i];
      return i;
    }
  }
  return -1;
}

int RE_InterpolateTag(tagOrientation_t* tag, const refEntity_t* entity, const char* tagName,
                      int startIndex) {
  char name[kMdvNameSize];
  T_strncpyz(name, tagName, sizeof name);
  const model_t* model = R_GetModelByHandle(entity->modelHandle);
  if (model->type == MODEL_MD5 || model->type == MODEL_IQM) {
    // FIXME: skeletal models are not loaded yet, so no model has bones to answer with.
    return -1;
  }
  if (model->type != MODEL_MDV || model->mdv[0] == nullptr) return -1;
  const mdvTag_t* start = nullptr;
  const mdvTag_t* end = nullptr;
  R_FindMDVTag(model->mdv[0], entity->previousFrame, name, startIndex, &start);
  const int index = R_FindMDVTag(model->mdv[0], entity->frame, name, startIndex, &end);
  if (start == nullptr || end == nullptr) {
    *tag = {};
    for (int k = 0; k < 3; k++) tag->axis[k][k] = 1;
    return -1;
  }
  md3Tag_t blended;
  R_LerpTag(Md3Tag(*start), Md3Tag(*end), entity->previousFrameWeight, blended);
  VectorCopy(blended.origin, tag->origin);
  std::memcpy(tag->axis, blended.axis, sizeof tag->axis);
  return index;
}

int RE_FindBoneIndex(qhandle_t handle, const char*) {
  // FIXME: skeletal models are not loaded yet; no model has bones.
  R_GetModelByHandle(handle);
  return -1;
}

int R_PickModelLod(const frameEntity_t* entity) {
  const model_t* model = rendererGlobals.currentModel;
  float projected = 0;
  if (model->numLods > 1) {
    const mdvModel_t* level = model->mdv[0];
    const mdvFrame_t& frame = level->frames[R_LodSizingFrame(entity->e.frame, level->numFrames)];
    projected =
        R_ProjectedSize(entity->e.origin, RadiusFromBounds(frame.bounds[0], frame.bounds[1]));
  }
  return R_LodFromProjectedSize(model->numLods, projected, r_lodScale->value, r_lodBias->integer);
}
