/*
 * Turns the bytes of one MD3 level into hunk records and static GPU buffers. R_ReadMD3 first
 * decodes and checks the file into a temporary md3Level_t; R_LoadMD3 then copies frames, tags and
 * surfaces to the hunk, because the temporary's vectors end with the call. CopySurface makes the
 * record of a surface, and MakeVBOSurface builds a drawable mesh that points back at that record.
 * The finished model is stored in its level slot as the last step.
 */
#include "engine/renderer/models/registry/Md3Loader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Hunk.h"
#include "engine/renderer/buffers/VertexBuffers.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/mdv/Md3File.h"
#include "engine/renderer/models/mdv/Md3Vertexes.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/state/ModelSurfaces.h"

namespace {

// Model surfaces take the shader's default registration.
constexpr int kModelShaderFlags = 1;

// Copies the elements to hunk memory, which outlives the vector; the caller keeps the count, as
// the returned pointer carries none.
template <typename T>
T* HunkCopy(const std::vector<T>& from) {
  auto* to = static_cast<T*>(Hunk_Alloc(static_cast<int>(from.size() * sizeof(T))));
  std::copy(from.begin(), from.end(), to);
  return to;
}

// The reader's triangle list is flat, three indexes in a row, and the record views the same layout
// as rows of three.
void CopySurface(const md3Surface_t& from, mdvModel_t* model, mdvSurface_t& to) {
  to.surfaceType = kSurfaceMDV;
  std::memcpy(to.name, from.name, kMdvNameSize);
  to.shader = R_FindShader(from.shader, shaderKind_t::SHADER_3D_DYNAMIC, kModelShaderFlags);
  to.numVerts = from.numVerts;
  to.xyz = HunkCopy(from.xyz);
  to.normals = HunkCopy(from.normals);
  to.st = HunkCopy(from.st);
  to.numTriangles = from.numTriangles;
  to.triangles = reinterpret_cast<int32_t(*)[3]>(HunkCopy(from.triangles));
  to.model = model;
}

// Every frame's positions and tangent frames in one buffer, so that animation uploads nothing.
srfVBOMDVMesh_t* MakeVBOSurface(const md3Surface_t& from, mdvModel_t* model, mdvSurface_t* surface,
                                const char* modName) {
  md3VertexData_t data;
  R_MD3VertexData(from, model->numFrames, data);
  const uint32_t zero = 0;
  // Positions arrive as floats and are stored as normalised shorts, which is why R_MD3VertexData
  // has already divided them by 512. Texture coordinates lack the frames option because one set
  // serves the whole animation. The colour has a stride of 0, so its single zero word is read for
  // each vertex.
  const attributeSource_t sources[] = {
      {ATTR_INDEX_TEXCOORD, GL_FLOAT, GL_HALF_FLOAT, from.st.data(), 2, 8, 0},
      {ATTR_INDEX_COLOR, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, &zero, 4, 0, ATTR_OPTION_NORMALIZE},
      {ATTR_INDEX_QTANGENT, GL_SHORT, GL_SHORT, data.qtangents.data(), 4, 8,
       ATTR_OPTION_NORMALIZE | ATTR_OPTION_HAS_FRAMES},
      {ATTR_INDEX_POSITION, GL_FLOAT, GL_SHORT, data.positions.data(), 3, 12,
       ATTR_OPTION_NORMALIZE | ATTR_OPTION_HAS_FRAMES},
  };
  const std::string suffix = std::string(modName) + " '" + surface->name + "'";
  VBO* vbo = R_CreateStaticVBO(("MD3 surface VBO " + suffix).c_str(), sources,
                               static_cast<uint32_t>(from.numVerts),
                               static_cast<uint32_t>(model->numFrames));
  // The vertex-animation program reads the frame it blends towards through the frame offset.
  vbo->attribs[ATTR_INDEX_POSITION2] = vbo->attribs[ATTR_INDEX_POSITION];
  vbo->attribs[ATTR_INDEX_QTANGENT2] = vbo->attribs[ATTR_INDEX_QTANGENT];
  vbo->attribBits |= ATTR_POSITION2 | ATTR_QTANGENT2;

  const std::vector<glIndex_t> indexes(from.triangles.begin(), from.triangles.end());
  IBO* ibo = R_CreateStaticIBOFromTriangles(
      ("MD3 surface IBO " + suffix).c_str(), static_cast<uint32_t>(from.numTriangles),
      reinterpret_cast<const glIndex_t(*)[3]>(indexes.data()));

  auto* mesh = static_cast<srfVBOMDVMesh_t*>(Hunk_Alloc(sizeof(srfVBOMDVMesh_t)));
  mesh->surfaceType = kSurfaceVBOMDVMesh;
  mesh->mdvModel = model;
  // The mesh keeps this address, so the surface array has to be allocated at full size beforehand
  // and must not move.
  mesh->mdvSurface = surface;
  mesh->numIndexes = static_cast<uint32_t>(indexes.size());
  mesh->numVerts = static_cast<uint32_t>(from.numVerts);
  mesh->vbo = vbo;
  mesh->ibo = ibo;
  return mesh;
}

}  // namespace

