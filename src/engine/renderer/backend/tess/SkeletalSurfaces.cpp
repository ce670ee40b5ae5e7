/*
 * Poses MD5 and IQM surfaces by the current entity's skeleton and gets them drawn in one of two
 * ways. The CPU paths reserve room in the batch, compute the bones, write indexes, skin into the
 * static arrays here and copy the result out with WriteSkinned. The buffer paths start a new batch
 * on the model's own buffers, fill tess.bones and end the batch at once, because those bones fit
 * that surface alone. The static arrays and bone store are shared by successive calls and hold
 * nothing worth keeping between them.
 */
#include "engine/renderer/backend/tess/SkeletalSurfaces.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/models/iqm/IqmModel.h"
#include "engine/renderer/models/md5/Md5Mesh.h"
#include "engine/renderer/models/skeletons/Skinning.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/SceneRecords.h"

namespace {

// One batch's worth of skinned vertexes, kept here rather than in the hunk's temporary side,
// which the render thread must not touch.
std::array<float, 3 * kMaxBatchVertexes> skinnedPositions;
// Four components per vertex, copied out only when the batch needs tangents; otherwise
// WriteSkinned stores zeros.
std::array<int16_t, 4 * kMaxBatchVertexes> skinnedQTangents;
// Every bone of an MD5 model, and every joint of an IQM model, which may have more than a
// skeleton holds: grown once for the largest model drawn, never per frame after.
std::vector<transform_t> cpuBones;

const refSkeleton_t& EntitySkeleton() { return backEnd.currentEntity->e.skeleton; }

// The store never shrinks and keeps old transforms, so the caller must fill all count entries. A
// later, larger request may move it and leave earlier pointers dangling.
transform_t* CpuBones(std::size_t count) {
  if (cpuBones.size() < count) cpuBones.resize(count);
  return cpuBones.data();
}

// An IQM model's bones for the entity's skeleton; a model without joints is drawn through one
// bone that only scales.
void IqmBones(const IQModel_t& model, const refSkeleton_t& skeleton, int numBones,
              transform_t* bones) {
  // numBones is at least 1 even here, so bones[0] exists.
  if (model.num_joints == 0) {
    const quat_t identity = {0, 0, 0, 1};
    TransformFromQuat(bones[0], identity);
    bones[0].scale = skeleton.scale * model.internalScale;
    return;
  }
  R_SkinningBones([&](int b) -> const transform_t& { return model.joints[b]; }, skeleton,
                  model.internalScale, nullptr, numBones, bones);
}

// The skinned vertexes after the batch's; indexes are the caller's.
template <typename TexCoordsOf>
void WriteSkinned(int numVerts, TexCoordsOf texCoordsOf, const uint8_t* colors) {
  // The batch's vertex count moves only at the end of this function. Callers therefore write their
  // indexes first, while numVertexes is still the base of the new vertexes.
  TessStream& stream = tessStream;
  shaderVertex_t* out = stream.verts + stream.numVertexes;
  for (int v = 0; v < numVerts; v++) {
    shaderVertex_t& vertex = out[v];
    VectorCopy(&skinnedPositions[3 * std::size_t(v)], vertex.xyz);
    for (int c = 0; c < 4; c++) vertex.color[c] = colors != nullptr ? colors[4 * v + c] : 0;
    const float* st = texCoordsOf(v);
    vertex.texCoords[0] = st[0];
    vertex.texCoords[1] = st[1];
    vertex.texCoords[2] = vertex.texCoords[3] = 0;
    for (int k = 0; k < 4; k++)
      vertex.qtangents[k] = tess.skipTangents ? 0 : skinnedQTangents[4 * std::size_t(v) + k];
  }
  stream.numVertexes += uint32_t(numVerts);
}

// Hands the batch's bones to the skinning program.
void BeginSkinnedBuffers(VBO* vbo, IBO* ibo, int numBones) {
  // Restarting comes first so that the bindings and skinning flags below apply to the new batch
  // and not to geometry already waiting.
  Tess_Restart();
  R_BindVBO(vbo);
  R_BindIBO(ibo);
  // The caller must fill this many entries of tess.bones before it ends the batch.
  tess.numBones = numBones;
  tess.vboVertexSkinning = true;
  tessStream.skinned = true;
}

}  // namespace

