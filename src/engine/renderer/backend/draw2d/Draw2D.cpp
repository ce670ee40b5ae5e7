#include "engine/renderer/backend/draw2d/Draw2D.h"

#include <algorithm>
#include <cmath>

#include "engine/core/System.h"
#include "engine/renderer/backend/draw2d/ShowImages.h"
#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/commands/BackEndHooks.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/Framebuffer.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/BackEndState.h"

namespace {

constexpr uint32_t kState2D =
    GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA | GLS_DEPTHTEST_DISABLE;

// Enters 2D mode when needed and makes shader the batch's, ending the batch before when it holds
// indexes of another shader. Polygons too begin a batch when the last one was ended and left
// nowhere to write, not only pictures.
void BeginBatch2D(shader_t* shader) {
  if (!backEnd.projection2D) RB_SetGL2D();
  if (shader != tess.surfaceShader) {
    if (tessStream.numIndexes != 0) Tess_End();
    Tess_Begin(Tess_StageIteratorColor, shader, nullptr, false, -1, 0);
  } else if (tessStream.indexes == nullptr) {
    Tess_Begin(Tess_StageIteratorColor, shader, nullptr, false, -1, 0);
  }
}

// Ends the batch and forgets its shader, so that the next 2D command begins a new one.
void EndBatch2D() {
  Tess_End();
  tess.surfaceShader = nullptr;
}

void SetVertex(shaderVertex_t& vertex, float x, float y, float s, float t, const uint8_t* color) {
  vertex.xyz[0] = x;
  vertex.xyz[1] = y;
  vertex.xyz[2] = 0.0f;
  vertex.texCoords[0] = s;
  vertex.texCoords[1] = t;
  vertex.texCoords[2] = 0.0f;
  vertex.texCoords[3] = 0.0f;
  for (int c = 0; c < 4; ++c) vertex.color[c] = color[c];
  for (int16_t& q : vertex.qtangents) q = 0;
}

// The quad of a picture: corners from the top left, clockwise on the screen.
void AddPicture(const StretchPicCommand& pic, const float corners[4][2], const uint8_t* top,
                const uint8_t* bottom) {
  BeginBatch2D(pic.shader);
  Tess_CheckOverflow(4, 6);
  TessStream& stream = tessStream;
  uint32_t v = stream.numVertexes;
  glIndex_t* indexes = stream.indexes + stream.numIndexes;
  const glIndex_t quad[6] = {v + 3, v, v + 2, v + 2, v, v + 1};
  std::copy(std::begin(quad), std::end(quad), indexes);
  shaderVertex_t* verts = stream.verts + v;
  SetVertex(verts[0], corners[0][0], corners[0][1], pic.s1, pic.t1, top);
  SetVertex(verts[1], corners[1][0], corners[1][1], pic.s2, pic.t1, top);
  SetVertex(verts[2], corners[2][0], corners[2][1], pic.s2, pic.t2, bottom);
  SetVertex(verts[3], corners[3][0], corners[3][1], pic.s1, pic.t2, bottom);
  stream.numVertexes += 4;
  stream.numIndexes += 6;
}

void StraightCorners(const StretchPicCommand& pic, float corners[4][2]) {
  const float xs[4] = {pic.x, pic.x + pic.w, pic.x + pic.w, pic.x};
  const float ys[4] = {pic.y, pic.y, pic.y + pic.h, pic.y + pic.h};
  for (int i = 0; i < 4; ++i) {
    corners[i][0] = xs[i];
    corners[i][1] = ys[i];
  }
}

const RenderCommand* Execute(const SetColorCommand& command) {
  // The cgame module's colour may lie outside 0..1; the byte conversion must not wrap.
  for (int c = 0; c < 4; ++c) {
    backEnd.color2D[c] = uint8_t(std::clamp(command.color[c], 0.0f, 1.0f) * 255.0f);
  }
  return NextCommand(&command);
}

const RenderCommand* Execute(const ScissorSetCommand& command) {
  Tess_End();
  GL_Scissor(command.x, command.y, command.w, command.h);
  tess.surfaceShader = nullptr;
  return NextCommand(&command);
}

const RenderCommand* Execute(const SetMatrixTransformCommand& command) {
  Tess_End();
  // Entering 2D mode later would load the identity over the transform: a transform that opens a
  // frame's 2D drawing would be lost.
  if (!backEnd.projection2D) RB_SetGL2D();
  if (!backEnd.transform2D) {
    GL_PushMatrix();
    backEnd.transform2D = true;
  }
  // A second transform replaces the first on the same level.
  MatrixCopy(glState.projectionMatrix[glState.stackIndex - 1],
             glState.projectionMatrix[glState.stackIndex]);
  GL_LoadModelViewMatrix(command.matrix);
  tess.surfaceShader = nullptr;
  return NextCommand(&command);
}

const RenderCommand* Execute(const ResetMatrixTransformCommand& command) {
  if (backEnd.transform2D) {
    Tess_End();
    GL_PopMatrix();
    backEnd.transform2D = false;
  }
  return NextCommand(&command);
}

const RenderCommand* Execute(const StretchPicCommand& command) {
  GL_LogComment("--- StretchPicCommand::ExecuteSelf ---\n");
  float corners[4][2];
  StraightCorners(command, corners);
  AddPicture(command, corners, backEnd.color2D, backEnd.color2D);
  return NextCommand(&command);
}

const RenderCommand* Execute(const GradientPicCommand& command) {
  float corners[4][2];
  StraightCorners(command, corners);
  AddPicture(command, corners, backEnd.color2D, command.gradientColor);
  return NextCommand(&command);
}

const RenderCommand* Execute(const RotatedPicCommand& command) {
  float radians = command.angle * float(M_PI) / 180.0f;
  float cosine = std::cos(radians);
  float sine = std::sin(radians);
  float halfW = command.w / 2, halfH = command.h / 2;
  float cx = command.x + halfW, cy = command.y + halfH;
  const float offsets[4][2] = {{-halfW, -halfH}, {halfW, -halfH}, {halfW, halfH}, {-halfW, halfH}};
  float corners[4][2];
  for (int i = 0; i < 4; ++i) {
    float dx = offsets[i][0], dy = offsets[i][1];
    corners[i][0] = cx + dx * cosine + dy * sine;
    corners[i][1] = cy - dx * sine + dy * cosine;
  }
  AddPicture(command, corners, backEnd.color2D, backEnd.color2D);
  return NextCommand(&command);
}

const RenderCommand* Execute(const Poly2dCommand& command) {
  BeginBatch2D(command.shader);
  // Fewer than 3 vertices make no triangle: 3n - 6 would be negative.
  int numIndexes = command.numverts >= 3 ? 3 * command.numverts - 6 : 0;
  Tess_CheckOverflow(command.numverts, numIndexes);
  TessStream& stream = tessStream;
  uint32_t v = stream.numVertexes;
  glIndex_t* indexes = stream.indexes + stream.numIndexes;
  for (int i = 0; i < command.numverts - 2; ++i) {
    *indexes++ = v;
    *indexes++ = v + uint32_t(i) + 1;
    *indexes++ = v + uint32_t(i) + 2;
  }
  for (int i = 0; i < command.numverts; ++i) {
    const polyVert_t& in = command.verts[i];
    SetVertex(stream.verts[v + uint32_t(i)], in.position[0], in.position[1], in.texCoord[0],
              in.texCoord[1], in.color);
  }
  stream.numVertexes += uint32_t(command.numverts);
  stream.numIndexes += uint32_t(numIndexes);
  return NextCommand(&command);
}

const RenderCommand* Execute(const Poly2dIndexedCommand& command) {
  BeginBatch2D(command.shader);
  // Both faces of the polygons are seen, whatever the shader culls.
  faceCull_t cull = command.shader->cull;
  command.shader->cull = faceCull_t::TWO_SIDED;
  Tess_CheckOverflow(command.numverts, command.numIndexes);
  TessStream& stream = tessStream;
  uint32_t v = stream.numVertexes;
  glIndex_t* out = stream.indexes + stream.numIndexes;
  for (int k = 0; k < command.numIndexes; ++k) out[k] = v + uint32_t(command.indexes[k]);
  for (int i = 0; i < command.numverts; ++i) {
    const polyVert_t& in = command.verts[i];
    SetVertex(stream.verts[v + uint32_t(i)], in.position[0] + float(command.translation[0]),
              in.position[1] + float(command.translation[1]), in.texCoord[0], in.texCoord[1],
              in.color);
  }
  stream.numVertexes += uint32_t(command.numverts);
  stream.numIndexes += uint32_t(command.numIndexes);
  // The batch is drawn while the culling is two-sided.
  EndBatch2D();
  command.shader->cull = cull;
  return NextCommand(&command);
}

}  // namespace

