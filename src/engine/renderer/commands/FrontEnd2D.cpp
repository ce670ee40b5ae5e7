/*
 * Turns the 2D drawing calls into commands in the current frame's list. Shader handles are
 * resolved here, and caller data is copied into the command or into the frame's polygon arrays, so
 * nothing refers to the caller's memory when the back end executes it. Checks come before
 * R_GetCommandBuffer, since room once taken in the list is not given back and the command must be
 * filled. The clip region is front-end state: it is applied to stretched pictures as they are
 * queued and makes no command of its own.
 */
#include "engine/renderer/commands/FrontEnd2D.h"

#include <algorithm>
#include <cstring>

#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/gl/BufferObjects.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"

namespace {

constexpr int kGradingSlots = 4;
// A colour table: 16 slices of 16 x 16 texels, stacked or side by side.
constexpr int kColorTableSide = 16;
// 16 x 16 x 16 texels.
constexpr int kColorTableTexels = 4096;

bool Registered() { return rendererGlobals.registered; }

// Cuts one axis: position p and length l against [low, high], texture coordinates a and b.
void ClipAxis(float low, float high, float& p, float& l, float& a, float& b) {
  // Both cuts work from the original values, so the second is not skewed by the first. With p =
  // -10, l = 100, a = 0, b = 1 and the range 0 to 50, the low cut gives a = 0.1, l = 90, p = 0.
  // The high cut then finds 40 of 100 units too many and gives b = 0.6, l = 50.
  float p0 = p, l0 = l, a0 = a;
  if (p0 < low) {
    a += (low - p0) / l0 * (b - a);
    l -= low - p0;
    p = low;
  }
  if (p0 + l0 > high) {
    b += (p0 + l0 - high) / l0 * (a0 - b);
    l = high - p;
  }
}

// Room in the frame's polygon arrays for count more elements with used taken.
bool FrameHasRoom(int used, int count) { return count <= r_maxpolyverts->integer - used; }

bool IndexesNameVertices(const int* indexes, int numindexes, int numverts) {
  // Indexes count from the polygon's own first vertex, not from the start of the frame's array. An
  // empty list passes.
  return std::all_of(indexes, indexes + numindexes,
                     [numverts](int index) { return index >= 0 && index < numverts; });
}

bool IsColorTable(const image_t* image) {
  // The product alone would let 64 x 64 through, so one side must also be 16.
  return image != nullptr &&
         (image->width == kColorTableSide || image->height == kColorTableSide) &&
         int(image->width) * int(image->height) == kColorTableTexels;
}

// Clamping first keeps the conversion within a byte. The fraction is cut off, so 0.5 becomes 127.
uint8_t ColorByte(float component) { return uint8_t(std::clamp(component, 0.0f, 1.0f) * 255.0f); }

// Also fills the rotated and gradient commands, which pass as a StretchPicCommand; their extra
// fields are left to the caller.
void FillPic(StretchPicCommand* cmd, const PicRegion& pic, shader_t* shader) {
  cmd->shader = shader;
  cmd->x = pic.x;
  cmd->y = pic.y;
  cmd->w = pic.w;
  cmd->h = pic.h;
  cmd->s1 = pic.s1;
  cmd->t1 = pic.t1;
  cmd->s2 = pic.s2;
  cmd->t2 = pic.t2;
}

[[gnu::noinline]] void QueueClippedPic(PicRegion pic, qhandle_t shader) {
  // Clipping comes first so that a picture wholly outside takes no room in the list.
  if (!R_ClipPic(rendererGlobals.clipRegion, pic)) return;
  if (auto* cmd = R_GetCommandBuffer<StretchPicCommand>()) {
    FillPic(cmd, pic, R_GetShaderByHandle(shader));
  }
}

}  // namespace

