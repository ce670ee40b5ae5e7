// MD5 and IQM entities turned into draw surfaces of a view of the test's own, on a started
// renderer whose packages hold the models, skins and shaders: bounds from the skeleton, the box
// culling counters, the flags that hide an entity and the shader each surface is drawn with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SkeletalExample.h"
#include "engine/core/CvarRegistry.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/imagefiles/ImageEncoders.h"
#include "engine/renderer/images/tests/ImageGLTest.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/entities/SkeletalEntities.h"
#include "engine/renderer/models/entities/tests/EntityTestView.h"
#include "engine/renderer/models/iqm/IqmModel.h"
#include "engine/renderer/models/md5/Md5Mesh.h"
#include "engine/renderer/models/registry/ModelRegistry.h"
#include "engine/renderer/models/registry/SkinRegistry.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

std::string GreyPng() {
  const std::vector<uint8_t> rgb(4 * 4 * 3, 200);
  const EncodedPNG png = EncodePNG(rgb.data(), 4, 4);
  return {reinterpret_cast<const char*>(png.bytes.get()), png.size};
}

std::string Shaders(const std::vector<std::string>& names) {
  std::string script;
  for (const std::string& name : names)
    script += "models/skel/" + name + " { {\nmap textures/img\n} }\n";
  return script;
}

shader_t* ModelShader(const char* name) {
  return R_FindShader(name, shaderKind_t::SHADER_3D_DYNAMIC, 1);
}

class SkeletalEntities : public ImageGL::ImageGLTest {
 protected:
  void SetUp() override {
    ImageGLTest::SetUp();
    Cvar::SetValue("logs.suppression.enabled", "off");
    const ModelWriter::SkeletalModel example = ModelWriter::ExampleSkeletalModel();
    Pack("skel", {{"textures/img.png", GreyPng()},
                  {"scripts/skel.shader", Shaders({"red", "blue", "body", "hat"})},
                  {"models/m.md5mesh", ModelWriter::WriteMd5Mesh(example)},
                  {"models/m.iqm", ModelWriter::WriteIqm(example)},
                  {"byindex.skin", "first models/skel/red\nsecond models/skel/missing\n"},
                  {"byname.skin", "hat models/skel/red\nbody <default>\n"},
                  {"short.skin", "body models/skel/red\n"}});
    StartWith();
    md5_ = R_GetModelByHandle(RE_RegisterModel("models/m.md5mesh"));
    iqm_ = R_GetModelByHandle(RE_RegisterModel("models/m.iqm"));
    ASSERT_EQ(md5_->type, MODEL_MD5);
    ASSERT_EQ(iqm_->type, MODEL_IQM);
    rendererGlobals.refdef.drawSurfs = backEndData[rendererGlobals.smpFrame]->drawSurfs;
    rendererGlobals.refdef.entities = backEndData[rendererGlobals.smpFrame]->entities;
    rendererGlobals.refdef.numDrawSurfs = 0;
    rendererGlobals.refdef.flags = RDF_NOWORLDMODEL;
    ent_ = &rendererGlobals.refdef.entities[0];
    EntityTest::LookAlongXFromTheOrigin();
  }
  void TearDown() override {
    r_vboModels->integer = 1;
    rendererGlobals.viewParms.recursionDepth = 0;
    ImageGLTest::TearDown();
  }

  // The entity at x along the view, unskinned at scale 1 unless changed; the surfaces it added,
  // without their depth and fog companions, are added_.
  int Add(model_t* model, float x, uint32_t flags = 0) {
    ent_->e.reType = RT_MODEL;
    for (int i = 0; i < 3; i++) ent_->e.axis[i][i] = 1;
    VectorSet(ent_->e.origin, x, 0, 0);
    ent_->e.renderFlags = flags;
    rendererGlobals.currentEntity = ent_;
    rendererGlobals.currentModel = model;
    R_RotateEntityForViewParms(*ent_, rendererGlobals.viewParms, rendererGlobals.orientation);
    const int before = rendererGlobals.refdef.numDrawSurfs;
    if (model->type == MODEL_MD5) {
      R_AddMD5Surfaces(ent_);
    } else {
      R_AddIQMSurfaces(ent_);
    }
    added_.clear();
    for (int i = before; i < rendererGlobals.refdef.numDrawSurfs; i++)
      if (!rendererGlobals.refdef.drawSurfs[i].companion)
        added_.push_back(&rendererGlobals.refdef.drawSurfs[i]);
    return int(added_.size());
  }
  void Reset() {
    *ent_ = {};
    ent_->e.skeleton.scale = 1;
  }
  const drawSurf_t& Added(std::size_t i) const { return *added_[i]; }