void Tess_SurfaceMD5(const int32_t* surface) {
  GL_LogComment("--- Tess_SurfaceMD5 ---\n");
  const auto* md5 = reinterpret_cast<const md5Surface_t*>(surface);
  const md5Model_t& model = *md5->model;
  const int numVerts = int(md5->verts.size());
  const int numTriangles = int(md5->triangles.size());
  if (numVerts == 0) return;
  // This may draw and restart the batch, so the index pointer and vertex base are taken only
  // afterwards.
  Tess_CheckOverflow(numVerts, 3 * numTriangles);
  transform_t* bones = CpuBones(model.numBones);
  R_SkinningBones([&](int b) -> const transform_t& { return model.bones[b].joint; },
                  EntitySkeleton(), model.internalScale, nullptr, model.numBones, bones);

  TessStream& stream = tessStream;
  glIndex_t* indexes = stream.indexes + stream.numIndexes;
  // Surface indexes start at 0 and are moved past the vertexes already there: with 100 in the
  // batch, triangle 0, 1, 2 becomes 100, 101, 102.
  for (const std::array<int, 3>& triangle : md5->triangles)
    for (int index : triangle) *indexes++ = stream.numVertexes + glIndex_t(index);
  stream.numIndexes += uint32_t(3 * numTriangles);
  // Skinning fills the static arrays, which have room for kMaxBatchVertexes vertexes; WriteSkinned
  // then interleaves them with texture coordinates. MD5 vertexes pass no colours and get zeros.
  R_SkinMD5Surface(*md5, bones, tess.skipTangents, skinnedPositions.data(),
                   skinnedQTangents.data());
  WriteSkinned(
      numVerts, [&](int v) { return md5->verts[std::size_t(v)].texCoords; }, nullptr);
}

void Tess_SurfaceVBOMD5Mesh(const int32_t* surface) {
  GL_LogComment("--- Tess_SurfaceVBOMD5Mesh ---\n");
  const auto* mesh = reinterpret_cast<const srfVBOMD5Mesh_t*>(surface);
  if (mesh->vbo == nullptr || mesh->ibo == nullptr) return;
  const md5Model_t& model = *mesh->md5Model;
  BeginSkinnedBuffers(mesh->vbo, mesh->ibo, mesh->numBoneRemap);
  tessStream.numIndexes = mesh->numIndexes;
  tessStream.numVertexes = mesh->numVerts;
  // Only the bones this mesh uses are computed, in the mesh's own numbering through
  // boneRemapInverse, where the CPU path passes null and computes them all.
  R_SkinningBones([&](int b) -> const transform_t& { return model.bones[b].joint; },
                  EntitySkeleton(), model.internalScale, mesh->boneRemapInverse, mesh->numBoneRemap,
                  tess.bones);
  Tess_End();
}

void Tess_SurfaceIQM(const int32_t* surface) {
  GL_LogComment("--- Tess_SurfaceIQM ---\n");
  const auto* iqm = reinterpret_cast<const srfIQModel_t*>(surface);
  const IQModel_t& model = *iqm->model;
  // A model without joints still needs the single scaling bone that IqmBones writes.
  const int numBones = std::max(model.num_joints, 1);
  const auto firstIndex = [&] { return 3 * iqm->first_triangle; };
  const refSkeleton_t& skeleton = EntitySkeleton();

  if (iqm->vbo != nullptr && iqm->ibo != nullptr) {
    BeginSkinnedBuffers(iqm->vbo, iqm->ibo, numBones);
    IqmBones(model, skeleton, numBones, tess.bones);
    // The buffers are shared by the whole model, so the surface is picked out by its index range:
    // first triangle 10 starts at index 30.
    Tess_AddMultiDrawRange(iqm->vbo, iqm->ibo, 3 * iqm->num_triangles, firstIndex());
    Tess_End();
    return;
  }

  if (iqm->num_vertexes == 0) return;
  Tess_CheckOverflow(iqm->num_vertexes, 3 * iqm->num_triangles);
  transform_t* bones = CpuBones(std::size_t(numBones));
  IqmBones(model, skeleton, numBones, bones);

  TessStream& stream = tessStream;
  glIndex_t* indexes = stream.indexes + stream.numIndexes;
  const int* triangles = &model.triangles[std::size_t(firstIndex())];
  // The model's indexes count from its first vertex, not the surface's. With first_vertex 200 and
  // 40 vertexes in the batch, index 205 becomes 205 - 200 + 40 = 45.
  for (int i = 0; i < 3 * iqm->num_triangles; i++)
    *indexes++ = stream.numVertexes + glIndex_t(triangles[i] - iqm->first_vertex);
  stream.numIndexes += uint32_t(3 * iqm->num_triangles);
  R_SkinIQMSurface(model, *iqm, bones, tess.skipTangents, skinnedPositions.data(),
                   skinnedQTangents.data());
  // Texture coordinates and colours are model-wide too, 2 and 4 values per vertex: first vertex
  // 200 starts at 400 and 800.
  const std::size_t first = std::size_t(iqm->first_vertex);
  WriteSkinned(
      iqm->num_vertexes, [&](int v) { return &model.texcoords[2 * (first + std::size_t(v))]; },
      &model.colors[4 * first]);
}
