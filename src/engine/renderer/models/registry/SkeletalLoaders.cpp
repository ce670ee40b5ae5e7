/*
 * Turns the bytes of a skeletal model file into a model record with its shaders and, where used,
 * its static buffers. Each loader lets a reader parse the bytes, resolves the surfaces' shaders
 * and makes the buffers, then moves the model into a vector that owns it while model_t keeps a
 * bare pointer. An MD5 model is cut into batches by the skinning bone limit, each with its own
 * pair of buffers; the surfaces of an IQM model share one pair. The pointers handed out hold until
 * R_ShutdownSkeletalModels.
 */
#include "engine/renderer/models/registry/SkeletalLoaders.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/renderer/buffers/VertexBuffers.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/animations/Animations.h"
#include "engine/renderer/models/iqm/IqmModel.h"
#include "engine/renderer/models/iqm/IqmVertexes.h"
#include "engine/renderer/models/md5/Md5Batches.h"
#include "engine/renderer/models/md5/Md5Mesh.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// Model surfaces take the shader's default registration.
constexpr int kModelShaderFlags = 1;

// Held through unique_ptr so that a growing vector moves the pointers and not the models, whose
// addresses are kept in model_t and in their own surfaces and meshes.
std::vector<std::unique_ptr<md5Model_t>> md5Models;
std::vector<std::unique_ptr<IQModel_t>> iqModels;

shader_t* ModelShader(const char* name) {
  return R_FindShader(name, shaderKind_t::SHADER_3D_DYNAMIC, kModelShaderFlags);
}

// The batch's buffers hold every vertex of its surface; its indexes pick its triangles.
srfVBOMD5Mesh_t MakeMD5Batch(const md5Model_t& model, const md5Batch_t& batch) {
  const md5Surface_t& surface = model.surfaces[batch.skinIndex];
  std::vector<float> positions;
  std::vector<int16_t> qtangents;
  R_MD5VertexData(surface, positions, qtangents);
  // The colour source below has a stride of 0, so every vertex takes these same four zero bytes.
  const uint32_t zero = 0;
  // A row gives the source type, then the stored type, the data, the components and the byte
  // stride: a position is 3 floats, 12 bytes apart, stored as normalised shorts.
  const attributeSource_t sources[] = {
      {ATTR_INDEX_BONE_FACTORS, GL_UNSIGNED_SHORT, GL_UNSIGNED_SHORT, batch.boneWords.data(), 4, 8,
       0},
      {ATTR_INDEX_POSITION, GL_FLOAT, GL_SHORT, positions.data(), 3, 12, ATTR_OPTION_NORMALIZE},
      {ATTR_INDEX_QTANGENT, GL_SHORT, GL_SHORT, qtangents.data(), 4, 8, ATTR_OPTION_NORMALIZE},
      {ATTR_INDEX_TEXCOORD, GL_FLOAT, GL_HALF_FLOAT, surface.verts.data()->texCoords, 2,
       sizeof(md5Vertex_t), 0},
      {ATTR_INDEX_COLOR, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, &zero, 4, 0, ATTR_OPTION_NORMALIZE},
  };
  srfVBOMD5Mesh_t mesh{};
  mesh.surfaceType = SF_VBO_MD5MESH;
  mesh.md5Model = &model;
  // R_LoadMD5 must have set shaderIndex before the batches are made.
  mesh.shader = R_GetShaderByHandle(surface.shaderIndex);
  mesh.skinIndex = batch.skinIndex;
  mesh.numBoneRemap = batch.numBoneRemap;
  std::copy(std::begin(batch.boneRemap), std::end(batch.boneRemap), mesh.boneRemap);
  std::copy(std::begin(batch.boneRemapInverse), std::end(batch.boneRemapInverse),
            mesh.boneRemapInverse);
  mesh.numIndexes = static_cast<uint32_t>(batch.indexes.size());
  // Counts the whole surface, not the vertices the batch draws: a surface of 300 vertices split in
  // two batches gets two buffers of 300 vertices each.
  mesh.numVerts = static_cast<uint32_t>(surface.verts.size());
  mesh.vbo =
      R_CreateStaticVBO(("MD5 surface VBO " + batch.name).c_str(), sources, mesh.numVerts, 0);
  mesh.ibo = R_CreateStaticIBO(("MD5 surface IBO " + batch.name).c_str(), batch.indexes.data(),
                               mesh.numIndexes);
  return mesh;
}