bool R_ClipPic(const float clip[4], PicRegion& pic) {
  if (!R_ClipActive(clip)) return true;
  // A picture that only touches an edge counts as outside. This test also protects the divisions
  // in ClipAxis: a picture of zero width or height that gets past it lies strictly inside on that
  // axis and is not cut.
  if (pic.x >= clip[2] || pic.x + pic.w <= clip[0] || pic.y >= clip[3] ||
      pic.y + pic.h <= clip[1]) {
    return false;
  }
  ClipAxis(clip[0], clip[2], pic.x, pic.w, pic.s1, pic.s2);
  ClipAxis(clip[1], clip[3], pic.y, pic.h, pic.t1, pic.t2);
  return true;
}

void RE_SetColor(const float* rgba) {
  if (!Registered()) return;
  auto* cmd = R_GetCommandBuffer<SetColorCommand>();
  if (cmd == nullptr) return;
  static constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  std::memcpy(cmd->color, rgba != nullptr ? rgba : kWhite, sizeof(cmd->color));
}

void RE_SetClipRegion(const float* region) {
  if (region == nullptr) {
    // Four zeros are an empty rectangle, which R_ClipActive reports as no clipping.
    std::fill(std::begin(rendererGlobals.clipRegion), std::end(rendererGlobals.clipRegion), 0.0f);
  } else {
    std::copy(region, region + 4, rendererGlobals.clipRegion);
  }
}

void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                   qhandle_t shader) {
  if (!Registered()) return;
  // The usual picture, unclipped, needs no call: the queue is filled one picture at a time.
  if (R_ClipActive(rendererGlobals.clipRegion)) [[unlikely]] {
    return QueueClippedPic({x, y, w, h, s1, t1, s2, t2}, shader);
  }
  shader_t* material = R_GetShaderByHandle(shader);
  if (auto* cmd = R_GetCommandBuffer<StretchPicCommand>()) {
    FillPic(cmd, {x, y, w, h, s1, t1, s2, t2}, material);
  }
}

void RE_RotatedPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                   qhandle_t shader, float angle) {
  if (!Registered()) return;
  // The clip region is not applied to rotated pictures, nor to gradient ones below.
  auto* cmd = R_GetCommandBuffer<RotatedPicCommand>();
  if (cmd == nullptr) return;
  FillPic(cmd, {x, y, w, h, s1, t1, s2, t2}, R_GetShaderByHandle(shader));
  cmd->angle = angle;
}

void RE_StretchPicGradient(float x, float y, float w, float h, float s1, float t1, float s2,
                           float t2, qhandle_t shader, const float* gradientColor,
                           int gradientType) {
  if (!Registered()) return;
  auto* cmd = R_GetCommandBuffer<GradientPicCommand>();
  if (cmd == nullptr) return;
  FillPic(cmd, {x, y, w, h, s1, t1, s2, t2}, R_GetShaderByHandle(shader));
  // gradientColor must point to four floats; unlike the colour in RE_SetColor, it has no default
  // for null.
  for (int i = 0; i < 4; ++i) cmd->gradientColor[i] = ColorByte(gradientColor[i]);
  cmd->gradientType = gradientType;
}

void RE_Add2dPolys(const polyVert_t* verts, int numverts, qhandle_t shader) {
  // A count equal to kMaxBatchVertexes is already refused. Zero is accepted and queues an empty
  // polygon.
  if (!Registered() || numverts < 0 || numverts >= kMaxBatchVertexes) return;
  SceneCounters& scene = rendererGlobals.scene;
  // With 2990 vertices used and a limit of 3000, a polygon of 10 still fits and one of 11 is
  // dropped whole.
  if (!FrameHasRoom(scene.numPolyVerts, numverts)) return;
  auto* cmd = R_GetCommandBuffer<Poly2dCommand>();
  if (cmd == nullptr) return;
  BackEndFrameData& frame = R_CurrentFrameData();
  cmd->verts = frame.polyVerts + scene.numPolyVerts;
  cmd->numverts = numverts;
  cmd->shader = R_GetShaderByHandle(shader);
  std::copy(verts, verts + numverts, cmd->verts);
  // Advanced only after the command was obtained, so a dropped polygon uses up no vertices. The
  // next one starts right behind this one.
  scene.numPolyVerts += numverts;
}

