// A frame of 500 animated MD3 entities added to a scene without GL, through the entity dispatch of
// the front end to the MD3 surface adder: once for the GPU path (one buffer surface per surface and
// entity) and once for the CPU path (r_vboModels 0).
// Goal: the frame makes no heap call.
#include <benchmark/benchmark.h>

#include <vector>

#include "FrontEndWithoutGL.h"
#include "HeapCallCounter.h"
#include "engine/core/CvarRegistry.h"
#include "engine/renderer/frontend/scene/Scene.h"
#include "engine/renderer/frontend/views/EntitySurfaces.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/entities/MdvEntities.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/ModelSurfaces.h"

namespace {

constexpr int kEntities = 500;
constexpr int kFrames = 4;
constexpr int kSurfaces = 2;

// One level: frame f is a 32-unit box moved f units up, with two surfaces of a shader each.
struct Level {
  mdvFrame_t frames[kFrames]{};
  mdvSurface_t surfaces[kSurfaces]{};
  srfVBOMDVMesh_t meshes[kSurfaces]{};
  srfVBOMDVMesh_t* meshList[kSurfaces] = {&meshes[0], &meshes[1]};
  mdvModel_t mdv{};
  Level(shader_t* shaders) {
    for (int f = 0; f < kFrames; f++) {
      VectorSet(frames[f].bounds[0], -16, -16, float(f) - 16);
      VectorSet(frames[f].bounds[1], 16, 16, float(f) + 16);
      VectorSet(frames[f].localOrigin, 0, 0, float(f));
      frames[f].radius = 28;
    }
    for (int s = 0; s < kSurfaces; s++) {
      surfaces[s].surfaceType = kSurfaceMDV;
      surfaces[s].shader = &shaders[s];
      surfaces[s].numVerts = 300;
      surfaces[s].numTriangles = 500;
      surfaces[s].model = &mdv;
      meshes[s] = {kSurfaceVBOMDVMesh, &mdv, &surfaces[s], 1500, 300, nullptr, nullptr};
    }
    mdv = {kFrames, frames, 0, nullptr, nullptr, kSurfaces, surfaces, kSurfaces, meshList};
  }
};

shader_t defaultShader{};
shader_t shaders[kSurfaces]{};

// The model's handle, registered in a started front end.
int StartRenderer() {
  static Level level(shaders);
  static int handle = [] {
    for (shader_t& shader : shaders) shader.sort = 3;
    Bench::StartFrontEndWithoutGL(defaultShader, shaders);
    R_SetModelSurfaceAdder(MODEL_MDV, R_AddMDVSurfaces);
    model_t* model = R_AllocModel();
    model->type = MODEL_MDV;
    model->mdv[0] = &level.mdv;
    model->numLods = 1;
    return model->index;
  }();
  return handle;
}

// Entities spread over the view, each at its own point of the animation.
std::vector<refEntity_t> Entities(int handle) {
  std::vector<refEntity_t> entities(kEntities);
  for (int i = 0; i < kEntities; ++i) {
    refEntity_t& ent = entities[std::size_t(i)];
    ent.reType = RT_MODEL;
    ent.modelHandle = handle;
    for (int a = 0; a < 3; ++a) ent.axis[a][a] = 1;
    const float distance = 200 + float(i % 25) * 40;
    VectorSet(ent.origin, distance, (float(i / 25) - 10) * distance / 25, 0);
    ent.previousFrameWeight = 0.5f;
  }
  return entities;
}

void BM_FrameOfMdvEntities(benchmark::State& state) {
  const int handle = StartRenderer();
  // Latched: set as a restart would.
  r_vboModels->integer = int(state.range(0));
  std::vector<refEntity_t> entities = Entities(handle);
  refdef_t view = Bench::WorldlessView();

  long heapCalls = 0;
  int drawSurfs = 0;
  int frame = 0;
  for (auto _ : state) {
    for (int i = 0; i < kEntities; ++i) {
      refEntity_t& ent = entities[std::size_t(i)];
      ent.frame = (frame + i) % kFrames;
      ent.previousFrame = (frame + i + kFrames - 1) % kFrames;
    }
    ++frame;
    const long before = Bench::heapCalls;
    Bench::countingHeapCalls = true;
    R_InitNextFrame();
    for (const refEntity_t& ent : entities) RE_AddRefEntityToScene(&ent);
    RE_RenderScene(&view);
    Bench::countingHeapCalls = false;
    heapCalls += Bench::heapCalls - before;
    drawSurfs = rendererGlobals.refdef.numDrawSurfs;
  }
  if (drawSurfs != kEntities * kSurfaces) state.SkipWithError("not every entity was drawn");
  r_vboModels->integer = 1;
  state.SetItemsProcessed(state.iterations() * kEntities);
  state.counters["drawSurfs"] = drawSurfs;
  state.counters["heapCalls/frame"] = double(heapCalls) / double(state.iterations());
}
BENCHMARK(BM_FrameOfMdvEntities)
    ->ArgName("vboModels")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
