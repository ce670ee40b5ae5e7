// Loads arbitrary bytes as an MD3 level of a model, as registration does. Buffer creation and
// shader lookup need GL, so this target stands in for them: each buffer's vertex data is laid out
// and converted into host memory as it would be uploaded, which reads every source array in full,
// and each index buffer is checked against its vertex buffer. A loaded level must describe exactly
// the buffers it made.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/core/System.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/buffers/VertexBuffers.h"
#include "engine/renderer/buffers/VertexLayout.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/registry/Md3Loader.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/state/ModelSurfaces.h"

namespace {

struct madeBuffers_t {
  std::vector<VBO*> vbos;
  std::vector<IBO*> ibos;
  std::vector<uint8_t> vertexBytes;
};
madeBuffers_t made;

shader_t standInShader;

}  // namespace

VBO* R_CreateStaticVBO(const char*, std::span<const attributeSource_t> sources,
                       uint32_t numVertexes, uint32_t numFrames) {
  auto* vbo = static_cast<VBO*>(Hunk_Alloc(int(sizeof(VBO))));
  vbo->vertexCount = numVertexes;
  vbo->frameCount = numFrames;
  const VBOLayout layout = R_ComputeVBOLayout(sources, numVertexes, numFrames, true);
  std::copy(std::begin(layout.attribs), std::end(layout.attribs), vbo->attribs);
  vbo->attribBits = layout.attribBits;
  vbo->size = layout.size;
  made.vertexBytes.assign(layout.size, 0);
  for (const attributeSource_t& source : sources) {
    const bool perFrame = (source.attrOptions & ATTR_OPTION_HAS_FRAMES) != 0;
    R_CopyVertexAttribute(vbo->attribs[source.attrIndex], source,
                          perFrame ? numVertexes * numFrames : numVertexes,
                          made.vertexBytes.data());
  }
  made.vbos.push_back(vbo);
  return vbo;
}

IBO* R_CreateStaticIBOFromTriangles(const char*, uint32_t numTriangles,
                                    const glIndex_t (*triangles)[3]) {
  // The loader makes a surface's index buffer right after its vertex buffer.
  if (made.vbos.size() != made.ibos.size() + 1) std::abort();
  const uint32_t numVertexes = made.vbos.back()->vertexCount;
  for (uint32_t t = 0; t < numTriangles; t++)
    for (glIndex_t index : triangles[t])
      if (index >= numVertexes) std::abort();
  auto* ibo = static_cast<IBO*>(Hunk_Alloc(int(sizeof(IBO))));
  ibo->indexCount = numTriangles * 3;
  made.ibos.push_back(ibo);
  return ibo;
}

shader_t* R_FindShader(const char*, shaderKind_t, int) { return &standInShader; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  Cvar::SetValue("com_hunkMegs", "64");
  Hunk_Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Hunk_Clear();
  made.vbos.clear();
  made.ibos.clear();
  model_t mod{};
  bool loaded = false;
  try {
    loaded = R_LoadMD3(&mod, 0, {data, size}, "models/fuzz.md3");
  } catch (const Sys::DropErr&) {
    Sys::ForgetDrops();  // a burst of drops is fatal, and every input here may be one
    return 0;
  }
  if (!loaded) {
    if (mod.mdv[0] != nullptr || !made.vbos.empty()) std::abort();
    return 0;
  }
  const mdvModel_t* level = mod.mdv[0];
  if (mod.type != MODEL_MDV || level == nullptr) std::abort();
  if (std::size_t(level->numVBOSurfaces) != made.ibos.size() ||
      made.vbos.size() != made.ibos.size())
    std::abort();
  for (int s = 0; s < level->numVBOSurfaces; s++) {
    const srfVBOMDVMesh_t* mesh = level->vboSurfaces[s];
    const mdvSurface_t* surface = mesh->mdvSurface;
    if (surface < level->surfaces || surface >= level->surfaces + level->numSurfaces) std::abort();
    if (mesh->vbo != made.vbos[s] || mesh->ibo != made.ibos[s]) std::abort();
    if (mesh->vbo->vertexCount != uint32_t(surface->numVerts) ||
        mesh->vbo->frameCount != uint32_t(level->numFrames) ||
        mesh->ibo->indexCount != uint32_t(surface->numTriangles) * 3)
      std::abort();
  }
  return 0;
}
