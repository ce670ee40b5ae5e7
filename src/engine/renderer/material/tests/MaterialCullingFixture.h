// The material system's culling tests share this: a map-writer map of two rooms behind a wall
// with small quads at known places and one large quad reaching close to the camera (with or
// without a portal quad), a room with a row of mirrors, and a renderer started with the material
// system over them, whose buffers are read back after frames or after a pass run directly.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "MapDescription.h"
#include "StoredBuffer.h"
#include "SurfaceRecords.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/backend/view/tests/ViewTestSupport.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/material/MaterialCulling.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/shaders/registry/tests/RegistryTestSupport.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace CullingTest {

// The quads: name, plane x, half size in y and z around (x, 0, 128).
struct Quad {
  const char* shader;
  float x, halfY, halfZ;
};
// Seen from (250, 0, 128) along +x: "front" stands before the camera, "behind" in the room behind
// the wall at x 512..528, "big" behind the wall too but reaching to within its radius of the
// camera, "back" behind the camera.
const Quad kQuads[] = {
    {"textures/cull/front", 300, 16, 16},
    {"textures/cull/behind", 700, 16, 16},
    {"textures/cull/big", 560, 400, 120},
    {"textures/cull/back", 100, 16, 16},
};
enum QuadIndex { kFront, kBehind, kBig, kBack };
constexpr float kCamera[3] = {250, 0, 128};
// A portal quad before the camera, without a portal entity: the classic path draws it as is.
constexpr float kPortalX = 450;

inline std::string Shaders() {
  std::string text =
      "textures/cull/wall { {\nmap textures/white\n} }\n"
      "textures/cull/portal { portal\n{\nmap textures/white\n} }\n";
  for (const Quad& quad : kQuads) {
    text += std::string(quad.shader) + " { cull none {\nmap textures/white\n} }\n";
  }
  return text;
}

inline MapWriter::MapDescription TwoRooms(bool portal) {
  MapWriter::MapDescription map;
  map.rooms = {{{{0, -512, 0}, {512, 512, 256}}, 0, "textures/cull/wall"},
               {{{528, -512, 0}, {1040, 512, 256}}, 1, "textures/cull/wall"}};
  for (const Quad& quad : kQuads) {
    const float x = quad.x, y = quad.halfY, z0 = 128 - quad.halfZ, z1 = 128 + quad.halfZ;
    map.faces.push_back({{{{x, -y, z0}, {x, y, z0}, {x, y, z1}, {x, -y, z1}}}, quad.shader});
  }
  if (portal) {
    const float x = kPortalX;
    map.faces.push_back(
        {{{{x, -16, 112}, {x, 16, 112}, {x, 16, 144}, {x, -16, 144}}}, "textures/cull/portal"});
  }
  map.lights = {{{256, 0, 200}}};
  return map;
}

// Room A alone with a row of mirrors on its far wall, in view of the camera.
constexpr float kMirrorX = 500;
inline MapWriter::MapDescription MirrorRoom(int mirrors) {
  MapWriter::MapDescription map;
  map.rooms = {{{{0, -512, 0}, {512, 512, 256}}, 0, "textures/cull/wall"}};
  for (int k = 0; k < mirrors; ++k) {
    const float y = -220 + 44 * float(k), x = kMirrorX;
    map.faces.push_back({{{{x, y + 16, 112}, {x, y - 16, 112}, {x, y - 16, 144}, {x, y + 16, 144}}},
                         "textures/cull/portal"});
  }
  map.lights = {{{256, 0, 200}}};
  return map;
}

// The portal entity of the mirrors at kMirrorX: a mirror, as it stands where it was.
inline void AddMirrorEntity() {
  refEntity_t entity{};
  entity.reType = RT_PORTALSURFACE;
  VectorSet(entity.origin, kMirrorX, 0, 128);
  VectorCopy(entity.origin, entity.previousOrigin);
  for (int i = 0; i < 3; ++i) entity.axis[i][i] = 1;
  GetRefAPI()->AddRefEntityToScene(&entity);
}

// A plane through nothing: every sphere lies on its inner side.
inline plane_t Everywhere() {
  plane_t plane{};
  plane.normal[0] = 1;
  plane.dist = -1e6f;
  return plane;
}

// Keeps what lies at x >= dist.
inline plane_t BeyondX(float dist) {
  plane_t plane{};
  plane.normal[0] = 1;
  plane.dist = dist;
  return plane;
}

// The compute dispatches (work groups along x) and the storage bindings (indexes given a buffer)
// of the GL calls made while it lives.
class PassCalls {
 public:
  PassCalls() {
    dispatches.clear();
    storageBindings.clear();
    realDispatch = std::exchange(__glewDispatchCompute, Dispatch);
    realBind = std::exchange(__glewBindBufferBase, Bind);
  }
  ~PassCalls() {
    __glewDispatchCompute = realDispatch;
    __glewBindBufferBase = realBind;
  }
  PassCalls(const PassCalls&) = delete;
  PassCalls& operator=(const PassCalls&) = delete;

