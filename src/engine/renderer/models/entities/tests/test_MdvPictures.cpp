// Pictures of a two-frame MD3 entity: the GPU path (both frames in static buffers, blended by the
// vertex-animation programs) and the CPU path (blended into the batch) between the frames, each
// against the triangles drawn on the CPU with the view's matrices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EntityPictures.h"
#include "ModelDescription.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/shaders/registry/tests/RegistryTestSupport.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/tests/CpuRasteriser.h"
#include "engine/renderer/tests/ImageComparison.h"

namespace {

using ModelWriter::Vec3;
using TestSupport::RgbImage;

// One surface of the model: its colour and each vertex's position in frames 0 and 1.
struct PictureSurface {
  const char* shader;
  std::uint32_t rgb;
  std::vector<std::array<Vec3, 2>> positions;
  std::vector<std::array<int, 3>> triangles;
};

// A quad that moves right and up, and nearer the view a triangle that moves left, down and changes
// its shape, so that a blend shows in both and the nearer covers the other where they overlap.
const std::vector<PictureSurface>& Surfaces() {
  static const std::vector<PictureSurface> surfaces = {
      {"models/pictures/red",
       0xff0000,
       {{{{0, 8, -16}, {0, -8, -8}}},
        {{{0, -24, -16}, {0, -40, -8}}},
        {{{0, -24, 16}, {0, -40, 24}}},
        {{{0, 8, 16}, {0, -8, 24}}}},
       {{0, 1, 2}, {0, 2, 3}}},
      {"models/pictures/green",
       0x00ff00,
       {{{{-8, 24, -20}, {-8, 32, -28}}},
        {{{-8, -8, -20}, {-8, -16, -28}}},
        {{{-8, 8, 4}, {-8, 24, 12}}}},
       {{0, 1, 2}}},
  };
  return surfaces;
}

std::string Md3() {
  ModelWriter::ModelDescription model;
  model.name = "pictures";
  model.frames = 2;
  for (const PictureSurface& s : Surfaces()) {
    ModelWriter::Surface& surface = model.surfaces.emplace_back();
    surface.name = std::string(s.shader).substr(std::string("models/pictures/").size());
    surface.shader = s.shader;
    for (const auto& frames : s.positions) {
      surface.vertices.push_back({0, 0, {frames[0], frames[1]}});
    }
    surface.triangles = s.triangles;
  }
  return ModelWriter::WriteMd3(model);
}

std::string Shaders() {
  std::string script;
  for (const PictureSurface& s : Surfaces())
    script += TestSupport::FlatColourShader(s.shader, s.rgb);
  return script;
}

// The entity 64 units ahead of the view, unturned: its +y to the view's left, +z up.
constexpr float kOrigin[3] = {64, 0, 0};
constexpr float kAxis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

struct Blend {
  const char* label;
  int frame, previousFrame;
  float previousWeight;
};

class MdvPictures : public TestSupport::ShaderRegistryTest {
 protected:
  void TearDown() override {
    if (r_vboModels != nullptr) r_vboModels->integer = 1;
    ShaderRegistryTest::TearDown();
  }

  void Start() {
    BuildProgramsOnUse();
    StartWith({{"models/pictures.md3", Md3()}, {"scripts/pictures.shader", Shaders()}});
    const refexport_t* re = GetRefAPI();
    model_ = re->RegisterModel("models/pictures.md3");
    ASSERT_GT(model_, 0);
    background_ = RE_RegisterShaderFromImage("test/background", rendererGlobals.whiteImage);
    re->EndRegistration();
  }

  RgbImage Draw(const Blend& blend) {
    refEntity_t entity{};
    entity.reType = RT_MODEL;
    entity.modelHandle = model_;
    VectorCopy(kOrigin, entity.origin);
    for (int a = 0; a < 3; ++a) VectorCopy(kAxis[a], entity.axis[a]);
    entity.frame = blend.frame;
    entity.previousFrame = blend.previousFrame;
    entity.previousFrameWeight = blend.previousWeight;
    return TestSupport::DrawEntityPicture(entity, background_);
  }

  // The model's triangles at the blend of its frames, drawn on the CPU.
  static TestSupport::CpuRasteriser Expected(const Blend& blend) {
    const refdef_t view = TestSupport::PictureView();
    TestSupport::CpuRasteriser raster(view.width, view.height, TestSupport::kPictureBackground);
    TestSupport::ClipMatrix clip;
    TestSupport::ClipFromEntity(view, kOrigin, kAxis, clip);
    const float oldWeight = blend.frame == blend.previousFrame ? 0.0f : blend.previousWeight;
    for (const PictureSurface& s : Surfaces()) {
      std::vector<float> positions;
      for (const auto& frames : s.positions) {
        for (int k = 0; k < 3; ++k) {
          positions.push_back((1 - oldWeight) * frames[size_t(blend.frame)][size_t(k)] +
                              oldWeight * frames[size_t(blend.previousFrame)][size_t(k)]);
        }
      }
      raster.Draw(clip, positions.data(), &s.triangles[0][0], int(s.triangles.size()), s.rgb);
    }
    return raster;
  }

  qhandle_t model_ = 0;
  qhandle_t background_ = 0;
};

TEST_P(MdvPictures, BothPathsDrawTheBlendOfTheEntitysFrames) {
  const Blend blends[] = {
      {"backlerp0", 1, 0, 0.0f},
      {"backlerp05", 1, 0, 0.5f},
      {"backlerp1", 1, 0, 1.0f},
      {"equal_frames", 1, 1, 0.5f},  // unblended
  };
  Start();
  for (bool gpuPath : {true, false}) {
    // Latched, and read as entities are added: what a restart with it would give.
    r_vboModels->integer = gpuPath ? 1 : 0;
    for (const Blend& blend : blends) {
      const std::string label =
          std::string(gpuPath ? "gpu_" : "cpu_") + blend.label + (GetParam() ? "_smp" : "");
      SCOPED_TRACE(label);
      const RgbImage drawn = Draw(blend);
      const TestSupport::CpuRasteriser expected = Expected(blend);
      EXPECT_TRUE(TestSupport::ImagesMatch(drawn, expected.ExpectedOf(drawn), {2, 0},
                                           testing::TempDir(), label));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, MdvPictures, ::testing::Bool(), TestSupport::ThreadName);

}  // namespace
