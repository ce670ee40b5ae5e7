/*
 * Binds vertex and index buffers through the cache in glState, so that asking for the buffer
 * already bound costs no GL bind, and points the vertex attributes into the bound vertex buffer.
 * R_BindVBO has to come before GL_VertexAttribPointers, which takes the layouts from the cached
 * buffer. The cache holds only as long as nothing else changes the bindings behind it.
 */
#include "engine/renderer/gl/BufferObjects.h"

#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/state/BackEndState.h"

TessStream tessStream;

namespace {

// In the order of the ATTR_INDEX values, which index it.
constexpr const char* kAttributeNames[ATTR_INDEX_MAX] = {
    "attr_Position",    "attr_TexCoord0", "attr_QTangent", "attr_Color",
    "attr_BoneFactors", "attr_Position2", "attr_QTangent2"};

}  // namespace

void R_BindVBO(VBO* vbo) {
  if (vbo == nullptr) Sys::Drop("R_BindNullVBO: NULL vbo");
  GL_LogComment("--- R_BindVBO( %s ) ---\n", vbo->name);
  if (glState.currentVBO == vbo) return;
  // A negative value means no interpolation, the state in which GL_VertexAttribPointers may keep
  // pointers already set.
  glState.vertexAttribsInterpolation = -1.0f;
  glState.vertexAttribPointersSet = 0;
  glState.vertexAttribsOldFrame = 0;
  glState.vertexAttribsNewFrame = 0;
  glState.currentVBO = vbo;
  glBindBuffer(GL_ARRAY_BUFFER, vbo->buffer);
  ++backEnd.pc.vboVertexBuffers;
}

void R_BindNullVBO() {
  GL_LogComment("--- R_BindNullVBO ---\n");
  if (glState.currentVBO != nullptr) {
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glState.currentVBO = nullptr;
  }
  GL_CheckErrors(__FILE__, __LINE__);
}

void R_BindIBO(IBO* ibo) {
  if (ibo == nullptr) Sys::Drop("R_BindIBO: NULL ibo");
  GL_LogComment("--- R_BindIBO( %s ) ---\n", ibo->name);
  if (glState.currentIBO == ibo) return;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo->buffer);
  glState.currentIBO = ibo;
  ++backEnd.pc.vboIndexBuffers;
}

void R_BindNullIBO() {
  GL_LogComment("--- R_BindNullIBO ---\n");
  if (glState.currentIBO == nullptr) return;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glState.currentIBO = nullptr;
  // Marks all pointers as unset, so the next GL_VertexAttribPointers sets every one it is asked
  // for.
  glState.vertexAttribPointersSet = 0;
}

void GL_VertexAttribPointers(uint32_t mask) {
  // Added before both loops, so a skinned batch gets its bone factors pointed and enabled without
  // the caller asking.
  if (glConfigExt.vboVertexSkinningAvailable && tessStream.skinned) mask |= ATTR_BONE_FACTORS;
  const VBO* vbo = glState.currentVBO;
  if (vbo == nullptr) Sys::Error("GL_VertexAttribPointers: no VBO bound");
  GL_LogComment("--- GL_VertexAttribPointers( %s ) ---\n", vbo->name);
  // The streaming buffer holds many batches: its pointers start at this batch's first vertex.
  const bool streaming = vbo == tessStream.vbo;
  // In bytes: a batch starting at vertex 100 begins at 100 * 40 = 4000.
  const uintptr_t base = streaming ? uintptr_t(tessStream.vertexBase) * sizeof(shaderVertex_t) : 0;

  for (int index = 0; index < ATTR_INDEX_MAX; ++index) {
    uint32_t bit = 1u << index;
    if ((mask & bit) == 0) continue;
    // A pointer is reused only if its offset cannot have moved: the streaming base changes with
    // the batch, and interpolation changes the frames.
    if ((glState.vertexAttribPointersSet & bit) != 0 && !streaming &&
        glState.vertexAttribsInterpolation < 0.0f) {
      continue;
    }
    GL_LogComment("glVertexAttribPointer( %s )\n", kAttributeNames[index]);
    bool secondFrame = (bit & (ATTR_POSITION2 | ATTR_QTANGENT2)) != 0;
    // Only the second position and qtangent read the old frame, and only while interpolating.
    // Frame 3 with a frameOffset of 1200 adds 3600 bytes.
    int frame = secondFrame && glState.vertexAttribsInterpolation > 0.0f
                    ? glState.vertexAttribsOldFrame
                    : glState.vertexAttribsNewFrame;
    if ((vbo->attribBits & bit) == 0) {
      Log::Warn("GL_VertexAttribPointers: %s does not have %s", vbo->name, kAttributeNames[index]);
    }
    const vboAttributeLayout_t& layout = vbo->attribs[index];
    uintptr_t offset =
        uintptr_t(layout.offset) + uintptr_t(frame) * uintptr_t(layout.frameOffset) + base;
    glVertexAttribPointer(GLuint(index), layout.numComponents, layout.componentType,
                          layout.normalize, layout.stride, reinterpret_cast<const void*>(offset));
    glState.vertexAttribPointersSet |= bit;
  }

  for (int index = 0; index < ATTR_INDEX_MAX; ++index) {
    uint32_t bit = 1u << index;
    // Only attributes whose state differs are touched: going from 0101 to 0011 enables attribute
    // 1, disables attribute 2 and leaves attribute 0 alone.
    if (((mask ^ glState.vertexAttribsState) & bit) == 0) continue;
    if (mask & bit) {
      GL_LogComment("glEnableVertexAttribArray( %s )\n", kAttributeNames[index]);
      glEnableVertexAttribArray(GLuint(index));
    } else {
      GL_LogComment("glDisableVertexAttribArray( %s )\n", kAttributeNames[index]);
      glDisableVertexAttribArray(GLuint(index));
    }
  }
  glState.vertexAttribsState = mask;
}