bool R_LoadMD3(model_t* mod, int lod, std::span<const uint8_t> data, const char* modName) {
  // Zeroed at the start because ofsEnd is added to the model's size below even when the file is
  // refused.
  md3Level_t level{};
  const md3Read_t result = R_ReadMD3(data, modName, level);
  if (result == md3Read_t::WRONG_VERSION) return false;
  // Type and size are set before the refusal is returned, so after a false result the caller has
  // to decide whether the model is bad or lives on with its other levels.
  mod->type = MODEL_MDV;
  mod->dataSize += level.ofsEnd;
  if (result != md3Read_t::OK) return false;

  auto* model = static_cast<mdvModel_t*>(Hunk_Alloc(sizeof(mdvModel_t)));
  model->numFrames = level.numFrames;
  model->frames = static_cast<mdvFrame_t*>(
      Hunk_Alloc(static_cast<int>(level.frames.size() * sizeof(mdvFrame_t))));
  for (std::size_t f = 0; f < level.frames.size(); f++) {
    std::memcpy(model->frames[f].bounds, level.frames[f].bounds, sizeof(mdvFrame_t::bounds));
    VectorCopy(level.frames[f].localOrigin, model->frames[f].localOrigin);
    model->frames[f].radius = level.frames[f].radius;
  }
  model->numTags = level.numTags;
  // One record per tag and frame, numFrames * numTags in all, ordered by frame as R_FindMDVTag
  // expects.
  model->tags =
      static_cast<mdvTag_t*>(Hunk_Alloc(static_cast<int>(level.tags.size() * sizeof(mdvTag_t))));
  for (std::size_t t = 0; t < level.tags.size(); t++) {
    VectorCopy(level.tags[t].origin, model->tags[t].origin);
    std::memcpy(model->tags[t].axis, level.tags[t].axis, sizeof(mdvTag_t::axis));
  }
  // Names are stored once per tag and not per frame; the flat characters are viewed as rows of
  // kMdvNameSize.
  model->tagNames = reinterpret_cast<char(*)[kMdvNameSize]>(HunkCopy(level.tagNames));

  model->numSurfaces = static_cast<int32_t>(level.surfaces.size());
  model->surfaces = static_cast<mdvSurface_t*>(
      Hunk_Alloc(static_cast<int>(level.surfaces.size() * sizeof(mdvSurface_t))));
  // Can end up shorter than the surface list, so an index into one is not an index into the other.
  std::vector<srfVBOMDVMesh_t*> vboSurfaces;
  for (std::size_t s = 0; s < level.surfaces.size(); s++) {
    CopySurface(level.surfaces[s], model, model->surfaces[s]);
    // A surface without triangles draws nothing and would make a buffer without indexes.
    if (level.surfaces[s].numTriangles > 0)
      vboSurfaces.push_back(MakeVBOSurface(level.surfaces[s], model, &model->surfaces[s], modName));
  }
  model->numVBOSurfaces = static_cast<int32_t>(vboSurfaces.size());
  model->vboSurfaces = HunkCopy(vboSurfaces);
  // Filling the slot last means that a load refused or dropped earlier leaves it empty.
  mod->mdv[lod] = model;
  return true;
}