  model_t* md5_ = nullptr;
  model_t* iqm_ = nullptr;
  frameEntity_t* ent_ = nullptr;
  std::vector<const drawSurf_t*> added_;
};

TEST_F(SkeletalEntities, BoundsFollowTheSkeletonTimesItsScale) {
  // Without a skeleton, the model's bounds.
  Reset();
  Add(md5_, 100);
  EXPECT_EQ(ent_->localBounds[1][2], md5_->md5->bounds[1][2]);
  // With one, its bounds times its scale: MD5 takes them alone, IQM grows the model's by them.
  Reset();
  ent_->e.skeleton.type = SK_ABSOLUTE;
  VectorSet(ent_->e.skeleton.bounds[0], -1, -1, -1);
  VectorSet(ent_->e.skeleton.bounds[1], 1, 1, 30);
  ent_->e.skeleton.scale = 2;
  Add(md5_, 100);
  EXPECT_EQ(ent_->localBounds[0][0], -2);
  EXPECT_EQ(ent_->localBounds[1][2], 60);
  Add(iqm_, 100);
  EXPECT_NEAR(ent_->localBounds[0][0], 2 * iqm_->iqm->bounds[0][0], 1e-4f);
  EXPECT_NEAR(ent_->localBounds[1][0], 2 * iqm_->iqm->bounds[1][0], 1e-4f);
  EXPECT_EQ(ent_->localBounds[1][2], 60);
  EXPECT_NEAR(ent_->worldBounds[1][0], 100 + 2 * iqm_->iqm->bounds[1][0], 1e-3f);
}

TEST_F(SkeletalEntities, BoxesAreCulledAndCounted) {
  struct Case {
    float x;
    uint32_t flags;
    int md5Surfaces, iqmSurfaces;
    cullResult_t cull;
  };
  const Case cases[] = {
      {100, 0, 2, 2, CULL_IN},
      {0, 0, 2, 2, CULL_CLIP},
      {-100, 0, 0, 0, CULL_OUT},
      // Out of view, an IQM entity not drawn in other views is still drawn.
      {-100, RF_FIRST_PERSON, 0, 2, CULL_OUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.flags));
    rendererGlobals.pc = {};
    Reset();
    EXPECT_EQ(Add(md5_, c.x, c.flags), c.md5Surfaces);
    EXPECT_EQ(ent_->cull, c.cull);
    Reset();
    EXPECT_EQ(Add(iqm_, c.x, c.flags), c.iqmSurfaces);
    EXPECT_EQ(ent_->cull, c.cull);
    const FrontEndCounters& pc = rendererGlobals.pc;
    EXPECT_EQ(pc.boxCullMd5In, c.cull == CULL_IN);
    EXPECT_EQ(pc.boxCullMd5Clip, c.cull == CULL_CLIP);
    EXPECT_EQ(pc.boxCullMd5Out, c.cull == CULL_OUT);
    EXPECT_EQ(pc.boxCullIn, c.cull == CULL_IN);
    EXPECT_EQ(pc.boxCullClip, c.cull == CULL_CLIP);
    EXPECT_EQ(pc.boxCullOut, c.cull == CULL_OUT);
  }
}

TEST_F(SkeletalEntities, PersonalEntitiesAppearOnlyInPortalViews) {
  for (model_t* model : {md5_, iqm_}) {
    SCOPED_TRACE(model->name);
    Reset();
    EXPECT_EQ(Add(model, 100, RF_THIRD_PERSON), 0);
    EXPECT_EQ(ent_->cull, CULL_IN);
    rendererGlobals.viewParms.recursionDepth = 1;
    EXPECT_EQ(Add(model, 100, RF_THIRD_PERSON), 2);
    rendererGlobals.viewParms.recursionDepth = 0;
  }
}

