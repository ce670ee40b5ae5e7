// The data of an IQM model's shared static vertex buffer that the file does not hold as stored:
// one bone word per influence and the packed tangent frames. No GL.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/renderer/models/iqm/IqmModel.h"

struct iqmVertexData_t {
  std::vector<uint16_t> boneWords;  // 4 per vertex: weight << 8 | joint
  std::vector<int16_t> qtangents;   // 4 per vertex
};

// Whether the model is drawn from shared buffers: with them on and GPU skinning available, only
// when one skinning pass holds every joint.
bool R_IQMUsesBuffers(const IQModel_t& model, bool vboModels, bool gpuSkinning, int maxBones);

void R_IQMVertexData(const IQModel_t& model, iqmVertexData_t& out);
