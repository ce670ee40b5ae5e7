// The buffer batches of an MD5 model: each surface's triangles cut into batches that use no more
// bones than one skinning pass holds, with the bone words of each batch's vertexes. No GL; the
// loader makes one vertex and index buffer per batch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/renderer/models/md5/Md5Mesh.h"

struct md5Batch_t {
  int skinIndex;     // the surface it was cut from
  std::string name;  // the model name, a space and the batch's number in the model
  int numBoneRemap;
  int boneRemap[kMd5MaxBones];         // model bone -> batch bone
  int boneRemapInverse[kMd5MaxBones];  // batch bone -> model bone
  std::vector<uint32_t> indexes;       // into all of the surface's vertexes
  std::vector<uint16_t> boneWords;     // 4 per vertex: batch bone | weight * 255 << 8
};

// Surfaces whose remaining triangles fit no batch (weightless ones, or more new bones than
// maxBones allows) warn and keep the batches made so far.
void R_MD5Batches(const md5Model_t& model, const char* modName, int maxBones,
                  std::vector<md5Batch_t>& out);

// Positions (divided by the model's extent already) and packed tangent frames of a surface, the
// same for all its batches.
void R_MD5VertexData(const md5Surface_t& surface, std::vector<float>& positions,
                     std::vector<int16_t>& qtangents);
