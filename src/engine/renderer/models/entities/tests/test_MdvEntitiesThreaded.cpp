// An animated MD3 entity blended on the CPU with the back end on the render thread: frame after
// frame the main thread adds the entity while the render thread blends the previous frame's copy,
// which the thread sanitizer build checks for races.
#include <gtest/gtest.h>

#include "DescriptionText.h"
#include "ModelDescription.h"
#include "engine/core/CvarRegistry.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/shaders/registry/tests/RegistryTestSupport.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/SceneRecords.h"

namespace {

// A quad that moves up 8 units between its two frames.
const char* const kQuad = R"(
frames 2
surface quad models/quad
vert 0 0   0 -8 -8   0 -8 0
vert 1 0   0 8 -8    0 8 0
vert 1 1   0 8 8     0 8 16
vert 0 1   0 -8 8    0 -8 16
tri 0 1 2
tri 0 2 3
)";

// Enough hand-overs for the race detector to see them; 200 came near the sanitizer build's time
// limit on a loaded machine.
constexpr int kFrames = 60;

class MdvEntitiesThreaded : public TestSupport::ShaderRegistryTest {
 protected:
  void TearDown() override {
    Cvar_Reset("r_vboModels");
    ShaderRegistryTest::TearDown();
  }
};

TEST_P(MdvEntitiesThreaded, AnimatedCpuPathEntityDrawsEveryFrame) {
  Cvar_Set("r_vboModels", "0");
  BuildProgramsOnUse();
  StartWith({{"models/quad.md3", ModelWriter::WriteMd3(ModelWriter::ParseDescription(kQuad))},
             {"scripts/quad.shader", "models/quad {\ncull none\n{\nmap $whiteimage\n}\n}\n"}});
  const refexport_t* re = GetRefAPI();
  const qhandle_t model = re->RegisterModel("models/quad.md3");
  ASSERT_GT(model, 0);
  re->EndRegistration();

  refEntity_t entity{};
  entity.reType = RT_MODEL;
  entity.modelHandle = model;
  for (int a = 0; a < 3; ++a) entity.axis[a][a] = 1;
  VectorSet(entity.origin, 64, 0, 0);
  refdef_t view{};
  view.width = glConfig.vidWidth;
  view.height = glConfig.vidHeight;
  view.fovX = 90;
  view.fovY = 73.74f;
  for (int a = 0; a < 3; ++a) view.viewAxis[a][a] = 1;
  view.flags = RDF_NOWORLDMODEL;
  for (int f = 0; f < kFrames; ++f) {
    entity.frame = f % 2;
    entity.previousFrame = 1 - f % 2;
    entity.previousFrameWeight = float(f % 10) / 10.0f;
    view.time = f * 16;
    re->BeginFrame();
    re->ClearScene();
    re->AddRefEntityToScene(&entity);
    re->RenderScene(&view);
    re->EndFrame(nullptr, nullptr);
  }
  R_SyncRenderThread();
  // The last frame's back end streamed the quad's blended vertexes.
  EXPECT_GE(backEnd.pc.vertexes, 4);
}

INSTANTIATE_TEST_SUITE_P(Threads, MdvEntitiesThreaded, ::testing::Values(true),
                         TestSupport::ThreadName);

}  // namespace