void RB_SetGL2D() {
  GL_LogComment("--- RB_SetGL2D ---\n");
  R_BindNullFBO();
  backEnd.projection2D = true;
  GL_Viewport(0, 0, glConfig.vidWidth, glConfig.vidHeight);
  GL_Scissor(0, 0, glConfig.vidWidth, glConfig.vidHeight);
  matrix_t projection;
  MatrixOrthoProjection(projection, 0.0f, float(glConfig.vidWidth), float(glConfig.vidHeight), 0.0f,
                        0.0f, 1.0f);
  // Depth is always 0.
  projection[2] = projection[6] = projection[10] = projection[14] = 0.0f;
  GL_LoadProjectionMatrix(projection);
  matrix_t identity;
  MatrixIdentity(identity);
  GL_LoadModelViewMatrix(identity);
  GL_State(kState2D);
  GL_Cull(CT_TWO_SIDED);
  backEnd.refdef.time = Sys::Milliseconds();
  backEnd.refdef.timeSeconds = float(backEnd.refdef.time) * 0.001f;
}

namespace {

// The 2D commands' back end, handed to the queue when this layer is linked in.
[[maybe_unused]] const bool registered = [] {
#define R_HOOK(Command) renderCommandBackEnds.Command = Execute;
  R_2D_COMMANDS(R_HOOK)
#undef R_HOOK
  // Only 2D mode collects batches across commands; outside it the batch is not the 2D one's.
  renderCommandBackEnds.flushBatch = [] {
    if (backEnd.projection2D) EndBatch2D();
  };
  renderCommandBackEnds.beforeSwap = [] {
    if (backEnd.projection2D) EndBatch2D();
    if (r_showImages->integer != 0) RB_ShowImages();
  };
  return true;
}();

}  // namespace
