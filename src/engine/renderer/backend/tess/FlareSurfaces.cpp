// Flare surfaces add nothing to the batch: each one the view sees is recorded in the flare list
// with where it lands on the window and how bright it is, for a pass that fades flares in and out.
#include <array>
#include <cmath>

#include "engine/core/MathMatrix.h"
#include "engine/renderer/backend/tess/SurfaceEntries.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/WorldSurfaces.h"

namespace {

// Eye-space depths over which a flare dims from half its brightness to none.
constexpr float kFullDepth = 512;
constexpr float kFadedDepth = 1024;
constexpr int kFadeMsec = 2000;

// Records past numUsed were never taken; released ones wait on the free list.
struct FlareList {
  std::array<flare_t, kMaxFlares> records;
  int numUsed;
  flare_t* active;
  flare_t* free;
};
FlareList flares;

// The record of this surface in the view's scene and portal state, or a new one at the head.
flare_t* FlareRecord(const void* surface, int sceneNumber, bool inPortal) {
  for (flare_t* f = flares.active; f != nullptr; f = f->next) {
    if (f->surface == surface && f->sceneNumber == sceneNumber && f->inPortal == inPortal) {
      return f;
    }
  }
  flare_t* f = flares.free;
  if (f != nullptr) {
    flares.free = f->next;
  } else if (flares.numUsed < kMaxFlares) {
    f = &flares.records[std::size_t(flares.numUsed++)];
  } else {
    return nullptr;
  }
  *f = {};
  f->next = flares.active;
  flares.active = f;
  f->surface = surface;
  f->sceneNumber = sceneNumber;
  f->inPortal = inPortal;
  f->addedFrame = -1;
  return f;
}

}  // namespace

void R_ClearFlares() {
  flares.numUsed = 0;
  flares.active = nullptr;
  flares.free = nullptr;
}

const flare_t* R_ActiveFlares() { return flares.active; }

void Tess_SurfaceFlare(const int32_t* surface) {
  GL_LogComment("--- Tess_SurfaceFlare ---\n");
  const auto& flare = *reinterpret_cast<const srfFlare_t*>(surface);
  TessStream& stream = tessStream;
  Tess_EnsureBuffers(stream.vbo, stream.ibo);

  const viewParameters_t& view = backEnd.viewParms;
  vec3_t point, dir;
  VectorMA(flare.origin, 2, flare.normal, point);
  VectorSubtract(point, backEnd.orientation.viewOrigin, dir);
  VectorNormalize(dir);
  VectorMA(point, r_ignore->value, dir, point);
  // A flare facing away from the viewer is not seen.
  if (DotProduct(dir, flare.normal) > 0) return;

  ++backEnd.pc.flares;
  const vec4_t local = {point[0], point[1], point[2], 1};
  vec4_t eye, clip;
  MatrixTransformVec4(backEnd.orientation.modelViewMatrix, local, eye);
  MatrixTransformVec4(view.projectionMatrix, eye, clip);
  const float w = clip[3];
  for (int i = 0; i < 3; ++i) {
    if (!(clip[i] > -w && clip[i] < w)) return;
  }
  const float windowX = (clip[0] / w * 0.5f + 0.5f) * float(view.viewportWidth);
  const float windowY = (clip[1] / w * 0.5f + 0.5f) * float(view.viewportHeight);
  if (!(windowX >= 0 && windowX < float(view.viewportWidth) && windowY >= 0 &&
        windowY < float(view.viewportHeight))) {
    return;
  }

  flare_t* record = FlareRecord(surface, view.sceneNumber, view.recursionDepth > 0);
  if (record == nullptr) return;
  if (record->addedFrame != backEnd.frameCount - 1) {
    record->visible = false;
    record->fadeTime = backEnd.refdef.time - kFadeMsec;
  }
  record->addedFrame = backEnd.frameCount;
  record->fogNum = tess.fogNum;

  vec3_t toViewer;
  VectorSubtract(backEnd.orientation.viewOrigin, point, toViewer);
  VectorNormalize(toViewer);
  const float z = eye[2];
  float depthTerm = 0;
  if (z >= -kFullDepth) {
    depthTerm = 0.5f;
  } else if (z >= -kFadedDepth) {
    depthTerm = 0.5f * (1 - (-z - kFullDepth) / (kFadedDepth - kFullDepth));
  }
  const float f = 0.5f * DotProduct(toViewer, flare.normal) + depthTerm;
  VectorScale(flare.color, f, record->color);
  record->windowX = view.viewportX + int(windowX);
  record->windowY = view.viewportY + int(windowY);
  record->eyeZ = z;
}