  static inline std::vector<GLuint> dispatches;
  static inline std::set<GLuint> storageBindings;

 private:
  static void GLAPIENTRY Dispatch(GLuint x, GLuint y, GLuint z) {
    dispatches.push_back(x);
    realDispatch(x, y, z);
  }
  static void GLAPIENTRY Bind(GLenum target, GLuint index, GLuint buffer) {
    if (target == GL_SHADER_STORAGE_BUFFER && buffer != 0) storageBindings.insert(index);
    realBind(target, index, buffer);
  }
  static inline PFNGLDISPATCHCOMPUTEPROC realDispatch = nullptr;
  static inline PFNGLBINDBUFFERBASEPROC realBind = nullptr;
};

class MaterialCulling : public TestSupport::ShaderRegistryTest {
 protected:
  void SetUp() override {
    ShaderRegistryTest::SetUp();
    Cvar_Set("r_materialSystem", "1");
  }
  void TearDown() override {
    for (const char* name : {"r_materialSystem", "r_gpuOcclusionCulling", "r_lockpvs",
                             "r_khr_shader_subgroup", "r_gpuFrustumCulling", "r_noportals",
                             "r_materialDebug", "r_novis"}) {
      Cvar_Reset(name);
    }
    ShaderRegistryTest::TearDown();
  }

  // False when this GL has no material system.
  bool Load(const char* map = "maps/portal.bsp") {
    if (started_) {
      GetRefAPI()->Shutdown(true);
      started_ = false;
      Hunk_Clear();
    }
    StartWith({{"textures/white.png", TestSupport::SolidPng(4, 4, 255)},
               {"scripts/cull.shader", Shaders()},
               {"maps/portal.bsp", MapWriter::WriteBsp(TwoRooms(true))},
               {"maps/closed.bsp", MapWriter::WriteBsp(TwoRooms(false))},
               {"maps/mirror.bsp", MapWriter::WriteBsp(MirrorRoom(1))},
               {"maps/mirrors.bsp", MapWriter::WriteBsp(MirrorRoom(11))}});
    GetRefAPI()->LoadWorld(map);
    return rendererGlobals.world != nullptr && glConfigExt.usingMaterialSystem;
  }

  // Frames of the world from the camera, with a scene without a world (a HUD model) after it;
  // with a mirror, the mirrors' portal entity.
  void RenderFrames(int frames, bool hudScene = false, bool mirror = false) {
    const refexport_t& re = *GetRefAPI();
    for (int frame = 0; frame < frames; ++frame) {
      re.BeginFrame();
      re.ClearScene();
      if (mirror) AddMirrorEntity();
      refdef_t view = TestSupport::WorldViewFrom(kCamera);
      re.RenderScene(&view);
      if (hudScene) {
        re.ClearScene();
        refdef_t hud = TestSupport::WorldViewFrom(kCamera);
        hud.width = 64;
        hud.height = 64;
        hud.flags = RDF_NOWORLDMODEL;
        re.RenderScene(&hud);
      }
      re.EndFrame(nullptr, nullptr);
    }
    R_SyncRenderThread();
  }

  // The world scene's main view as the front end recorded it.
  MaterialViewTable RecordedViews() const { return R_CurrentFrameData().materialViews; }

  // One view with these six planes at the camera.
  static MaterialViewTable ViewWith(const plane_t (&planes)[kFrustumPlanes]) {
    MaterialViewTable table{};
    table.count = 1;
    VectorCopy(kCamera, table.views[0].origin);
    std::copy(planes, planes + kFrustumPlanes, table.views[0].frustum);
    return table;
  }

  // The pass run directly; its results are those of the frame it made current.
  void Cull(const MaterialViewTable& views) {
    RB_CullMaterialViews(views, rendererGlobals.viewParms);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  // The quad's surface command, as indexed in view-frame 0.
  static uint32_t CommandOf(QuadIndex quad) {
    const drawSurf_t& drawSurf = SurfaceOf(kQuads[quad].shader);
    return MaterialOf(drawSurf).surfaceCommandBatchOffset * 64 +
           drawSurf.materialData->drawCommandIDs[0];
  }

  // Whether the quad's command is enabled in the view's copy of the current frame.
  static bool Enabled(QuadIndex quad, uint32_t viewID = 0) {
    const MaterialSystem& system = materialSystem;
    const uint32_t command = CommandOf(quad);
    const uint32_t offset =
        R_SurfaceCommandsOffset(system.surfaceCommandsCount, viewID, system.currentFrame);
    const std::vector<uint32_t> commands =
        Stored(GL_SHADER_STORAGE_BUFFER, system.surfaceCommandsSSBO);
    return commands.at(std::size_t(offset + command) * 4) != 0;
  }

  TestSupport::CaptureTarget capture;

  static std::vector<bool> EnabledQuads(uint32_t viewID = 0) {
    std::vector<bool> enabled;
    for (QuadIndex quad : {kFront, kBehind, kBig, kBack}) enabled.push_back(Enabled(quad, viewID));
    return enabled;
  }
};

}  // namespace CullingTest
