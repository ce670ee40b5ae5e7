/*
 * Cuts MD5 surfaces into batches that name at most maxBones bones and packs their vertex data for
 * buffers. R_MD5Batches passes over a surface's triangles again and again, taking those whose
 * bones still fit as NewBones reports, and FinishBatch then turns the bones counted in references
 * into remap tables and bone words. R_MD5VertexData stands apart, as positions and tangent frames
 * do not depend on the batch.
 */
#include "engine/renderer/models/md5/Md5Batches.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/renderer/frontend/culling/Tangents.h"

namespace {

// Up to four weights on each of three vertexes.
constexpr int kMaxNewBones = 3 * kMd5MaxVertexWeights;

// The bones of a triangle that the batch does not hold yet; false when they do not fit.
bool NewBones(const md5Surface_t& surface, const std::array<int, 3>& triangle,
              const int references[], int batchBones, int maxBones, int newBones[], int& numNew,
              bool& hasWeights) {
  numNew = 0;
  hasWeights = false;
  for (int index : triangle) {
    const md5Vertex_t& vertex = surface.verts[index];
    for (int j = 0; j < vertex.numWeights; j++) {
      hasWeights = true;
      const int bone = vertex.boneIndexes[j];
      // Skips bones the batch holds and ones this triangle has already listed. With bone 3 held,
      // corners on bones 3 and 5, 5, and 3 give just {5}.
      if (references[bone] > 0 || std::find(newBones, newBones + numNew, bone) != newBones + numNew)
        continue;
      // Tested before the write. After false the outputs are half filled, and the caller must not
      // use them.
      if (batchBones + numNew >= maxBones) return false;
      newBones[numNew++] = bone;
    }
  }
  return true;
}

void FinishBatch(const md5Surface_t& surface, const int references[], md5Batch_t& batch) {
  batch.numBoneRemap = 0;
  std::fill(std::begin(batch.boneRemap), std::end(batch.boneRemap), 0);
  std::fill(std::begin(batch.boneRemapInverse), std::end(batch.boneRemapInverse), 0);
  // Batch bones are numbered in rising order of model bones: with 2 and 7 referenced, boneRemap[2]
  // = 0, boneRemap[7] = 1 and the inverse starts 2, 7.
  for (int b = 0; b < kMd5MaxBones; b++)
    if (references[b] > 0) {
      batch.boneRemap[b] = batch.numBoneRemap;
      batch.boneRemapInverse[batch.numBoneRemap++] = b;
    }
  batch.boneWords.assign(4 * surface.verts.size(), 0);
  for (std::size_t v = 0; v < surface.verts.size(); v++) {
    const md5Vertex_t& vertex = surface.verts[v];
    for (int j = 0; j < vertex.numWeights; j++) {
      // A weight of 0.25 gives 63.75, rounded to 64; on batch bone 1 the word is 64 * 256 + 1 =
      // 16385. Weights must be within 0 ... 1 to fit the upper byte.
      const auto weight = static_cast<unsigned>(std::lround(vertex.boneWeights[j] * 255.0f));
      batch.boneWords[4 * v + j] =
          static_cast<uint16_t>(batch.boneRemap[vertex.boneIndexes[j]] | (weight << 8));
    }
  }
}

}  // namespace

void R_MD5Batches(const md5Model_t& model, const char* modName, int maxBones,
                  std::vector<md5Batch_t>& out) {
  out.clear();
  std::vector<bool> taken;
  for (std::size_t s = 0; s < model.surfaces.size(); s++) {
    const md5Surface_t& surface = model.surfaces[s];
    taken.assign(surface.triangles.size(), false);
    std::size_t remaining = surface.triangles.size();
    while (remaining > 0) {
      int references[kMd5MaxBones] = {};
      int batchBones = 0;
      md5Batch_t batch;
      for (std::size_t t = 0; t < surface.triangles.size(); t++) {
        if (taken[t]) continue;
        int newBones[kMaxNewBones];
        int numNew;
        bool hasWeights;
        // A triangle that does not fit is left for a later batch, and the scan goes on because a
        // later triangle may need fewer new bones.
        if (!NewBones(surface, surface.triangles[t], references, batchBones, maxBones, newBones,
                      numNew, hasWeights))
          continue;
        for (int i = 0; i < numNew; i++) references[newBones[i]]++;
        batchBones += numNew;
        if (!hasWeights) continue;
        taken[t] = true;
        for (int index : surface.triangles[t])
          batch.indexes.push_back(static_cast<uint32_t>(index));
      }
      // An empty batch means that another pass would find nothing either, so the loop would never
      // end. The break leaves this surface only; the next ones are still cut.
      if (batch.indexes.empty()) {
        Log::Warn("R_LoadMD5: could not add triangles to a remaining VBO surfaces for model '%s'",
                  modName);
        break;
      }
      batch.skinIndex = static_cast<int>(s);
      batch.name = std::string(modName) + " " + std::to_string(out.size());
      FinishBatch(surface, references, batch);
      // Has to come before the move, which takes the indexes away.
      remaining -= batch.indexes.size() / 3;
      out.push_back(std::move(batch));
    }
  }
}

void R_MD5VertexData(const md5Surface_t& surface, std::vector<float>& positions,
                     std::vector<int16_t>& qtangents) {
  positions.resize(3 * surface.verts.size());
  qtangents.resize(4 * surface.verts.size());
  for (std::size_t v = 0; v < surface.verts.size(); v++) {
    const md5Vertex_t& vertex = surface.verts[v];
    for (int k = 0; k < 3; k++) positions[3 * v + k] = vertex.position[k];
    R_TBNToQTangents(vertex.tangent, vertex.binormal, vertex.normal, &qtangents[4 * v]);
  }
}
