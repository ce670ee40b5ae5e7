// A loaded map-writer map for the light interactions' tests, on a registered renderer without GL:
// room A (area 0) with a pillar, a patch and a soup, a door with a soup through it, room B (area
// 1), each surface kind with a shader of its own; scenes of real-time lights rendered from a point
// in A.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "DescriptionText.h"
#include "MapDescription.h"
#include "engine/core/CvarRegistry.h"
#include "engine/renderer/commands/Frame.h"
#include "engine/renderer/frontend/lights/LightInteractions.h"
#include "engine/renderer/frontend/lights/tests/LightTestRooms.h"
#include "engine/renderer/frontend/scene/tests/SceneFixture.h"
#include "engine/renderer/frontend/views/LightInteractionHook.h"
#include "engine/renderer/frontend/views/WorldVisibility.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/WorldSurfaces.h"
#include "engine/renderer/world/WorldLoader.h"

namespace LightTest {

class LightMapTest : public TestSupport::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    R_SetLightInteractionBuilder(R_AddLightInteractions);
    glConfigExt.realtimeLighting = true;
    // Ordinary lights get interactions only without the tiled renderer.
    Cvar_Set("r_realtimeLightingRenderer", "0");
    int sorted = 1;
    for (const char* name : {"textures/test/wallA", "textures/test/door", "textures/test/wallB",
                             "textures/test/pillar", "textures/test/curve", "textures/test/soup",
                             "textures/test/cross", "textures/corvex/areaportal"}) {
      shaders_[name] = &MakeShader(name, 3, sorted++);
    }
    current_ = this;
    R_ModelInit();
    const WorldLoadSettings settings{0, 1, false, true, nullptr, FindShader};
    R_LoadWorldFromBytes(world_, "maps/lights.bsp",
                         MapWriter::WriteBsp(MapWriter::ParseDescription(Description())), "",
                         settings, nullptr);
    rendererGlobals.world = &world_;
    R_ResetVisibility();
  }
  void TearDown() override {
    for (const char* name :
         {"r_nocull", "r_noLightFrustums", "r_facePlaneCull", "r_cullShadowPyramidFaces",
          "r_nocurves", "r_lightScissors", "r_shadowLodBias", "r_realtimeLightingCastShadows",
          "r_noInteractionSort", "r_noShadowPyramids", "r_drawworld", "r_drawentities",
          "r_realtimeLightingRenderer"}) {
      Cvar_Reset(name);
    }
    glConfigExt.shadowMapping = false;
    R_SetLightInteractionBuilder(nullptr);
    R_ResetVisibility();
    SceneTest::TearDown();
  }

  virtual std::string Description() const { return kMap; }

  static shader_t* FindShader(const char* name, int) {
    auto found = current_->shaders_.find(name);
    return found != current_->shaders_.end() ? found->second : rendererGlobals.defaultShader;
  }

  struct Light {
    vec3_t origin;
    float radius;
    int flags = 0;
  };

  // The view from eye along +x (or the axis given) of the lights and entities; its interactions
  // are copied before the frame ends.
  std::vector<interaction_t> Interactions(const std::vector<Light>& lights,
                                          const std::vector<refEntity_t>& entities = {},
                                          uint32_t hiddenAreas = kDoorClosed,
                                          const vec3_t eye = kEyeInA, float yaw = 0) {
    RE_BeginFrame();
    RE_ClearScene();
    for (const refEntity_t& entity : entities) RE_AddRefEntityToScene(&entity);
    for (const Light& light : lights) {
      RE_AddDynamicLightToScene(light.origin, light.radius, 1, 1, 1, 1, 0, light.flags);
    }
    refdef_t view = View(0);
    VectorCopy(eye, view.viewOrigin);
    const float c = std::cos(yaw * float(M_PI) / 180), s = std::sin(yaw * float(M_PI) / 180);
    VectorSet(view.viewAxis[0], c, s, 0);
    VectorSet(view.viewAxis[1], -s, c, 0);
    view.areaMask[0] = uint8_t(hiddenAreas);
    RE_RenderScene(&view);
    const viewParameters_t& parms = rendererGlobals.viewParms;
    lastView_ = parms;
    lastCounters_ = rendererGlobals.pc;
    std::vector<interaction_t> found(parms.interactions,
                                     parms.interactions + parms.numInteractions);
    lights_.assign(rendererGlobals.refdef.lights,
                   rendererGlobals.refdef.lights + rendererGlobals.refdef.numLights);
    LightTest::ExpectListsLinked(parms);
    RE_EndFrame(nullptr, nullptr);
    return found;
  }

  // The surfaces of the world whose shader is that one.
  std::vector<const int32_t*> SurfacesOf(const char* shader) const {
    std::vector<const int32_t*> found;
    for (int i = 0; i < world_.numSurfaces; ++i) {
      const bspSurface_t& surface = world_.surfaces[i];
      if (surface.shader != nullptr && std::strcmp(surface.shader->name, shader) == 0)
        found.push_back(reinterpret_cast<const int32_t*>(surface.data));
    }
    return found;
  }

  // Type bits by shader name, or'd over the world interactions.
  static std::map<std::string, int> WorldBitsByShader(const std::vector<interaction_t>& list) {
    std::map<std::string, int> bits;
    for (const interaction_t& i : list) {
      if (i.entity == &rendererGlobals.worldEntity) bits[i.shader->name] |= i.type;
    }
    return bits;
  }

  qhandle_t DoorModel() const {
    for (int i = 0; i < R_NumModels(); ++i) {
      if (std::strcmp(R_GetModelByHandle(i)->name, "*1") == 0) return i;
    }
    return 0;
  }

  static inline LightMapTest* current_ = nullptr;
  std::map<std::string, shader_t*> shaders_;
  world_t world_{};
  viewParameters_t lastView_{};
  FrontEndCounters lastCounters_{};
  std::vector<trRefLight_t> lights_;
};

}  // namespace LightTest