void RE_Add2dPolysIndexed(const polyVert_t* verts, int numverts, const int* indexes, int numindexes,
                          int translationX, int translationY, qhandle_t shader) {
  if (!Registered() || numverts < 0 || numverts >= kMaxBatchVertexes || numindexes < 0 ||
      numindexes >= kMaxBatchIndexes) {
    return;
  }
  SceneCounters& scene = rendererGlobals.scene;
  // The vertex and index arrays both hold r_maxpolyverts elements, so one room test serves both.
  // The counts are checked before the indexes are read, which bounds that loop.
  if (!FrameHasRoom(scene.numPolyVerts, numverts) ||
      !FrameHasRoom(scene.numPolyIndexes, numindexes) ||
      !IndexesNameVertices(indexes, numindexes, numverts)) {
    return;
  }
  auto* cmd = R_GetCommandBuffer<Poly2dIndexedCommand>();
  if (cmd == nullptr) return;
  BackEndFrameData& frame = R_CurrentFrameData();
  cmd->verts = frame.polyVerts + scene.numPolyVerts;
  cmd->numverts = numverts;
  // Indexes are copied as they are, without adding numPolyVerts, because cmd->verts already points
  // at this polygon's first vertex.
  cmd->indexes = frame.polyIndexes + scene.numPolyIndexes;
  cmd->numIndexes = numindexes;
  cmd->shader = R_GetShaderByHandle(shader);
  cmd->translation[0] = translationX;
  cmd->translation[1] = translationY;
  std::copy(verts, verts + numverts, cmd->verts);
  std::copy(indexes, indexes + numindexes, cmd->indexes);
  scene.numPolyVerts += numverts;
  scene.numPolyIndexes += numindexes;
}

void RE_SetMatrixTransform(const matrix_t matrix) {
  if (!Registered()) return;
  // The matrix is copied, so the caller may change it straight after the call.
  if (auto* cmd = R_GetCommandBuffer<SetMatrixTransformCommand>()) MatrixCopy(matrix, cmd->matrix);
}

void RE_ResetMatrixTransform() {
  if (!Registered()) return;
  R_GetCommandBuffer<ResetMatrixTransformCommand>();
}

void RE_ScissorEnable(bool enable) {
  if (!enable) RE_ScissorSet(0, 0, glConfig.vidWidth, glConfig.vidHeight);
}

void RE_ScissorSet(int x, int y, int w, int h) {
  if (!Registered()) return;
  auto* cmd = R_GetCommandBuffer<ScissorSetCommand>();
  if (cmd == nullptr) return;
  cmd->x = x;
  cmd->y = y;
  cmd->w = w;
  cmd->h = h;
}

void RE_SetColorGrading(int slot, qhandle_t shaderHandle) {
  // The cast turns a negative slot into a huge number, so one comparison covers both ends of the
  // range.
  if (!glConfigExt.colorGrading || !Registered() || unsigned(slot) >= kGradingSlots) return;
  const shader_t* shader = R_GetShaderByHandle(shaderHandle);
  // The stage count must be tested before stages[0] is read. A handle that resolves to the default
  // shader is refused, and the grading slot then keeps what it had.
  if (shader == rendererGlobals.defaultShader || shader->StageCount() < 1 ||
      !IsColorTable(shader->stages[0].bundles[TB_COLORMAP].images[0])) {
    return;
  }
  auto* cmd = R_GetCommandBuffer<SetColorGradingCommand>();
  if (cmd == nullptr) return;
  cmd->image = shader->stages[0].bundles[TB_COLORMAP].images[0];
  cmd->slot = slot;
}
