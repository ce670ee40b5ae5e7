// Pictures of an MD5 and an IQM entity posed between two keys of their animation and made
// absolute as the cgame module does: the GPU paths (MD5 batches, IQM's shared buffers, skinned by
// the programs), the CPU paths (skinned into the batch) and MD5 batches cut by a lowered bone
// limit, each against the skinned triangles drawn on the CPU with the view's matrices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EntityPictures.h"
#include "SkeletalDescription.h"
#include "SkeletalExample.h"
#include "engine/core/CvarRegistry.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/iqm/IqmModel.h"
#include "engine/renderer/models/md5/Md5Mesh.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/shaders/registry/tests/RegistryTestSupport.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/tests/CpuRasteriser.h"
#include "engine/renderer/tests/ImageComparison.h"

namespace {

using ModelWriter::Vec3;
using TestSupport::RgbImage;

constexpr std::uint32_t kStripColour = 0xff0000;
constexpr std::uint32_t kFlagColour = 0x00ff00;
constexpr int kChainJoints = 4;

// A chain of four joints 8 units apart up z; a strip of four quads, quad k on joint k at its
// bottom and shared with the next joint at its top, so that its batches split at two bones; a
// flag nearer the view on the last joint. The animation's second key moves the root sideways and
// bends the chain.
ModelWriter::SkeletalModel Chain() {
  ModelWriter::SkeletalModel model;
  for (int j = 0; j < kChainJoints; j++)
    model.joints.push_back({"j" + std::to_string(j), j - 1, {{0, 0, j == 0 ? -16.0f : 8.0f}}});
  ModelWriter::SkinnedMesh strip{"strip", "models/chain/strip", {}, {}};
  for (int k = 0; k < kChainJoints; k++) {
    const float bottom = 8.0f * k - 16, top = bottom + 8;
    for (const Vec3& p :
         {Vec3{0, -6, bottom}, Vec3{0, 6, bottom}, Vec3{0, 6, top}, Vec3{0, -6, top}}) {
      ModelWriter::SkinnedVertex vertex;
      vertex.position = p;
      vertex.normal = {-1, 0, 0};
      if (p[2] == bottom || k + 1 == kChainJoints) {
        vertex.influences = {{k, 1}};
      } else {
        vertex.influences = {{k, 0.5f}, {k + 1, 0.5f}};
      }
      strip.vertices.push_back(vertex);
    }
    const int first = 4 * k;
    strip.triangles.push_back({first, first + 1, first + 2});
    strip.triangles.push_back({first, first + 2, first + 3});
  }
  model.meshes.push_back(strip);
  ModelWriter::SkinnedMesh flag{"flag", "models/chain/flag", {}, {}};
  for (const Vec3& p : {Vec3{-4, -4, 16}, Vec3{-4, 4, 16}, Vec3{-4, 0, 22}}) {
    ModelWriter::SkinnedVertex vertex;
    vertex.position = p;
    vertex.normal = {-1, 0, 0};
    vertex.influences = {{kChainJoints - 1, 1}};
    flag.vertices.push_back(vertex);
  }
  flag.triangles = {{0, 1, 2}};
  model.meshes.push_back(flag);

  ModelWriter::Animation bend{"bend", 10, false, {}, {}};
  for (int f = 0; f < 2; f++) {
    std::vector<ModelWriter::Pose> frame;
    for (const ModelWriter::Joint& joint : model.joints) frame.push_back(joint.bind);
    frame[0].translate[1] = 8.0f * f;
    for (int j = 1; j < kChainJoints; j++)
      frame[j].rotate = ModelWriter::AxisAngle({1, 0, 0}, 40.0f * f);
    bend.frames.push_back(frame);
  }
  model.animations.push_back(bend);
  return model;
}

std::string Shaders() {
  return TestSupport::FlatColourShader("models/chain/strip", kStripColour) +
         TestSupport::FlatColourShader("models/chain/flag", kFlagColour);
}

// The entity 64 units ahead of the view, unturned: its +y to the view's left, +z up.
constexpr float kOrigin[3] = {64, 0, 0};
constexpr float kAxis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
constexpr float kFraction = 0.5f;

// The cgame module's step: each bone after its parent's, from the root out.
void MakeAbsolute(refSkeleton_t& skeleton) {
  for (int b = 0; b < skeleton.numBones; b++) {
    const int parent = skeleton.bones[b].parentIndex;
    if (parent < 0) continue;
    transform_t relative = skeleton.bones[b].t;
    TransformConcat(relative, skeleton.bones[parent].t, skeleton.bones[b].t);
  }
  skeleton.type = SK_ABSOLUTE;
}

enum class Path { GPU, CPU, SPLIT };

class SkeletalPictures : public TestSupport::ShaderRegistryTest {
 protected:
  void TearDown() override {
    Cvar_Reset("r_vboModels");
    ShaderRegistryTest::TearDown();
  }