TEST_F(SkeletalEntities, Md5EntitiesChooseBatchesOrSurfaces) {
  md5Model_t& model = *md5_->md5;
  Reset();
  ASSERT_EQ(Add(md5_, 100), 2);
  EXPECT_EQ(Added(0).surface, &model.vboSurfaces[0].surfaceType);
  EXPECT_EQ(Added(1).surface, &model.vboSurfaces[1].surfaceType);
  // Latched: what a restart with "r_vboModels" 0 would give.
  r_vboModels->integer = 0;
  ASSERT_EQ(Add(md5_, 100), 2);
  EXPECT_EQ(Added(1).surface, &model.surfaces[1].surfaceType);
  r_vboModels->integer = 1;
  // Without GPU skinning the back end skins every skeleton, and unposed models too: only the
  // skinning programs scale the batches' positions back to the model's size.
  const bool skinning = glConfigExt.vboVertexSkinningAvailable;
  glConfigExt.vboVertexSkinningAvailable = false;
  for (refSkeletonType_t type : {SK_ABSOLUTE, SK_RELATIVE, SK_INVALID}) {
    ent_->e.skeleton.type = type;
    Add(md5_, 100);
    EXPECT_EQ(Added(1).surface, &model.surfaces[1].surfaceType) << type;
  }
  glConfigExt.vboVertexSkinningAvailable = skinning;
}

TEST_F(SkeletalEntities, SurfacesTakeTheShaderOfTheEntityItsSkinOrTheirVariant) {
  shader_t* red = ModelShader("models/skel/red");
  shader_t* blue = ModelShader("models/skel/blue");
  ASSERT_FALSE(red->isDefault);
  ASSERT_FALSE(blue->isDefault);
  const int byIndex = RE_RegisterSkin("byindex.skin");
  const int byName = RE_RegisterSkin("byname.skin");
  const int shortSkin = RE_RegisterSkin("short.skin");
  ASSERT_TRUE(byIndex && byName && shortSkin);
  shader_t* body = R_GetShaderByHandle(md5_->md5->surfaces[0].shaderIndex);
  ASSERT_EQ(iqm_->iqm->surfaces[0].shader, body);

  struct Case {
    const char* what;
    int shaderHandle, skinHandle, shaderVariant;
    // Body and hat of the MD5 model, then of the IQM model; null: the default shader.
    const char* shaders[4];
    const char* md5Warning;  // null: none
  };
  const char* const kRed = "models/skel/red";
  const char* const kMissing = "models/skel/missing";
  const Case cases[] = {
      {"custom",
       blue->index,
       byIndex,
       1,
       {"models/skel/blue", "models/skel/blue", "models/skel/blue", "models/skel/blue"},
       nullptr},
      {"own",
       0,
       0,
       0,
       {"models/skel/body", "models/skel/hat", "models/skel/body", "models/skel/hat"},
       nullptr},
      {"variant",
       0,
       0,
       1,
       {"models/skel/blue", "models/skel/hat", "models/skel/blue", "models/skel/hat"},
       nullptr},
      {"no such variant",
       0,
       0,
       2,
       {"models/skel/body", "models/skel/hat", "models/skel/body", "models/skel/hat"},
       nullptr},
      // No names match: IQM surfaces too take the entry of their index.
      {"skin by index",
       0,
       byIndex,
       0,
       {kRed, kMissing, kRed, kMissing},
       "shader models/skel/missing in skin byindex.skin not found"},
      {"skin short of surfaces",
       0,
       shortSkin,
       0,
       {kRed, nullptr, kRed, nullptr},
       "no shader for surface 1 in skin short.skin"},
      // The body's entry is the default shader: IQM then takes the entry of its index.
      {"skin by name",
       0,
       byName,
       0,
       {kRed, nullptr, kRed, kRed},
       "no shader for surface 1 in skin byname.skin"},
  };
  // The body's own shader lists blue as its first alternative.
  body->whenShaders[1].index = blue->index;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    ent_->e.shaderHandle = c.shaderHandle;
    ent_->e.skinHandle = c.skinHandle;
    ent_->e.shaderVariant = c.shaderVariant;
    capture.Clear();
    std::vector<const shader_t*> shaders;
    for (model_t* model : {md5_, iqm_}) {
      ASSERT_EQ(Add(model, 100), 2);
      shaders.push_back(Added(0).shader);
      shaders.push_back(Added(1).shader);
    }
    for (int i = 0; i < 4; i++) {
      SCOPED_TRACE(i);
      const shader_t* shader = shaders[i];
      if (c.shaders[i] == nullptr) {
        EXPECT_EQ(shader, rendererGlobals.defaultShader);
      } else {
        EXPECT_STREQ(shader->name, c.shaders[i]);
      }
    }
    if (c.md5Warning != nullptr) {
      EXPECT_TRUE(Warned(c.md5Warning));
    }
  }
  body->whenShaders[1].index = 0;
}

}  // namespace
