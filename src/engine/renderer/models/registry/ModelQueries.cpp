/*
 * Answers questions about registered models by looking up the handle and branching on the model's
 * type. MD3 tags are found by name in two frames and blended, while skeletal models answer the
 * same request from the entity's current pose. The level-of-detail choice works on
 * rendererGlobals.currentModel instead of a handle, so that has to be set to the entity's model
 * first.
 */
#include "engine/renderer/models/registry/ModelQueries.h"

#include <cstring>

#include "engine/core/MathBounds.h"
#include "engine/core/MathQuaternion.h"
#include "engine/core/String.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/models/ModelLod.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/iqm/IqmModel.h"
#include "engine/renderer/models/md5/Md5Mesh.h"
#include "engine/renderer/models/mdv/TagLerp.h"
#include "engine/renderer/models/skeletons/Skeletons.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// The model's record and the type R_LerpTag takes are distinct, so the fields are copied across.
md3Tag_t Md3Tag(const mdvTag_t& tag) {
  md3Tag_t copy;
  std::memcpy(copy.origin, tag.origin, sizeof copy.origin);
  std::memcpy(copy.axis, tag.axis, sizeof copy.axis);
  return copy;
}

// Bone i of the entity's pose, its axes turned so that a bone's length runs along the tag's
// forward axis; -1, the tag untouched, for the root, unknown names and bones the pose lacks.
int SkeletalTag(tagOrientation_t* tag, const refEntity_t* entity, const char* name) {
  const int i = RE_FindBoneIndex(entity->modelHandle, name);
  // The index comes from the model but the pose is the entity's own, hence the check against its
  // bone count. Index 0 is the root, and -1 means the name was not found.
  if (i <= 0 || i >= entity->skeleton.numBones) return -1;
  const transform_t& bone = entity->skeleton.bones[i].t;
  VectorScale(bone.trans, entity->skeleton.scale, tag->origin);
  vec3_t axis[3];
  QuatToAxis(bone.rot, axis);
  // The axes are shifted in a cycle, which keeps the frame's handedness. For an unrotated bone,
  // the tag's forward becomes (0, 0, 1), its second axis (1, 0, 0) and its third (0, 1, 0).
  VectorCopy(axis[2], tag->axis[0]);
  VectorCopy(axis[0], tag->axis[1]);
  VectorCopy(axis[1], tag->axis[2]);
  for (vec3_t& row : tag->axis) VectorNormalize(row);
  return i;
}

}  // namespace

void RE_GetModelBounds(qhandle_t handle, vec3_t mins, vec3_t maxs) {
  const model_t* model = R_GetModelByHandle(handle);
  // Stays null for a bad model or one whose data is absent, which leads to the zero bounds below.
  const vec3_t* bounds = nullptr;
  if (model->type == MODEL_BRUSH && model->bsp != nullptr) bounds = model->bsp->bounds;
  if (model->type == MODEL_MDV && model->mdv[0] != nullptr)
    bounds = model->mdv[0]->frames[0].bounds;
  if (model->type == MODEL_MD5 && model->md5 != nullptr) bounds = model->md5->bounds;
  if (model->type == MODEL_IQM && model->iqm != nullptr) bounds = model->iqm->bounds;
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
  // Needs at least one frame, which the MD3 reader guarantees by refusing files without any. With
  // 2 frames, a request for frame 5 gives frame 1.
  if (frame >= model->numFrames) frame = model->numFrames - 1;
  // Names are shared by all frames, so the match gives the column and the frame the row: with 3
  // tags, tag 1 of frame 2 is tags[2 * 3 + 1], or tags[7]. A startIndex equal to numTags simply
  // finds nothing.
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
  // Cuts the wanted name to the size of the stored ones, so an overlong name can still match its
  // shortened form.
  T_strncpyz(name, tagName, sizeof name);
  const model_t* model = R_GetModelByHandle(entity->modelHandle);
  if (model->type == MODEL_MD5 || model->type == MODEL_IQM) return SkeletalTag(tag, entity, name);
  if (model->type != MODEL_MDV || model->mdv[0] == nullptr) return -1;
  const mdvTag_t* start = nullptr;
  const mdvTag_t* end = nullptr;
  // The index is ignored here because the lookup in the other frame yields the same one.
  R_FindMDVTag(model->mdv[0], entity->previousFrame, name, startIndex, &start);
  const int index = R_FindMDVTag(model->mdv[0], entity->frame, name, startIndex, &end);
  if (start == nullptr || end == nullptr) {
    *tag = {};
    for (int k = 0; k < 3; k++) tag->axis[k][k] = 1;
    return -1;
  }
  md3Tag_t blended;
  // The weight belongs to the previous frame: origins at 16 and 24 with a weight of 0.25 blend to
  // 22.
  R_LerpTag(Md3Tag(*start), Md3Tag(*end), entity->previousFrameWeight, blended);
  VectorCopy(blended.origin, tag->origin);
  std::memcpy(tag->axis, blended.axis, sizeof tag->axis);
  return index;
}

int RE_FindBoneIndex(qhandle_t handle, const char* boneName) {
  const model_t* model = R_GetModelByHandle(handle);
  if (model->type == MODEL_MD5 && model->md5 != nullptr) {
    for (int i = 0; i < model->md5->numBones; i++)
      if (T_stricmp(model->md5->bones[i].name, boneName) == 0) return i;
  }
  if (model->type == MODEL_IQM && model->iqm != nullptr) {
    for (int i = 0; i < model->iqm->num_joints; i++)
      if (T_stricmp(model->iqm->jointNames[i].c_str(), boneName) == 0) return i;
  }
  return -1;
}

bool RE_CheckSkeleton(refSkeleton_t* skeleton, qhandle_t handle, qhandle_t animation) {
  const model_t* model = R_GetModelByHandle(handle);
  // Only the pointer that fits the model's type is passed on; with both null, R_CheckSkeleton sees
  // a model that is not skeletal.
  const skeletalModel_t skeletal{model->name, model->type == MODEL_MD5 ? model->md5 : nullptr,
                                 model->type == MODEL_IQM ? model->iqm : nullptr};
  return R_CheckSkeleton(*skeleton, skeletal, animation);
}

int R_PickModelLod(const frameEntity_t* entity) {
  const model_t* model = rendererGlobals.currentModel;
  // Stays 0 for models with fewer than two levels, which also keeps brush and skeletal models away
  // from the MD3 records read below.
  float projected = 0;
  if (model->numLods > 1) {
    const mdvModel_t* level = model->mdv[0];
    const mdvFrame_t& frame = level->frames[R_LodSizingFrame(entity->e.frame, level->numFrames)];
    projected =
        R_ProjectedSize(entity->e.origin, RadiusFromBounds(frame.bounds[0], frame.bounds[1]));
  }
  return R_LodFromProjectedSize(model->numLods, projected, r_lodScale->value, r_lodBias->integer);
}