  // Starts the renderer anew with the models drawn by one path (r_vboModels is latched).
  void StartDrawing(Path path) {
    if (started_) {
      GetRefAPI()->Shutdown(true);
      started_ = false;
    }
    Cvar_Set("r_vboModels", path == Path::CPU ? "0" : "1");
    BuildProgramsOnUse();
    const ModelWriter::SkeletalModel chain = Chain();
    StartWith({{"models/chain.md5mesh", ModelWriter::WriteMd5Mesh(chain)},
               {"models/chain.md5anim", ModelWriter::WriteMd5Anim(chain, chain.animations[0])},
               {"models/chain.iqm", ModelWriter::WriteIqm(chain)},
               {"scripts/chain.shader", Shaders()}});
    const refexport_t* re = GetRefAPI();
    const int limit = glConfigExt.maxVertexSkinningBones;
    if (path == Path::SPLIT) glConfigExt.maxVertexSkinningBones = 2;
    md5_ = re->RegisterModel("models/chain.md5mesh");
    iqm_ = re->RegisterModel("models/chain.iqm");
    glConfigExt.maxVertexSkinningBones = limit;
    md5Anim_ = re->RegisterAnimation("models/chain.md5anim");
    iqmAnim_ = re->RegisterAnimation("models/chain.iqm");
    ASSERT_TRUE(md5_ > 0 && iqm_ > 0 && md5Anim_ > 0 && iqmAnim_ > 0);
    background_ = RE_RegisterShaderFromImage("test/background", rendererGlobals.whiteImage);
    re->EndRegistration();
    // The lowered limit cuts the strip's batches; IQM's joints then need more than a pass holds.
    const md5Model_t& md5 = *R_GetModelByHandle(md5_)->md5;
    EXPECT_EQ(md5.vboSurfaces.size() > md5.surfaces.size(), path == Path::SPLIT);
    EXPECT_EQ(R_GetModelByHandle(iqm_)->iqm->surfaces[0].vbo != nullptr, path == Path::GPU);
  }

  RgbImage Draw(qhandle_t model, const refSkeleton_t& skeleton) {
    refEntity_t entity{};
    entity.reType = RT_MODEL;
    entity.modelHandle = model;
    VectorCopy(kOrigin, entity.origin);
    for (int a = 0; a < 3; ++a) VectorCopy(kAxis[a], entity.axis[a]);
    entity.skeleton = skeleton;
    return TestSupport::DrawEntityPicture(entity, background_);
  }

  // Every vertex of the description moved from its bind pose by the weighted posed bones.
  static TestSupport::CpuRasteriser Expected(const refSkeleton_t& skeleton) {
    const ModelWriter::SkeletalModel chain = Chain();
    std::vector<ModelWriter::Pose> bindLocal;
    for (const ModelWriter::Joint& joint : chain.joints) bindLocal.push_back(joint.bind);
    const std::vector<ModelWriter::Pose> bind =
        ModelWriter::ModelSpacePoses(chain.joints, bindLocal);
    const refdef_t view = TestSupport::PictureView();
    TestSupport::CpuRasteriser raster(view.width, view.height, TestSupport::kPictureBackground);
    TestSupport::ClipMatrix clip;
    TestSupport::ClipFromEntity(view, kOrigin, kAxis, clip);
    for (const ModelWriter::SkinnedMesh& mesh : chain.meshes) {
      std::vector<float> positions;
      for (const ModelWriter::SkinnedVertex& vertex : mesh.vertices) {
        vec3_t sum = {};
        for (const ModelWriter::Influence& influence : vertex.influences) {
          const ModelWriter::Pose& b = bind[std::size_t(influence.joint)];
          const ModelWriter::Vec4 inverse{-b.rotate[0], -b.rotate[1], -b.rotate[2], b.rotate[3]};
          const Vec3 local = ModelWriter::Rotate(
              inverse, {vertex.position[0] - b.translate[0], vertex.position[1] - b.translate[1],
                        vertex.position[2] - b.translate[2]});
          vec3_t posed;
          TransformPoint(skeleton.bones[influence.joint].t, local.data(), posed);
          VectorMA(sum, influence.weight, posed, sum);
        }
        positions.insert(positions.end(), sum, sum + 3);
      }
      raster.Draw(clip, positions.data(), &mesh.triangles[0][0], int(mesh.triangles.size()),
                  mesh.name == "strip" ? kStripColour : kFlagColour);
    }
    return raster;
  }

  qhandle_t md5_ = 0, iqm_ = 0;
  int md5Anim_ = 0, iqmAnim_ = 0;
  qhandle_t background_ = 0;
};

TEST_P(SkeletalPictures, EveryPathDrawsTheSkeletonBetweenTwoKeys) {
  const struct {
    Path path;
    const char* label;
  } paths[] = {{Path::GPU, "gpu"}, {Path::CPU, "cpu"}, {Path::SPLIT, "split"}};
  for (const auto& p : paths) {
    StartDrawing(p.path);
    const refexport_t* re = GetRefAPI();
    for (const auto& [model, anim, name] :
         {std::tuple{md5_, md5Anim_, "md5"}, std::tuple{iqm_, iqmAnim_, "iqm"}}) {
      const std::string label = std::string(p.label) + "_" + name + (GetParam() ? "_smp" : "");
      SCOPED_TRACE(label);
      refSkeleton_t skeleton{};
      ASSERT_TRUE(re->BuildSkeleton(&skeleton, anim, 0, 1, kFraction, false));
      ASSERT_TRUE(re->CheckSkeleton(&skeleton, model, anim));
      MakeAbsolute(skeleton);
      skeleton.scale = 1;
      const RgbImage drawn = Draw(model, skeleton);
      const TestSupport::CpuRasteriser expected = Expected(skeleton);
      EXPECT_TRUE(TestSupport::ImagesMatch(drawn, expected.ExpectedOf(drawn), {2, 0},
                                           testing::TempDir(), label));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, SkeletalPictures, ::testing::Bool(), TestSupport::ThreadName);

}  // namespace
