// The tessellator: the back end's one batch of geometry. A caller begins a batch for one surface
// shader, appends vertices and indexes (or names index ranges of buffers that already hold them)
// and ends it; ending runs the batch's stage iterator, which draws it once per stage.
//
// The batch's write pointers and counts are the streaming buffers' (tessStream): the streaming
// code uploads exactly what is written here. Back-end thread only; no locks.
#pragma once

#include <cstdint>

#include "engine/core/MathMatrix.h"
#include "engine/core/MathTransform.h"
#include "engine/renderer/gl/BufferObjects.h"
#include "engine/renderer/glsl/Uniforms.h"
#include "engine/renderer/shaders/records/ShaderLimits.h"

class u_ModelViewProjectionMatrix;
struct shaderStage_t;
struct shader_t;

using StageIterator = void (*)();

constexpr int kMaxMultiDrawPrimitives = 1000;

struct shaderCommands_t {
  shader_t* surfaceShader;  // after remapping
  shader_t* lightShader;
  int16_t lightmapNum;  // -1 none
  int16_t fogNum;       // 0 none
  bool bspSurface;
  bool skipTangents;
  // Ranges of the bound index buffer drawn by one glMultiDrawElements. The offsets are what GL
  // reads them as: pointer-sized byte offsets, never 32-bit words.
  int multiDrawPrimitives;
  const void* multiDrawIndexes[kMaxMultiDrawPrimitives];
  GLsizei multiDrawCounts[kMaxMultiDrawPrimitives];
  uint32_t multiDrawFirstIndexes[kMaxMultiDrawPrimitives];
  // A skinned GPU mesh: its bones (the first numBones) are sent as u_Bones, each transform's
  // rotation, then its translation and scale.
  bool vboVertexSkinning;
  int numBones;
  transform_t bones[kMaxGLSLBones];
  // A vertex-animated GPU mesh: glState holds its frames and their interpolation.
  bool vboVertexAnimation;
  StageIterator stageIteratorFunc;
  shaderStage_t* stages;
  shaderStage_t* stagesEnd;
  // The stage colour and the bundles' texture matrices, computed before each stage is drawn.
  struct {
    float color[4];
    matrix_t texMatrices[kMaxTextureBundles];
  } svars;
};
extern shaderCommands_t tess;

// Starts a batch; a batch still holding data is warned about and discarded. A sky shader always
// gets the sky iterator; a null iterator is fatal.
void Tess_Begin(StageIterator iterator, shader_t* surfaceShader, shader_t* lightShader,
                bool skipTangents, int lightmapNum, int fogNum, bool bspSurface = false);
// Draws the batch through its iterator and clears it; an empty batch is left untouched.
void Tess_End();
// Resets the batch without drawing.
void Tess_Clear();
// Tess_End, then Tess_Begin with the same iterator, shaders, flags, lightmap and fog.
void Tess_Restart();
// Makes room for vertexes and indexes, drawing and restarting the batch when they do not fit;
// a single request above the batch limits drops the game after drawing the batch.
void Tess_CheckOverflow(int vertexes, int indexes);
// Draws and restarts the batch unless vbo and ibo are bound and the range list has room.
void Tess_EnsureBuffers(VBO* vbo, IBO* ibo);
// Adds count indexes from first of a buffer pair that already holds the geometry, merged with the
// last range when they touch.
bool Tess_AddMultiDrawRange(VBO* vbo, IBO* ibo, int count, int first);
// Draws the batch's triangles from the bound buffers, or its ranges with one multi-draw.
void Tess_DrawElements();
// Draws the rectangle x, y, w, h of the current projection at once with the bound program, whose
// model-view-projection uniform is mvp.
void Tess_InstantQuad(u_ModelViewProjectionMatrix& mvp, float x, float y, float w, float h);
