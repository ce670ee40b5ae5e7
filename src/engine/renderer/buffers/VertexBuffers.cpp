/*
 * Turns arrays in main memory into GL buffers that are filled once, and keeps a record of each in
 * vboList or iboList. Creation follows one order: wait for the render thread, allocate the record,
 * generate and bind the buffer, store the data, unbind. Vertex data is first interleaved in
 * temporary memory by the layout functions, while indexes go to GL as they are.
 */
#include "engine/renderer/buffers/VertexBuffers.h"

#include <cstring>

#include "engine/core/Hunk.h"
#include "engine/core/String.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"

std::vector<VBO*> vboList;
std::vector<IBO*> iboList;

namespace {

// The data of a buffer never written again, into the buffer bound to target.
void StoreStaticData(GLenum target, GLsizeiptr size, const void* data) {
  // Flags of 0 make the storage immutable and rule out later mapping or glBufferSubData.
  if (glConfigExt.bufferStorageAvailable) {
    glBufferStorage(target, size, data, 0);
  } else {
    glBufferData(target, size, data, GL_STATIC_DRAW);
  }
}

// An index buffer of the indexes, which may be a triangle array seen as one.
IBO* CreateStaticIBO(const char* name, const void* indexes, uint32_t numIndexes) {
  R_SyncRenderThread();
  IBO* ibo = R_AllocateIBO(name);
  ibo->indexCount = numIndexes;
  // Indexes are 32 bits wide, so two triangles give 6 indexes and 24 bytes.
  ibo->size = numIndexes * uint32_t(sizeof(glIndex_t));
  glGenBuffers(1, &ibo->buffer);
  R_BindIBO(ibo);
  StoreStaticData(GL_ELEMENT_ARRAY_BUFFER, ibo->size, indexes);
  R_BindNullIBO();
  GL_CheckErrors(__FILE__, __LINE__);
  return ibo;
}

}  // namespace

VBO* R_AllocateVBO(const char* name) {
  // The record is hunk memory seen as a VBO; no constructor runs, and the list holds only the
  // pointer.
  auto* vbo = static_cast<VBO*>(Hunk_Alloc(int(sizeof(VBO))));
  T_strncpyz(vbo->name, name, int(sizeof(vbo->name)));
  vboList.push_back(vbo);
  return vbo;
}

IBO* R_AllocateIBO(const char* name) {
  auto* ibo = static_cast<IBO*>(Hunk_Alloc(int(sizeof(IBO))));
  T_strncpyz(ibo->name, name, int(sizeof(ibo->name)));
  iboList.push_back(ibo);
  return ibo;
}

VBO* R_CreateStaticVBO(const char* name, std::span<const attributeSource_t> sources,
                       uint32_t numVertexes, uint32_t numFrames) {
  R_SyncRenderThread();
  VBO* vbo = R_AllocateVBO(name);
  vbo->usage = GL_STATIC_DRAW;
  vbo->vertexCount = numVertexes;
  vbo->frameCount = numFrames;
  glGenBuffers(1, &vbo->buffer);
  R_BindVBO(vbo);

  // The layout must come before the copying: it settles the offsets, the strides and whether half
  // floats are stored as floats.
  VBOLayout layout =
      R_ComputeVBOLayout(sources, numVertexes, numFrames, glConfigExt.halfFloatVertexAvailable);
  std::copy(std::begin(layout.attribs), std::end(layout.attribs), vbo->attribs);
  vbo->attribBits = layout.attribBits;
  vbo->size = layout.size;

  auto* data = static_cast<uint8_t*>(Hunk_AllocateTempMemory(int(layout.size)));
  // Temporary memory is not cleared: the padding between attributes would carry old bytes.
  std::memset(data, 0, layout.size);
  for (const attributeSource_t& source : sources) {
    bool perFrame = (source.attrOptions & ATTR_OPTION_HAS_FRAMES) != 0;
    // A per-frame source holds the vertices of all frames one after another: 100 vertices in 3
    // frames are 300 elements, against 100 for a static attribute.
    uint32_t count = perFrame ? numVertexes * numFrames : numVertexes;
    R_CopyVertexAttribute(vbo->attribs[source.attrIndex], source, count, data);
  }
  StoreStaticData(GL_ARRAY_BUFFER, layout.size, data);
  // GL has taken its own copy of the data by the time the store call returns, so the temporary
  // block can go.
  Hunk_FreeTempMemory(data);
  R_BindNullVBO();
  GL_CheckErrors(__FILE__, __LINE__);
  return vbo;
}

IBO* R_CreateStaticIBO(const char* name, const glIndex_t* indexes, uint32_t numIndexes) {
  if (numIndexes == 0) return nullptr;
  return CreateStaticIBO(name, indexes, numIndexes);
}

IBO* R_CreateStaticIBOFromTriangles(const char* name, uint32_t numTriangles,
                                    const glIndex_t (*triangles)[3]) {
  if (numTriangles == 0) return nullptr;
  // The rows of three lie without gaps, so the array can be read as one flat run of indexes.
  return CreateStaticIBO(name, triangles, numTriangles * 3);
}