void MakeIQMBuffers(IQModel_t& model, const char* modName) {
  iqmVertexData_t data;
  R_IQMVertexData(model, data);
  const attributeSource_t sources[] = {
      {ATTR_INDEX_BONE_FACTORS, GL_UNSIGNED_SHORT, GL_UNSIGNED_SHORT, data.boneWords.data(), 4, 8,
       0},
      {ATTR_INDEX_POSITION, GL_FLOAT, GL_SHORT, model.positions.data(), 3, 12,
       ATTR_OPTION_NORMALIZE},
      {ATTR_INDEX_QTANGENT, GL_SHORT, GL_SHORT, data.qtangents.data(), 4, 8, ATTR_OPTION_NORMALIZE},
      {ATTR_INDEX_TEXCOORD, GL_FLOAT, GL_HALF_FLOAT, model.texcoords.data(), 2, 8, 0},
      {ATTR_INDEX_COLOR, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, model.colors.data(), 4, 4,
       ATTR_OPTION_NORMALIZE},
  };
  VBO* vbo = R_CreateStaticVBO((std::string("IQM surface VBO ") + modName).c_str(), sources,
                               static_cast<uint32_t>(model.num_vertexes), 0);
  // The index buffer takes glIndex_t, so the triangles are copied into that type first. They count
  // from the model's first vertex, which is why one vertex buffer can serve all surfaces.
  const std::vector<glIndex_t> indexes(model.triangles.begin(), model.triangles.end());
  IBO* ibo = R_CreateStaticIBO((std::string("IQM surface IBO ") + modName).c_str(), indexes.data(),
                               static_cast<uint32_t>(indexes.size()));
  for (srfIQModel_t& surface : model.surfaces) {
    surface.vbo = vbo;
    surface.ibo = ibo;
  }
}

}  // namespace

bool R_LoadMD5(model_t* mod, std::span<const uint8_t> data, const char* modName) {
  // The reader wants terminated text; the file's bytes are not.
  const std::string text(data.begin(), data.end());
  auto model = std::make_unique<md5Model_t>();
  // On failure the half-read model is freed here and mod is left as it came, so the name can still
  // be tried as another format.
  if (!R_ReadMD5(text.c_str(), modName, *model)) return false;
  mod->type = MODEL_MD5;
  mod->dataSize += static_cast<int32_t>(sizeof(md5Model_t));
  for (md5Surface_t& surface : model->surfaces) {
    surface.model = model.get();
    shader_t* shader = ModelShader(surface.shaderName);
    // A shader that fell back to its default is recorded as handle 0, which MakeMD5Batch later
    // resolves.
    surface.shaderIndex = shader->isDefault ? 0 : shader->index;
  }
  // Needed only until the upload. With a limit of 64 bones, a surface weighted to 100 bones comes
  // out as at least two batches.
  std::vector<md5Batch_t> batches;
  R_MD5Batches(*model, modName, glConfigExt.maxVertexSkinningBones, batches);
  model->vboSurfaces.reserve(batches.size());
  for (const md5Batch_t& batch : batches) model->vboSurfaces.push_back(MakeMD5Batch(*model, batch));
  // Moving the unique_ptr on the next line leaves the model at its address, so this pointer stays
  // good.
  mod->md5 = model.get();
  md5Models.push_back(std::move(model));
  return true;
}

bool R_LoadIQModel(model_t* mod, std::span<const uint8_t> data, const char* modName) {
  std::unique_ptr<IQModel_t> model = R_ReadIQModel(data, modName);
  if (!model) return false;
  mod->type = MODEL_IQM;
  mod->iqm = model.get();
  // The animation table gets the address of each anims entry, so that storage must stay in place
  // for as long as the table refers to it.
  for (const iqmAnimationName_t& entry : R_IQMAnimationNames(*model, modName))
    RE_RegisterAnimationIQM(entry.name.c_str(), &model->anims[entry.anim]);
  for (srfIQModel_t& surface : model->surfaces) {
    surface.shader = ModelShader(surface.material.c_str());
    if (surface.shader->isDefault) surface.shader = rendererGlobals.defaultShader;
  }
  // When the answer is no, the surfaces keep a null vbo and the model is left to the CPU path.
  if (R_IQMUsesBuffers(*model, r_vboModels->integer != 0, glConfigExt.vboVertexSkinningAvailable,
                       glConfigExt.maxVertexSkinningBones))
    MakeIQMBuffers(*model, modName);
  iqModels.push_back(std::move(model));
  return true;
}

// After this the md5 and iqm pointers in model_t records must not be followed.
void R_ShutdownSkeletalModels() {
  md5Models.clear();
  iqModels.clear();
}
