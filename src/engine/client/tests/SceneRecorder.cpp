#include "engine/client/tests/SceneRecorder.h"

#include "engine/core/Format.h"
#include "engine/renderer/state/SceneRecords.h"

namespace ClientTest {
namespace {

void Record(std::string call) { SceneCalls().push_back(std::move(call)); }

std::string Vec(const float* v) { return Str::Format("(%g %g %g)", v[0], v[1], v[2]); }

void ClearScene() { Record("ClearScene"); }

void AddRefEntityToScene(const refEntity_t* e) {
  std::string call = Str::Format(
      "AddRefEntityToScene type %i model %i shader %i origin %s "
      "radius %g bones %i",
      int(e->reType), e->modelHandle, e->shaderHandle, Vec(e->origin), e->radius,
      int(e->skeleton.numBones));
  // The bones past the count must be zero.
  const auto* bytes = reinterpret_cast<const uint8_t*>(e->skeleton.bones + e->skeleton.numBones);
  // With numBones at kMaxSkeletonBones both pointers are equal and nothing is checked. The
  // comparison is by byte, so even a negative zero in an unused bone counts as dirty.
  const auto* end = reinterpret_cast<const uint8_t*>(e->skeleton.bones + kMaxSkeletonBones);
  for (; bytes != end; ++bytes) {
    if (*bytes != 0) {
      call += " dirty";
      break;
    }
  }
  Record(call);
}

// The first vertex is read only when length is above 0, whatever numVerts says; otherwise "-"
// takes its place.
void AddPolyToScene(qhandle_t shader, int numVerts, const polyVert_t* verts, int numPolys,
                    std::size_t length) {
  Record(Str::Format("AddPolyToScene %i %i %i %i first %s", shader, numVerts, numPolys, int(length),
                     length > 0 ? Vec(verts[0].position) : std::string("-")));
}

// Recording the last vertex shows that the array arrived to its end: with numVerts 3 it is
// verts[2].
void AddOnePolyToScene(qhandle_t shader, int numVerts, const polyVert_t* verts) {
  Record(Str::Format("AddOnePolyToScene %i %i last %s", shader, numVerts,
                     numVerts > 0 ? Vec(verts[numVerts - 1].position) : std::string("-")));
}

void AddLightToScene(const vec3_t origin, float radius, float intensity, float r, float g, float b,
                     qhandle_t shader, int flags) {
  Record(Str::Format("AddLightToScene %s %g %g %g %g %g %i %i", Vec(origin), radius, intensity, r,
                     g, b, shader, flags));
}

void AddScaledLightToScene(const vec3_t origin, float radius, float r, float g, float b) {
  Record(Str::Format("AddScaledLightToScene %s %g %g %g %g", Vec(origin), radius, r, g, b));
}

// Only the fields in this text can be checked by a test; a change elsewhere in the refdef leaves
// the line the same.
void RenderScene(const refdef_t* d) {
  Record(Str::Format("RenderScene %i %i %i %i fov %g %g origin %s time %i flags %u", d->x, d->y,
                     d->width, d->height, d->fovX, d->fovY, Vec(d->viewOrigin), d->time, d->flags));
}

void AddVisTestToScene(qhandle_t visTest, const vec3_t position, float depth, float area) {
  Record(Str::Format("AddVisTestToScene %i %s %g %g", visTest, Vec(position), depth, area));
}

void ReleaseVisTest(qhandle_t visTest) { Record(Str::Format("ReleaseVisTest %i", visTest)); }

void SetColorGrading(int slot, qhandle_t shader) {
  Record(Str::Format("SetColorGrading %i %i", slot, shader));
}

// Null is accepted and recorded as "none", which keeps it distinct from a colour of four zeros.
void SetColor(const float* c) {
  Record(c == nullptr ? "SetColor none"
                      : Str::Format("SetColor %g %g %g %g", c[0], c[1], c[2], c[3]));
}

void SetClipRegion(const float* c) {
  Record(c == nullptr ? "SetClipRegion none"
                      : Str::Format("SetClipRegion %g %g %g %g", c[0], c[1], c[2], c[3]));
}

void DrawStretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                    qhandle_t shader) {
  Record(
      Str::Format("DrawStretchPic %g %g %g %g %g %g %g %g %i", x, y, w, h, s1, t1, s2, t2, shader));
}

void DrawRotatedPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                    qhandle_t shader, float angle) {
  Record(Str::Format("DrawRotatedPic %g %g %g %g %g %g %g %g %i %g", x, y, w, h, s1, t1, s2, t2,
                     shader, angle));
}

// The vertices are left out of the text. Indexes {0, 1, 2} record "last 2", and an empty list
// records -1, so indexes is not read then.
void Add2dPolysIndexed(const polyVert_t*, int numVerts, const int* indexes, int numIndexes, int x,
                       int y, qhandle_t shader) {
  Record(Str::Format("Add2dPolysIndexed %i %i last %i %i %i %i", numVerts, numIndexes,
                     numIndexes > 0 ? indexes[numIndexes - 1] : -1, x, y, shader));
}

// Two elements stand for the whole matrix; the identity records "SetMatrixTransform 1 1".
void SetMatrixTransform(const matrix_t m) {
  Record(Str::Format("SetMatrixTransform %g %g", m[0], m[15]));
}

void ResetMatrixTransform() { Record("ResetMatrixTransform"); }
void ScissorEnable(bool enable) { Record(Str::Format("ScissorEnable %i", int(enable))); }
void ScissorSet(int x, int y, int w, int h) {
  Record(Str::Format("ScissorSet %i %i %i %i", x, y, w, h));
}

// Answers without recording, so name lookups never appear among the calls. Handle 1 is "white" and
// every other value, 0 included, is "<default>".
const char* GetShaderName(qhandle_t shader) { return shader == 1 ? "white" : "<default>"; }

}  // namespace

std::vector<std::string>& SceneCalls() {
  // Built on first use and returned by reference, so clearing the result clears the list that the
  // recorders append to.
  static std::vector<std::string> calls;
  return calls;
}

// Only these slots are assigned and the rest of the table keeps its contents; assigning one of
// them again afterwards would silence its recorder.
void AddSceneRecorders(refexport_t& e) {
  e.ClearScene = ClearScene;
  e.AddRefEntityToScene = AddRefEntityToScene;
  e.AddPolyToScene = AddPolyToScene;
  e.AddOnePolyToScene = AddOnePolyToScene;
  e.AddLightToScene = AddLightToScene;
  e.AddScaledLightToScene = AddScaledLightToScene;
  e.RenderScene = RenderScene;
  e.AddVisTestToScene = AddVisTestToScene;
  e.ReleaseVisTest = ReleaseVisTest;
  e.SetColorGrading = SetColorGrading;
  e.SetColor = SetColor;
  e.SetClipRegion = SetClipRegion;
  e.DrawStretchPic = DrawStretchPic;
  e.DrawRotatedPic = DrawRotatedPic;
  e.Add2dPolysIndexed = Add2dPolysIndexed;
  e.SetMatrixTransform = SetMatrixTransform;
  e.ResetMatrixTransform = ResetMatrixTransform;
  e.ScissorEnable = ScissorEnable;
  e.ScissorSet = ScissorSet;
  e.GetShaderName = GetShaderName;
}

}  // namespace ClientTest
