// Scenes of polygons over shaders from script files on a started renderer, in the frames of a
// client, on the main thread and on the render thread: the commands each view queues, their view
// parameters and their sorted draw surfaces.
#include <gtest/gtest.h>

#include <vector>

#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/commands/tests/CommandQueueFixture.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/shaders/registry/tests/RegistryTestSupport.h"
#include "engine/renderer/state/SceneRecords.h"

namespace {

std::vector<FsTest::ZipMember> Content() {
  return {
      {"textures/img.png", TestSupport::SolidPng(4, 4, 200)},
      {"scripts/scene.shader",
       // A stage's map name runs to the end of its line.
       "textures/wall { sort opaque {\nmap textures/img\n} }\n"
       "textures/glass { sort additive {\nmap textures/img\n} }\n"
       "textures/mirror { sort portal {\nmap textures/img\n} }\n"
       "textures/unsorted { sort 0 {\nmap textures/img\n} }\n"},
  };
}

class SceneGL : public TestSupport::ShaderRegistryTest {
 protected:
  void SetUp() override {
    ShaderRegistryTest::SetUp();
    StartWith(Content());
    for (const char* name : {"textures/wall", "textures/glass", "textures/mirror"}) {
      shaders_.push_back(R_FindShader(name, shaderKind_t::SHADER_3D_DYNAMIC, 0));
      ASSERT_FALSE(shaders_.back()->isDefault) << name;
      // The views' own order, without the depth pre-pass companions completion gives.
      shaders_.back()->depthPassShader = nullptr;
    }
    for (int i = 0; i < 30; ++i) {
      polyVert_t vert{{100, float(i), float(i % 3)}, {0, 0}, {255, 255, 255, 255}};
      verts_.push_back(vert);
    }
  }

  // The commands queued so far in the frame.
  static std::vector<const RenderCommand*> Queued() {
    std::vector<RenderCommand*> commands = TestSupport::QueuedCommands();
    return {commands.begin(), commands.end()};
  }

  void AddPoly(const shader_t* shader, int firstVertex) {
    re_.AddPolyToScene(shader->index, 3, verts_.data() + firstVertex, 1,
                       verts_.size() - firstVertex);
  }

  static refdef_t View() {
    refdef_t view{};
    view.width = 320;
    view.height = 240;
    view.fovX = 90;
    view.fovY = 73.74f;
    for (int i = 0; i < 3; ++i) view.viewAxis[i][i] = 1;
    view.flags = RDF_NOWORLDMODEL;
    return view;
  }

  const refexport_t& re_ = *GetRefAPI();
  std::vector<shader_t*> shaders_;
  std::vector<polyVert_t> verts_;
};

INSTANTIATE_TEST_SUITE_P(Threads, SceneGL, ::testing::Bool(), TestSupport::ThreadName);

TEST_P(SceneGL, ViewsQueueTheirCommandsWithSortedSurfaces) {
  shader_t *wall = shaders_[0], *glass = shaders_[1], *mirror = shaders_[2];
  EXPECT_LT(mirror->sortedPosition, wall->sortedPosition);
  EXPECT_LT(wall->sortedPosition, glass->sortedPosition);
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    re_.BeginFrame();
    AddPoly(glass, 0);
    AddPoly(wall, 3);
    AddPoly(glass, 6);
    AddPoly(mirror, 9);
    AddPoly(wall, 12);
    // Counted with the scene, but a third-person entity adds nothing to the main view.
    refEntity_t entity{};
    entity.renderFlags = RF_THIRD_PERSON;
    re_.AddRefEntityToScene(&entity);
    refdef_t view = View();
    re_.RenderScene(&view);

    std::vector<const RenderCommand*> commands = Queued();
    std::vector<const DrawViewCommand*> views;
    bool cleared = false, postProcessed = false;
    for (const RenderCommand* command : commands) {
      if (dynamic_cast<const ClearBufferCommand*>(command)) cleared = true;
      if (auto* drawView = dynamic_cast<const DrawViewCommand*>(command)) {
        EXPECT_TRUE(cleared);
        views.push_back(drawView);
      }
      if (dynamic_cast<const RenderPostProcessCommand*>(command)) {
        EXPECT_EQ(views.size(), 2u);
        postProcessed = true;
      }
    }
    EXPECT_TRUE(postProcessed);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_TRUE(views[0]->depthPass);
    EXPECT_FALSE(views[1]->depthPass);
    const viewParameters_t& parms = views[1]->viewParms;
    EXPECT_EQ(views[1]->refdef.numEntities, 1);
    EXPECT_EQ(parms.viewportWidth, 320);
    EXPECT_EQ(parms.viewportY, glConfig.vidHeight - 240);
    ASSERT_EQ(parms.numDrawSurfs, 5);
    const drawSurf_t* surfaces = parms.drawSurfs;
    const float expected[5] = {9, 3, 12, 6, 0};  // mirror, walls in order, glasses reversed
    for (int i = 0; i < 5; ++i) {
      auto* poly = reinterpret_cast<const srfPoly_t*>(surfaces[i].surface);
      EXPECT_EQ(poly->verts[0].position[1], expected[i]) << i;
    }
    EXPECT_EQ(surfaces[0].shader, mirror);
    EXPECT_EQ(parms.sortStart[1], 0);
    EXPECT_EQ(parms.sortStart[2], 1);
    EXPECT_EQ(parms.sortStart[4], 1);
    EXPECT_EQ(parms.sortStart[5], 3);
    EXPECT_EQ(parms.sortStart[kShaderSortStarts - 1], 5);
    re_.EndFrame(nullptr, nullptr);
  }
}

TEST_P(SceneGL, TwoScenesAFrameAndTheDropsOfBadOnes) {
  re_.BeginFrame();
  AddPoly(shaders_[0], 0);
  refdef_t view = View();
  re_.RenderScene(&view);
  AddPoly(shaders_[1], 3);
  AddPoly(shaders_[1], 6);
  re_.RenderScene(&view);
  const viewParameters_t& second = rendererGlobals.viewParms;
  EXPECT_EQ(second.numDrawSurfs, 2);
  EXPECT_EQ(second.drawSurfs - backEndData[rendererGlobals.smpFrame]->drawSurfs, 1);
  EXPECT_EQ(second.sceneNumber, 2);

  // Without a world, and with a shader sorted 0: the game drops, the frame goes on.
  view.flags = 0;
  EXPECT_THROW(re_.RenderScene(&view), Sys::DropErr);
  Sys::ForgetDrops();
  view.flags = RDF_NOWORLDMODEL;
  shader_t* unsorted = R_FindShader("textures/unsorted", shaderKind_t::SHADER_3D_DYNAMIC, 0);
  // Completion never leaves sort 0; a record that has it still drops.
  unsorted->sort = 0;
  unsorted->depthPassShader = nullptr;
  AddPoly(unsorted, 0);
  try {
    re_.RenderScene(&view);
    ADD_FAILURE() << "no drop";
  } catch (const Sys::DropErr& err) {
    EXPECT_EQ(err.message(), "Shader 'textures/unsorted'with sort == SS_BAD");
  }
  re_.EndFrame(nullptr, nullptr);
  re_.BeginFrame();
  re_.EndFrame(nullptr, nullptr);
}

}  // namespace
