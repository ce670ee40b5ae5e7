/*
 * Decides whether a model is drawn from shared buffers, and packs its blend data and tangent
 * frames for them.
 */
#include "engine/renderer/models/iqm/IqmVertexes.h"

#include "engine/renderer/frontend/culling/Tangents.h"

bool R_IQMUsesBuffers(const IQModel_t& model, bool vboModels, bool gpuSkinning, int maxBones) {
  return vboModels && gpuSkinning && model.num_joints <= maxBones;
}

// Needs the blend and tangent vectors at full size, which R_ReadIQModel gives them even when the
// file has none.
void R_IQMVertexData(const IQModel_t& model, iqmVertexData_t& out) {
  const std::size_t n = model.num_vertexes;
  out.boneWords.resize(4 * n);
  out.qtangents.resize(4 * n);
  // Weight 255 on joint 3 packs to 0xFF03.
  for (std::size_t i = 0; i < 4 * n; i++)
    out.boneWords[i] = static_cast<uint16_t>((model.blendWeights[i] << 8) | model.blendIndexes[i]);
  for (std::size_t v = 0; v < n; v++)
    R_TBNToQTangents(&model.tangents[3 * v], &model.bitangents[3 * v], &model.normals[3 * v],
                     &out.qtangents[4 * v]);
}
