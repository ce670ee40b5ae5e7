// CPU skinning of skeletal surfaces and the bone transforms that both skinning paths use, with no
// GL: the tessellator copies the bones to its buffer for GPU skinning, or skins the vertexes into
// its arrays. Allocation-free; the caller gives room for every bone and vertex.
#pragma once

#include <cstdint>

#include "engine/core/MathTransform.h"
#include "engine/renderer/state/SceneRecords.h"

struct md5Surface_t;
struct IQModel_t;
struct srfIQModel_t;

// bones[i] for model bone b = remap[i] (or i without a remap), i < count: with an absolute
// skeleton, the inverse of b's bind transform followed by the skeleton's bone b, scaled by the
// skeleton's scale; a bone the skeleton lacks, or any bone without an absolute skeleton, keeps the
// bind pose (the identity). Either way the scale is multiplied by modelScale, which undoes the
// division of the stored positions by the model's extent.
template <typename BindOf>
void R_SkinningBones(BindOf bindOf, const refSkeleton_t& skeleton, float modelScale,
                     const int* remap, int count, transform_t* bones) {
  for (int i = 0; i < count; i++) {
    const int b = remap ? remap[i] : i;
    transform_t& bone = bones[i];
    if (skeleton.type == SK_ABSOLUTE && b < skeleton.numBones) {
      transform_t inverse;
      TransformInverse(bindOf(b), inverse);
      TransformConcat(inverse, skeleton.bones[b].t, bone);
      TransformScale(bone, skeleton.scale);
    } else {
      const quat_t identity = {0, 0, 0, 1};
      TransformFromQuat(bone, identity);
      bone.scale = skeleton.scale;
    }
    bone.scale *= modelScale;
  }
}

// Positions (3 floats) and, unless skipTangents, packed tangent frames (4 values) of every vertex
// of the surface, each weight placing the vertex by its bone.
void R_SkinMD5Surface(const md5Surface_t& surface, const transform_t* bones, bool skipTangents,
                      float* positions, int16_t* qtangents);

// The same for an IQM mesh: bones holds every joint (one bone for a model without joints).
void R_SkinIQMSurface(const IQModel_t& model, const srfIQModel_t& surface, const transform_t* bones,
                      bool skipTangents, float* positions, int16_t* qtangents);
