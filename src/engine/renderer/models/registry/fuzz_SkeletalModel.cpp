// Loads arbitrary bytes as an MD5 mesh or an IQM model, as registration routes them by their first
// bytes. Buffer creation and shader lookup need GL, so this target stands in for them: each
// buffer's vertex data is laid out and converted into host memory as it would be uploaded, which
// reads every source array in full, and each index buffer is checked against its vertex buffer.
// A loaded model must describe exactly the buffers it made. Every other input only fails.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/core/System.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/buffers/VertexBuffers.h"
#include "engine/renderer/buffers/VertexLayout.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/animations/Animations.h"
#include "engine/renderer/models/iqm/IqmModel.h"
#include "engine/renderer/models/md5/Md5Mesh.h"
#include "engine/renderer/models/registry/SkeletalLoaders.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"

// The capabilities a renderer start would read from the driver.
GLConfigExt glConfigExt;

namespace {

constexpr int kSkinningBones = 64;

struct madeBuffers_t {
  std::vector<std::unique_ptr<VBO>> vbos;
  std::vector<std::unique_ptr<IBO>> ibos;
  std::vector<uint8_t> vertexBytes;
};
madeBuffers_t made;

shader_t standInShader;

}  // namespace

VBO* R_CreateStaticVBO(const char*, std::span<const attributeSource_t> sources,
                       uint32_t numVertexes, uint32_t numFrames) {
  auto vbo = std::make_unique<VBO>();
  vbo->vertexCount = numVertexes;
  vbo->frameCount = numFrames;
  const VBOLayout layout = R_ComputeVBOLayout(sources, numVertexes, numFrames, true);
  std::copy(std::begin(layout.attribs), std::end(layout.attribs), vbo->attribs);
  vbo->attribBits = layout.attribBits;
  vbo->size = layout.size;
  made.vertexBytes.assign(layout.size, 0);
  for (const attributeSource_t& source : sources)
    R_CopyVertexAttribute(vbo->attribs[source.attrIndex], source, numVertexes,
                          made.vertexBytes.data());
  made.vbos.push_back(std::move(vbo));
  return made.vbos.back().get();
}

IBO* R_CreateStaticIBO(const char*, const glIndex_t* indexes, uint32_t numIndexes) {
  // The loaders make each index buffer right after its vertex buffer.
  if (made.vbos.size() != made.ibos.size() + 1) std::abort();
  const uint32_t numVertexes = made.vbos.back()->vertexCount;
  for (uint32_t i = 0; i < numIndexes; i++)
    if (indexes[i] >= numVertexes) std::abort();
  auto ibo = std::make_unique<IBO>();
  ibo->indexCount = numIndexes;
  made.ibos.push_back(std::move(ibo));
  return made.ibos.back().get();
}

shader_t* R_FindShader(const char*, shaderKind_t, int) { return &standInShader; }

namespace {

void CheckMD5(const md5Model_t& model) {
  if (model.vboSurfaces.size() != made.ibos.size()) std::abort();
  for (std::size_t b = 0; b < model.vboSurfaces.size(); b++) {
    const srfVBOMD5Mesh_t& mesh = model.vboSurfaces[b];
    if (mesh.vbo != made.vbos[b].get() || mesh.ibo != made.ibos[b].get()) std::abort();
    if (mesh.skinIndex < 0 || std::size_t(mesh.skinIndex) >= model.surfaces.size()) std::abort();
    if (mesh.numVerts != model.surfaces[std::size_t(mesh.skinIndex)].verts.size() ||
        mesh.numBoneRemap > kSkinningBones)
      std::abort();
  }
}

void CheckIQM(const IQModel_t& model) {
  if (made.vbos.size() > 1) std::abort();
  for (const srfIQModel_t& surface : model.surfaces) {
    const bool buffered = !made.vbos.empty();
    if ((surface.vbo != nullptr) != buffered || surface.model != &model) std::abort();
    // The CPU path rebases the mesh's indexes on its first vertex.
    for (int i = 0; i < 3 * surface.num_triangles; i++) {
      const int index = model.triangles[std::size_t(3 * surface.first_triangle + i)];
      if (index < surface.first_vertex || index >= surface.first_vertex + surface.num_vertexes)
        std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  R_RegisterLegacyCvars();
  glConfigExt.vboVertexSkinningAvailable = true;
  glConfigExt.maxVertexSkinningBones = kSkinningBones;
  shaderArrays.count = 1;
  shaderArrays.byHandle[0] = &standInShader;
  R_InitAnimations();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  made.vbos.clear();
  made.ibos.clear();
  model_t mod{};
  const bool md5 = size >= 10 && std::memcmp(data, "MD5Version", 10) == 0;
  bool loaded = false;
  try {
    loaded = md5 ? R_LoadMD5(&mod, {data, size}, "models/fuzz.md5mesh")
                 : R_LoadIQModel(&mod, {data, size}, "models/fuzz.iqm");
  } catch (const Sys::DropErr&) {
    Sys::ForgetDrops();  // a burst of drops is fatal, and every input here may be one
    R_InitAnimations();
    R_ShutdownSkeletalModels();
    return 0;
  }
  if (loaded && md5) CheckMD5(*mod.md5);
  if (loaded && !md5) CheckIQM(*mod.iqm);
  if (!loaded && !made.vbos.empty()) std::abort();
  // The animation table points into the models: emptied first.
  R_InitAnimations();
  R_ShutdownSkeletalModels();
  return 0;
}
