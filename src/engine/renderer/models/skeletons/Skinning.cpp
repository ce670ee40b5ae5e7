/*
 * Places the vertexes of MD5 and IQM surfaces on the CPU by weighted sums over their bones. For
 * each vertex the position is the sum of the bones' placements, and the tangent frame is the sum
 * of the rotated axes, normalised and packed into a quaternion of 16-bit values. The bones are
 * taken to be complete skinning transforms already. With skipTangents the qtangents array is not
 * touched.
 */
#include "engine/renderer/models/skeletons/Skinning.h"

#include "engine/renderer/frontend/culling/Tangents.h"
#include "engine/renderer/models/iqm/IqmModel.h"
#include "engine/renderer/models/md5/Md5Mesh.h"

namespace {

// Adds weight times v rotated by q to sum.
void AddRotated(const quat_t q, const float* v, float weight, vec3_t sum) {
  vec3_t rotated;
  QuatRotateVector(q, v, rotated);
  VectorMA(sum, weight, rotated, sum);
}

void AddPlaced(const transform_t& bone, const float* position, float weight, float* sum) {
  vec3_t placed;
  TransformPoint(bone, position, placed);
  VectorMA(sum, weight, placed, sum);
}

}  // namespace

void R_SkinMD5Surface(const md5Surface_t& surface, const transform_t* bones, bool skipTangents,
                      float* positions, int16_t* qtangents) {
  for (std::size_t v = 0; v < surface.verts.size(); v++) {
    const md5Vertex_t& vertex = surface.verts[v];
    float* position = &positions[3 * v];
    // The sums are accumulated straight in the output array, so old contents must go first.
    VectorClear(position);
    vec3_t tangent = {}, binormal = {}, normal = {};
    for (int j = 0; j < vertex.numWeights; j++) {
      const transform_t& bone = bones[vertex.boneIndexes[j]];
      const float weight = vertex.boneWeights[j];
      AddPlaced(bone, vertex.position, weight, position);
      if (skipTangents) continue;
      // Directions take only the bone's rotation; its translation and scale apply to positions.
      AddRotated(bone.rot, vertex.tangent, weight, tangent);
      AddRotated(bone.rot, vertex.binormal, weight, binormal);
      AddRotated(bone.rot, vertex.normal, weight, normal);
    }
    if (skipTangents) continue;
    // Weighted sums of differently rotated axes come out shorter than unit length, and the packing
    // follows on the normalised axes.
    VectorNormalize(tangent);
    VectorNormalize(binormal);
    VectorNormalize(normal);
    R_TBNToQTangents(tangent, binormal, normal, &qtangents[4 * v]);
  }
}

void R_SkinIQMSurface(const IQModel_t& model, const srfIQModel_t& surface, const transform_t* bones,
                      bool skipTangents, float* positions, int16_t* qtangents) {
  for (int i = 0; i < surface.num_vertexes; i++) {
    // v counts through the whole model's arrays and i through this surface, so the output starts
    // at 0 whatever first_vertex is.
    const std::size_t v = static_cast<std::size_t>(surface.first_vertex) + i;
    float* position = &positions[3 * i];
    VectorClear(position);
    vec3_t tangent = {}, bitangent = {}, normal = {};
    for (int k = 0; k < 4; k++) {
      const uint8_t weightByte = model.blendWeights[4 * v + k];
      // An unused influence is skipped before its bone index is read.
      if (weightByte == 0) continue;
      const transform_t& bone = bones[model.blendIndexes[4 * v + k]];
      // Weights are stored as bytes: 255 is 1.0 and 51 is 0.2.
      const float weight = weightByte / 255.0f;
      AddPlaced(bone, &model.positions[3 * v], weight, position);
      if (skipTangents) continue;
      AddRotated(bone.rot, &model.tangents[3 * v], weight, tangent);
      AddRotated(bone.rot, &model.bitangents[3 * v], weight, bitangent);
      AddRotated(bone.rot, &model.normals[3 * v], weight, normal);
    }
    if (skipTangents) continue;
    VectorNormalize(tangent);
    VectorNormalize(bitangent);
    VectorNormalize(normal);
    R_TBNToQTangents(tangent, bitangent, normal, &qtangents[4 * i]);
  }
}
