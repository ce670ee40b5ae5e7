// A map-writer map with surfaces of every kind of stage, loaded on a renderer started with the
// material system: the first scene gathers its world into materials, pack by pack. Where the GL
// lacks bindless textures (llvmpipe) the classic path runs and nothing is generated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "EveryStageRoom.h"
#include "MapDescription.h"
#include "StoredBuffer.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/backend/tess/StageSetup.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/backend/tess/stagemath/StageColor.h"
#include "engine/renderer/backend/tess/stagemath/TexMatrices.h"
#include "engine/renderer/backend/view/tests/ViewTestSupport.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/gl/MaterialSystemHooks.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/material/MaterialBuffers.h"
#include "engine/renderer/material/MaterialFormation.h"
#include "engine/renderer/material/MaterialFrame.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/material/WorldSurfaceRanges.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/shaders/registry/tests/RegistryTestSupport.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/MaterialCollection.h"
#include "engine/renderer/state/MaterialViews.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

using TestSupport::EveryStageRoom;
using TestSupport::kFaceShaders;
using TestSupport::kShaders;
using TestSupport::RgbImage;

// Each test here starts the renderer on the room from EveryStageRoom, draws it through
// RenderWorld, and then reads the materials, draw surfaces and GL buffers that the first scene
// left in the global materialSystem. Load has to come first, and nothing is gathered until a world
// scene is rendered. The tests look surfaces up by shader name with SurfacesOf, go from a
// surface's stage to its material with MaterialOf, and compare buffer words with those structures
// or with what the classic stage functions compute. The last fixture compares whole pictures
// instead.
class WorldMaterials : public TestSupport::ShaderRegistryTest {
 protected:
  void SetUp() override {
    ShaderRegistryTest::SetUp();
    // This only sets the cvar. The renderer reads it when Load starts it, so a test that wants
    // another setting has to change it before that start.
    Cvar_Set("r_materialSystem", "1");
  }
  void TearDown() override {
    Cvar_Set("r_materialSystem", "0");
    // One test raises the log level to debug. Putting it back here also covers a test that leaves
    // early through a failed assertion or a skip.
    Cvar_Set("logs.level.default", "notice");
    ShaderRegistryTest::TearDown();
  }

  // The assertion at the end returns from Load alone, not from the calling test. That is why the
  // tests wrap the call in ASSERT_NO_FATAL_FAILURE: without it they would go on with a null world.
  void Load(bool mirror = false) {
    StartWith({{"textures/white.png", TestSupport::SolidPng(4, 4, 255)},
               {"scripts/mat.shader", kShaders},
               {"maps/mat.bsp", MapWriter::WriteBsp(EveryStageRoom(mirror))}});
    GetRefAPI()->LoadWorld("maps/mat.bsp");
    ASSERT_NE(rendererGlobals.world, nullptr);
  }

  // One frame with a view of the world from the room's end.
  void RenderWorld() {
    const refexport_t& re = *GetRefAPI();
    re.BeginFrame();
    re.ClearScene();
    refdef_t view{};
    view.width = 64;
    view.height = 48;
    view.fovX = 90;
    // Matches the 64 by 48 view at 90 degrees across: 2 * atan(48 / 64 * tan(45)) = 2 * 36.87 =
    // 73.74 degrees.
    view.fovY = 73.739795f;
    // The identity axes make the view look along +x, from the end at x = -240 down the length of
    // the room.
    for (int i = 0; i < 3; ++i) view.viewAxis[i][i] = 1;
    VectorSet(view.viewOrigin, -240, 0, 64);
    re.RenderScene(&view);
    re.EndFrame(nullptr, nullptr);
    // Waits for the render thread to finish the frame, so that the tests may read the back end's
    // state and the captured log straight after this call.
    R_SyncRenderThread();
  }

  // A stage names its material by two indices, the pack and the place within that pack. Null means
  // that the surface carries no material data or that this stage formed no material. The pointer
  // leads into the pack's own storage, so it is good only while the world's materials stay as
  // generated.
  static const Material* MaterialOf(const drawSurf_t& drawSurf, int stage) {
    const MaterialSurfaceData* data = drawSurf.materialData;
    if (data == nullptr || data->materialIDs[stage] == kNoMaterial) return nullptr;
    return &materialSystem.materialPacks[data->materialPackIDs[stage]]
                .materials[data->materialIDs[stage]];
  }

  // The draw surfaces of that shader the material system keeps, companions left out.
  static std::vector<const drawSurf_t*> SurfacesOf(const char* shader) {
    // The result keeps the order of materialSystem.drawSurfs, and callers count on it: of the two
    // "vertex" quads, index 1 is the fogged one. The pointers lead into that container and are not
    // to be kept across another Load.
    std::vector<const drawSurf_t*> found;
    for (const drawSurf_t& drawSurf : materialSystem.drawSurfs) {
      if (!drawSurf.companion && std::strcmp(drawSurf.shader->name, shader) == 0) {
        found.push_back(&drawSurf);
      }
    }
    return found;
  }

  // Collects the log from the fixture's construction on, so messages from the renderer's start and
  // from generation are both in it.
  TestSupport::CaptureTarget capture;
};

// The materials are read on the main thread, which holds the context only without r_smp.
INSTANTIATE_TEST_SUITE_P(Threads, WorldMaterials, ::testing::Values(false),
                         TestSupport::ThreadName);

// The counterpart of the other tests: it runs just where they skip. The cvar is on here as well,
// so it shows that the setting alone does not bring the material system up, and that a world scene
// still renders without its programs.
TEST_P(WorldMaterials, WithoutBindlessTexturesTheClassicPathRuns) {
  ASSERT_NO_FATAL_FAILURE(Load());
  if (glConfigExt.materialSystemAvailable) GTEST_SKIP() << "this GL runs the material system";
  EXPECT_FALSE(glConfigExt.usingMaterialSystem);
  EXPECT_EQ(gl_genericMaterialShader, nullptr);
  EXPECT_EQ(gl_lightMappingMaterialShader, nullptr);
  RenderWorld();
  EXPECT_FALSE(materialSystem.generatedWorldCommandBuffer);
  EXPECT_FALSE(capture.Contains("Generating world materials"));
}

TEST_P(WorldMaterials, TheFirstSceneGathersTheWorldIntoMaterialsPerPack) {
  // Only this test asks for debug output, since it also looks for the world bounds and the counts
  // that generation logs. The level is set before Load so that it holds for the whole run.
  Cvar_Set("logs.level.default", "debug");
  ASSERT_NO_FATAL_FAILURE(Load());
  if (!glConfigExt.usingMaterialSystem) GTEST_SKIP() << "no material system on this GL";
  // The three-stage shader's ids: its stages and two companions, rounded up to 4.
  EXPECT_GE(R_MaxSurfaceCommands(), 8u);
  RenderWorld();
  const MaterialSystem& system = materialSystem;
  ASSERT_TRUE(system.generatedWorldCommandBuffer);
  ASSERT_FALSE(system.worldFallback);
  EXPECT_TRUE(capture.Contains("Generating world materials"));
  EXPECT_TRUE(capture.Contains("World bounds: min: "));
  // The expected text is built from the counts in the structures, so the log and the gathered data
  // have to agree with each other.
  EXPECT_TRUE(capture.Contains(Str::Format("Generated %u materials from %u surfaces",
                                           system.MaterialCount(), system.totalDrawSurfs)));
  EXPECT_TRUE(capture.Contains(Str::Format("Total batch count: %u", system.totalBatchCount)));
  // The room's walls (merged into one draw) and nine quads; the sky quad is not the material
  // system's.
  EXPECT_EQ(system.totalDrawSurfs, 1u + 9u - 1u);
  // The sky quad is missing from the surface count above, but its shader must still be collected
  // for the sky to be drawn.
  EXPECT_EQ(materialCollection.skyShaders.size(), 1u);
  // No portals, no portal buffer.
  EXPECT_TRUE(system.portalSurfaces.empty());
  EXPECT_EQ(system.portalSurfacesSSBO.name, 0u);

  // Each surface stage lies in the pack of its shader's sort, in a material of its program.
  for (const drawSurf_t& drawSurf : system.drawSurfs) {
    // Surfaces without material data are passed over. Companions are not: they are draw surfaces
    // with shaders of their own, and the same rule about packs holds for them.
    if (drawSurf.materialData == nullptr) continue;
    SCOPED_TRACE(drawSurf.shader->name);
    for (int i = 0; i < drawSurf.shader->StageCount(); ++i) {
      const Material* material = MaterialOf(drawSurf, i);
      ASSERT_NE(material, nullptr) << i;
      // The pack follows from the shader's sort. The material in turn lists its surfaces by their
      // index in system.drawSurfs, which the pointer difference below yields because the loop
      // holds a reference to the element and not a copy.
      EXPECT_EQ(material->sort, R_MaterialPackOfSort(drawSurf.shader->sort));
      EXPECT_NE(
          std::ranges::find(material->drawSurfs, uint32_t(&drawSurf - system.drawSurfs.data())),
          material->drawSurfs.end());
    }
  }
  ASSERT_EQ(SurfacesOf("textures/mat/wall").size(), 1u);
  const Material* wall = MaterialOf(*SurfacesOf("textures/mat/wall")[0], 0);
  EXPECT_EQ(wall->shader, gl_lightMappingMaterialShader);
  EXPECT_EQ(wall->totalDrawSurfCount, 1u);
  EXPECT_TRUE(wall->macros.bspSurface);
  const auto vertex = SurfacesOf("textures/mat/vertex");
  ASSERT_EQ(vertex.size(), 2u);
  EXPECT_TRUE(MaterialOf(*vertex[0], 0)->vertexColour);
  // The fogged and the unfogged quad share one material, because fog is drawn by a separate
  // companion surface and does not split the material of the stage itself.
  EXPECT_EQ(MaterialOf(*vertex[0], 0), MaterialOf(*vertex[1], 0));
  // The alpha test is a uniform: the alpha-tested, scrolling and wave-coloured quads share the
  // first stage's material of the three-stage shader.
  for (const char* shader : kFaceShaders) {
    ASSERT_EQ(SurfacesOf(shader).size(), std::strcmp(shader, "textures/mat/vertex") == 0 ? 2u : 1u)
        << shader;
  }
  const Material* plain = MaterialOf(*SurfacesOf("textures/mat/three")[0], 0);
  for (const char* shader : {"textures/mat/alpha", "textures/mat/scroll", "textures/mat/wave"}) {
    SCOPED_TRACE(shader);
    EXPECT_EQ(MaterialOf(*SurfacesOf(shader)[0], 0), plain);
  }
  EXPECT_EQ(plain->shader, gl_genericMaterialShader);
  // The two are the scrolling and the wave-coloured quad. The alpha-tested quad and the first
  // stage of "three" lie in the same material but do not change with time.
  EXPECT_EQ(plain->totalDynamicDrawSurfCount, 2u);
  const drawSurf_t& three = *SurfacesOf("textures/mat/three")[0];
  // Material ids may stay equal from one stage to the next but must not fall, so that the order of
  // the stages is kept in the order of the pack's materials. The ids can be compared directly
  // since all three stages lie in the same pack.
  EXPECT_LE(three.materialData->materialIDs[0], three.materialData->materialIDs[1]);
  EXPECT_LE(three.materialData->materialIDs[1], three.materialData->materialIDs[2]);
  const Material* blend = MaterialOf(*SurfacesOf("textures/mat/blend")[0], 0);
  EXPECT_EQ(blend->sort, 2u);
  EXPECT_EQ(blend->stateBits & GLS_BLEND_BITS, GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
  EXPECT_EQ(MaterialOf(*SurfacesOf("textures/mat/haze")[0], 0)->shader, gl_heatHazeMaterialShader);

  // Depth companions in pack 0, the fogged quad's fog companion in a fog material of pack 2.
  EXPECT_FALSE(system.materialPacks[0].materials.empty());
  const drawSurf_t& fogged = *vertex[1];
  ASSERT_NE(fogged.fogCompanion, nullptr);
  const Material* fog = MaterialOf(*fogged.fogCompanion, 0);
  ASSERT_NE(fog, nullptr);
  EXPECT_EQ(fog->shader, gl_fogTarsk3MaterialShader);
  // Compared by address: the fog material has to refer to the world's own fog entry, the one that
  // the fogged quad's index names, and not merely to an equal one.
  EXPECT_EQ(fog->fog, &rendererGlobals.world->fogs[fogged.fogIndex]);
  ASSERT_NE(vertex[0]->depthCompanion, nullptr);
  EXPECT_EQ(MaterialOf(*vertex[0]->depthCompanion, 0)->sort, 0u);

  // Scrolling and wave-coloured quads are rewritten every frame.
  for (const char* shader : {"textures/mat/scroll", "textures/mat/wave"}) {
    SCOPED_TRACE(shader);
    const drawSurf_t& drawSurf = *SurfacesOf(shader)[0];
    EXPECT_TRUE(drawSurf.materialData->dynamicStage[0]);
    EXPECT_NE(
        std::ranges::find(system.dynamicDrawSurfs, uint32_t(&drawSurf - system.drawSurfs.data())),
        system.dynamicDrawSurfs.end());
  }
  EXPECT_LE(system.MaterialCount(), kMaxCommandCounters);

  // Once per world: the next scene generates nothing.
  capture.Clear();
  // The log was emptied just before, as the first generation has already left this message in it.
  RenderWorld();
  EXPECT_FALSE(capture.Contains("Generating world materials"));
}

TEST_P(WorldMaterials, TheBuffersHoldTheCommandsDescriptorsAndBatchesOfTheMaterials) {
  ASSERT_NO_FATAL_FAILURE(Load(true));
  if (!glConfigExt.usingMaterialSystem) GTEST_SKIP() << "no material system on this GL";
  // The buffers as generation leaves them, before the frame's culling fills them.
  const auto culling = std::exchange(RB_MaterialCullingHook, nullptr);
  RenderWorld();
  RB_MaterialCullingHook = culling;
  const MaterialSystem& system = materialSystem;
  ASSERT_TRUE(system.generatedWorldCommandBuffer);
  ASSERT_FALSE(system.worldFallback);

  const std::vector<uint32_t> batches = Stored(GL_UNIFORM_BUFFER, system.surfaceBatchesUBO);
  const std::vector<uint32_t> commands =
      Stored(GL_SHADER_STORAGE_BUFFER, system.surfaceCommandsSSBO);
  const std::vector<uint32_t> culled = Stored(GL_SHADER_STORAGE_BUFFER, system.culledCommandsSSBO);
  const std::vector<uint32_t> counters =
      Stored(GL_ATOMIC_COUNTER_BUFFER, system.atomicCommandCountersBuffer);
  const std::vector<uint32_t> descriptors =
      Stored(GL_SHADER_STORAGE_BUFFER, system.surfaceDescriptorsSSBO);
  // Checked before any contents are compared, so that a failed read shows up as a GL error and not
  // as a puzzling mismatch of words.
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(batches.size(), kSurfaceBatchesBytes / 4);
  EXPECT_EQ(counters, std::vector<uint32_t>(64 * 20, 0));
  EXPECT_EQ(culled, std::vector<uint32_t>(culled.size(), 0));

  // Per batch the material's global id and first batch; the rest of the block is zero.
  uint32_t batch = 0;
  // A command is four words, and the buffer holds 20 equal stretches of surfaceCommandsCount
  // commands, one for each pair of view and frame. The loops below look at the first stretch only;
  // the others are compared with it afterwards.
  const std::size_t viewFrameWords = std::size_t(system.surfaceCommandsCount) * 4;
  ASSERT_EQ(commands.size(), viewFrameWords * 20);
  for (const MaterialPack& pack : system.materialPacks) {
    for (const Material& material : pack.materials) {
      SCOPED_TRACE(material.globalID);
      // The batch counter is not reset between materials or packs, so the batches must lie in the
      // block in the order of this walk. After the loops it is the total, from which the unused
      // rest of the block begins.
      for (uint32_t i = 0; i < material.surfaceCommandBatchCount; ++i, ++batch) {
        EXPECT_EQ(batches[2 * batch], material.globalID);
        // Every batch of a material stores the material's first batch, not its own position. With
        // two batches starting at batch 3, both hold 3.
        EXPECT_EQ(batches[2 * batch + 1], material.surfaceCommandBatchOffset);
      }
      ASSERT_EQ(material.drawCommands.size(), material.totalDrawSurfCount);
      // Disabled commands, the material's own first, then zeroed padding to the batch's end.
      const uint32_t first = material.surfaceCommandBatchOffset * 64;
      // Covers whole batches of 64 commands. Take 70 surfaces in two batches from batch 3: first
      // is 3 * 64 = 192, the material's own commands are 192 to 261, and 262 to 319 are padding.
      for (uint32_t c = 0; c < material.surfaceCommandBatchCount * 64; ++c) {
        const uint32_t* command = &commands[std::size_t(first + c) * 4];
        // The first word is the instance count, and zero turns the command off, so nothing is
        // drawn from this buffer as generated.
        EXPECT_EQ(command[0], 0u);
        if (c < material.drawCommands.size()) {
          const IndirectCompactCommand& expected = material.drawCommands[c].cmd;
          EXPECT_EQ(command[1], expected.count);
          EXPECT_EQ(command[2], expected.firstIndex);
          EXPECT_EQ(command[3], expected.baseInstance);
          // A real command must have indices to draw, or it could not be told from the padding,
          // whose count is zero.
          EXPECT_GT(expected.count, 0u);
        } else {
          EXPECT_EQ(command[1], 0u);
        }
      }
    }
  }
  for (uint32_t w = 2 * batch; w < batches.size(); ++w) ASSERT_EQ(batches[w], 0u) << w;
  // Every view and frame starts from the same commands.
  for (int viewFrame = 1; viewFrame < 20; ++viewFrame) {
    // Only the first stretch was checked against the materials, so equality with it carries those
    // checks over to the other 19.
    EXPECT_TRUE(std::equal(commands.begin(), commands.begin() + long(viewFrameWords),
                           commands.begin() + long(viewFrame * viewFrameWords)))
        << viewFrame;
  }

  // The mirror's sphere around its quad, not yet seen, for every view and frame.
  ASSERT_EQ(system.portalSurfaces.size(), 1u);
  const std::vector<uint32_t> portals = Stored(GL_SHADER_STORAGE_BUFFER, system.portalSurfacesSSBO);
  ASSERT_EQ(portals.size(), 20u * 8);
  for (int viewFrame = 0; viewFrame < 20; ++viewFrame) {
    float record[8];
    // Each record is eight words of mixed types: the sphere and the sixth word are read as floats
    // through this copy, the fifth as an integer from the buffer itself. The expected radius is
    // half the diagonal of the 64 by 64 quad, sqrt(32 * 32 + 32 * 32), about 45.25.
    std::memcpy(record, &portals[std::size_t(viewFrame) * 8], sizeof record);
    EXPECT_EQ(std::vector<float>(record, record + 4),
              (std::vector<float>{508, 0, 64, std::sqrt(32.0f * 32 + 32 * 32)}));
    EXPECT_EQ(portals[std::size_t(viewFrame) * 8 + 4], 0u);
    EXPECT_EQ(record[5], -1.0f);
  }

  // A descriptor per counted surface: its sphere, then its depth companion's, its own and its
  // fog companion's command ids (+ 1), each naming that stage's surface command.
  const uint32_t descriptorWords = system.maxSurfaceCommands + 4;
  ASSERT_EQ(descriptors.size(), std::size_t(system.totalDrawSurfs) * descriptorWords);
  std::size_t descriptor = 0;
  for (const drawSurf_t& drawSurf : system.drawSurfs) {
    // Surfaces skipped here have no descriptor, so the position in the buffer moves on only at the
    // end of a full pass and is not the surface's index in drawSurfs.
    if (drawSurf.materialData == nullptr || drawSurf.companion) continue;
    SCOPED_TRACE(drawSurf.shader->name);
    const uint32_t* words = &descriptors[descriptor];
    const WorldSurfaceRange range = R_WorldSurfaceRange(drawSurf.surface);
    float sphere[4];
    std::memcpy(sphere, words, sizeof sphere);
    EXPECT_EQ(sphere[3], range.radius);
    std::vector<uint32_t> expected;
    const drawSurf_t* parts[] = {drawSurf.depthCompanion, &drawSurf, drawSurf.fogCompanion};
    for (const drawSurf_t* part : parts) {
      // An absent companion leaves no gap: the ids that follow move up, so a quad without a depth
      // companion begins with the id of its own first stage.
      if (part == nullptr) continue;
      for (int i = 0; i < part->shader->StageCount(); ++i) {
        const Material* material = MaterialOf(*part, i);
        ASSERT_NE(material, nullptr);
        const uint32_t id = part->materialData->drawCommandIDs[i];
        // The id counts commands from the start of the buffer's stretch. A material starting at
        // batch 2 with draw command 5 gives 2 * 64 + 5 + 1 = 134, which is the command at index
        // 133.
        expected.push_back(material->surfaceCommandBatchOffset * 64 + id + 1);
        const uint32_t* command = &commands[std::size_t(expected.back() - 1) * 4];
        const WorldSurfaceRange partRange = R_WorldSurfaceRange(part->surface);
        EXPECT_EQ(command[1], partRange.count);
        EXPECT_EQ(command[2], partRange.firstIndex);
      }
    }
    // Places left over hold zero. This is why the ids are one higher than the command's index:
    // command 0 could not otherwise be told from an empty place.
    expected.resize(system.maxSurfaceCommands, 0);
    EXPECT_EQ(std::vector<uint32_t>(words + 4, words + descriptorWords), expected);
    descriptor += descriptorWords;
  }
}

// The byte offset the material program's block gives a member of its records.
GLint MemberOffset(GLuint program, const char* member) {
  // The offset is asked for on element 0 of the array, so it can be added to the start of any
  // record. It is in bytes, while the callers index 32-bit words and therefore divide by 4.
  const std::string variable = std::string("materials[0].") + member;
  const GLuint index = glGetProgramResourceIndex(program, GL_BUFFER_VARIABLE, variable.c_str());
  // A member that the linked program does not have, or that the linker dropped as unused, has no
  // index. The callers test for the -1 before they trust what they read.
  if (index == GL_INVALID_INDEX) return -1;
  const GLenum property = GL_OFFSET;
  GLint offset = -1;
  glGetProgramResourceiv(program, GL_BUFFER_VARIABLE, index, 1, &property, 1, nullptr, &offset);
  return offset;
}

TEST_P(WorldMaterials, EverySlotHoldsTheValuesTheClassicRendererSetsForItsStage) {
  ASSERT_NO_FATAL_FAILURE(Load());
  if (!glConfigExt.usingMaterialSystem) GTEST_SKIP() << "no material system on this GL";
  RenderWorld();
  const MaterialSystem& system = materialSystem;
  ASSERT_FALSE(system.worldFallback);
  const std::vector<uint32_t> words = Stored(GL_SHADER_STORAGE_BUFFER, system.materialsSSBO);
  // The buffer has to be exactly as long as the system believes, since the slots below are found
  // by arithmetic on its words.
  ASSERT_EQ(words.size(), system.materialsWords);

  for (const char* name : {"textures/mat/vertex", "textures/mat/alpha", "textures/mat/scroll",
                           "textures/mat/wave", "textures/mat/three"}) {
    SCOPED_TRACE(name);
    const drawSurf_t& drawSurf = *SurfacesOf(name)[0];
    const Material& material = *MaterialOf(drawSurf, 0);
    // All five shaders must use the generic program, because the members looked up below are asked
    // for by the names in that program's block.
    ASSERT_EQ(material.shader, gl_genericMaterialShader);
    // The draw command's baseInstance names the slot, whole strides from the buffer's start.
    const uint32_t baseInstance =
        material.drawCommands[drawSurf.materialData->drawCommandIDs[0]].cmd.baseInstance;
    // Strides are counted in words. With a stride of 48, a baseInstance of 3 names the slot that
    // starts at word 144.
    const std::size_t slot = std::size_t(baseInstance) * material.stride;
    ASSERT_LE(slot + material.stride, words.size());
    auto member = [&](const char* uniform, int count) {
      const GLint offset = MemberOffset(material.program, uniform);
      EXPECT_GE(offset, 0) << uniform;
      std::vector<float> values(static_cast<std::size_t>(count));
      // A missing member has already failed the expectation above. Clamping its offset to 0 only
      // keeps the copy inside the slot, so the test can go on and report the remaining members.
      std::memcpy(values.data(), &words[slot + std::size_t(std::max(offset, 0)) / 4],
                  values.size() * 4);
      return values;
    };

    // What the classic path computes for the stage of this world surface.
    const shaderStage_t& stage = drawSurf.shader->stages[0];
    // The stage inputs are taken from the global tess and backEnd state, so the shader and the
    // entity have to be set before they are gathered. The time is still that of the frame just
    // rendered, which is what lets the scrolling and wave stages agree.
    tess.surfaceShader = drawSurf.shader;
    backEnd.currentEntity = &rendererGlobals.worldEntity;
    const StageInputs inputs = Tess_StageInputs();
    float color[4];
    R_ComputeStageColor(stage, inputs, color);
    matrix_t texMatrix;
    R_ComputeBundleTexMatrix(stage.bundles[0], inputs, texMatrix);

    // Compared without a tolerance: the slot must hold the very floats that the classic functions
    // give.
    EXPECT_EQ(member("u_Color", 4), std::vector<float>(color, color + 4));
    EXPECT_EQ(member("u_TextureMatrix", 16), std::vector<float>(texMatrix, texMatrix + 16));
    const float threshold = member("u_AlphaThreshold", 1)[0];
    if (std::strcmp(name, "textures/mat/alpha") == 0) {
      EXPECT_EQ(threshold, 0.5f);
    } else {
      // The other shaders have no such alpha test. Without this check a threshold written to every
      // slot alike would pass.
      EXPECT_NE(threshold, 0.5f);
    }
    const std::vector<float> modulate = member("u_ColorModulate", 4);
    const bool vertexColour = std::strcmp(name, "textures/mat/vertex") == 0;
    EXPECT_EQ(modulate[0] != 0, vertexColour) << modulate[0];
    const GLint colorMap = MemberOffset(material.program, "u_ColorMap");
    ASSERT_GE(colorMap, 0);
    uint64_t handle = 0;
    // A bindless handle is 64 bits wide and takes two words of the slot. Copying the bytes avoids
    // reading it through a pointer that may not be aligned for it.
    std::memcpy(&handle, &words[slot + std::size_t(colorMap) / 4], sizeof handle);
    EXPECT_EQ(handle, stage.bundles[0].images[0]->texture->bindlessHandle);
    // Two zero handles would be equal too, so the texture must really have been given one.
    EXPECT_NE(handle, 0u);
  }

  // The lightmapped walls: their diffuse map and lightmap, the map's light factor; the fogged
  // quad's fog companion: the fog's colour.
  const auto slotOf = [&](const drawSurf_t& drawSurf) {
    // Gives the start of the slot in words, as in the loop above, but for stage 0 of a surface
    // with any program, companions included.
    const Material& material = *MaterialOf(drawSurf, 0);
    const uint32_t id = drawSurf.materialData->drawCommandIDs[0];
    return std::size_t(material.drawCommands[id].cmd.baseInstance) * material.stride;
  };
  const auto handleAt = [&](std::size_t slot, GLuint program, const char* uniform) {
    uint64_t handle = 0;
    const GLint offset = MemberOffset(program, uniform);
    EXPECT_GE(offset, 0) << uniform;
    std::memcpy(&handle, &words[slot + std::size_t(std::max(offset, 0)) / 4], sizeof handle);
    return handle;
  };
  const drawSurf_t& wall = *SurfacesOf("textures/mat/wall")[0];
  const GLuint lit = MaterialOf(wall, 0)->program;
  const std::size_t wallSlot = slotOf(wall);
  // A surface without a lightmap would have a negative number, which becomes a huge index here;
  // at() then throws where plain indexing would read outside the list.
  const image_t* lightmap = rendererGlobals.lightmaps.at(std::size_t(R_MaterialLightmapNum(wall)));
  EXPECT_EQ(handleAt(wallSlot, lit, "u_LightMap"), lightmap->texture->bindlessHandle);
  EXPECT_EQ(handleAt(wallSlot, lit, "u_DiffuseMap"),
            wall.shader->stages[0].bundles[0].images[0]->texture->bindlessHandle);
  float lightFactor = 0;
  std::memcpy(&lightFactor, &words[wallSlot + std::size_t(MemberOffset(lit, "u_LightFactor")) / 4],
              4);
  EXPECT_EQ(lightFactor, rendererGlobals.mapLightFactor);

  const drawSurf_t& fogCompanion = *SurfacesOf("textures/mat/vertex")[1]->fogCompanion;
  const Material& fog = *MaterialOf(fogCompanion, 0);
  float fogColor[4];
  std::memcpy(fogColor,
              &words[slotOf(fogCompanion) + std::size_t(MemberOffset(fog.program, "u_Color")) / 4],
              sizeof fogColor);
  EXPECT_EQ(std::vector<float>(fogColor, fogColor + 4),
            std::vector<float>(fog.fog->color, fog.fog->color + 4));

  // The heat haze: its normal map (the stage's image moved to bundle 1) and a magnitude of 1.
  const drawSurf_t& haze = *SurfacesOf("textures/mat/haze")[0];
  const Material& hazeMaterial = *MaterialOf(haze, 0);
  const std::size_t hazeSlot = slotOf(haze);
  EXPECT_EQ(handleAt(hazeSlot, hazeMaterial.program, "u_NormalMap"),
            haze.shader->stages[0].bundles[TB_NORMALMAP].images[0]->texture->bindlessHandle);
  float magnitude = 0;
  std::memcpy(
      &magnitude,
      &words[hazeSlot + std::size_t(MemberOffset(hazeMaterial.program, "u_DeformMagnitude")) / 4],
      4);
  EXPECT_EQ(magnitude, 1.0f);
}

TEST_P(WorldMaterials, EachFrameRewritesTheDynamicRegionAndZeroesTheNextFramesCounters) {
  ASSERT_NO_FATAL_FAILURE(Load());
  if (!glConfigExt.usingMaterialSystem) GTEST_SKIP() << "no material system on this GL";
  RenderWorld();
  MaterialSystem& system = materialSystem;
  ASSERT_FALSE(system.worldFallback);
  const drawSurf_t& scroll = *SurfacesOf("textures/mat/scroll")[0];
  const drawSurf_t& still = *SurfacesOf("textures/mat/alpha")[0];
  // The scrolling and the still quad share this material, so its stride, its commands and the
  // matrix offset of its program serve for both in matrixAt. If they were ever split, the still
  // quad's slot would be computed from the wrong material.
  const Material& material = *MaterialOf(scroll, 0);
  const GLint matrixOffset = MemberOffset(material.program, "u_TextureMatrix");
  ASSERT_GE(matrixOffset, 0);
  const auto matrixAt = [&](const drawSurf_t& drawSurf) {
    // The buffer is read back on each call, so the result shows what it holds at that moment and
    // not what an earlier call saw.
    const std::vector<uint32_t> words = Stored(GL_SHADER_STORAGE_BUFFER, system.materialsSSBO);
    const uint32_t id = drawSurf.materialData->drawCommandIDs[0];
    const std::size_t slot =
        std::size_t(material.drawCommands[id].cmd.baseInstance) * material.stride +
        std::size_t(matrixOffset) / 4;
    return std::vector<float>(reinterpret_cast<const float*>(&words[slot]),
                              reinterpret_cast<const float*>(&words[slot]) + 16);
  };
  const auto classicAt = [&](float time) {
    // Besides computing the expected matrix, this leaves the time in backEnd.refdef, where the
    // next R_BeginMaterialFrame finds it. The calls below depend on that order.
    backEnd.refdef.timeSeconds = time;
    tess.surfaceShader = scroll.shader;
    backEnd.currentEntity = &rendererGlobals.worldEntity;
    matrix_t matrix;
    R_ComputeBundleTexMatrix(scroll.shader->stages[0].bundles[0], Tess_StageInputs(), matrix);
    return std::vector<float>(matrix, matrix + 16);
  };
  // Every counter of both frames holds something the clear must take away or leave.
  const MaterialBuffer& counters = system.atomicCommandCountersBuffer;
  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, counters.name);
  void* mapped = glMapBufferRange(GL_ATOMIC_COUNTER_BUFFER, 0, GLsizeiptr(counters.bytes),
                                  GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT);
  ASSERT_NE(mapped, nullptr);
  std::vector<uint32_t> sevens(std::size_t(counters.bytes / 4), 7);
  std::memcpy(mapped, sevens.data(), sevens.size() * 4);
  // With explicit flushing, unmapping alone does not pass the written range on to the GL, so
  // without this call the sevens might never arrive.
  glFlushMappedBufferRange(GL_ATOMIC_COUNTER_BUFFER, 0, GLsizeiptr(counters.bytes));
  glUnmapBuffer(GL_ATOMIC_COUNTER_BUFFER);
  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, 0);

  const std::vector<float> stillBefore = matrixAt(still);
  for (float time : {0.25f, 0.5f}) {
    SCOPED_TRACE(time);
    const std::vector<float> expected = classicAt(time);
    // R_BeginMaterialFrame does its work only when this flag is up, and takes it down again.
    // Raising it by hand stands for the start of a new frame.
    materialSystemHooks.frameStart = true;
    R_BeginMaterialFrame(system);
    EXPECT_FALSE(materialSystemHooks.frameStart);
    EXPECT_EQ(matrixAt(scroll), expected);
    // The still quad's slot lies in the same buffer, so an update that wrote too far would show up
    // here.
    EXPECT_EQ(matrixAt(still), stillBefore);
  }
  // Not again in the same frame.
  const std::vector<float> drawn = matrixAt(scroll);
  // Moves the time on without raising the flag. The second call must then leave the matrix for 0.5
  // in place.
  classicAt(0.75f);
  R_BeginMaterialFrame(system);
  EXPECT_EQ(matrixAt(scroll), drawn);
  // Shows that the time 0.75 would have given another matrix; otherwise an unchanged slot would
  // prove nothing.
  EXPECT_NE(classicAt(0.75f), drawn);

  const std::vector<uint32_t> cleared = Stored(GL_ATOMIC_COUNTER_BUFFER, counters);
  const auto frame = [&](uint32_t f) {
    return std::vector<uint32_t>(cleared.begin() + f * 640, cleared.begin() + (f + 1) * 640);
  };
  // The 1280 counters are two halves of 640, one for each frame. Only the half of nextFrame is
  // cleared; the other may still be in use, so its sevens have to survive both calls.
  EXPECT_EQ(frame(1 - system.nextFrame), std::vector<uint32_t>(640, 7));
  EXPECT_EQ(frame(system.nextFrame), std::vector<uint32_t>(640, 0));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// With r_smp the main thread takes the context back from the render thread to generate.
class WorldMaterialsOnRenderThread : public WorldMaterials {};
// The tests written for WorldMaterials are not run again for this derived fixture. Only those
// named for it are, so the ones that read GL buffers on the main thread never run with r_smp.
INSTANTIATE_TEST_SUITE_P(Threads, WorldMaterialsOnRenderThread, ::testing::Values(true),
                         TestSupport::ThreadName);

TEST_P(WorldMaterialsOnRenderThread, AreGeneratedBetweenFramesOfTheRenderThread) {
  ASSERT_NO_FATAL_FAILURE(Load());
  if (!glConfigExt.usingMaterialSystem) GTEST_SKIP() << "no material system on this GL";
  // The second frame follows a generation already done while the render thread runs, and the count
  // below must still be one.
  for (int frame = 0; frame < 2; ++frame) RenderWorld();
  EXPECT_TRUE(materialSystem.generatedWorldCommandBuffer);
  EXPECT_FALSE(materialSystem.worldFallback);
  EXPECT_NE(materialSystem.materialsSSBO.name, 0u);
  EXPECT_EQ(capture.CountContaining("Generating world materials"), 1);
  EXPECT_FALSE(capture.Contains("OpenGL error"));
}

TEST_P(WorldMaterials, EachKindOfStageChoosesItsMaterialProgram) {
  ASSERT_NO_FATAL_FAILURE(Load());
  if (!glConfigExt.usingMaterialSystem) GTEST_SKIP() << "no material system on this GL";
  struct Row {
    const char* shader;
    GLShader* program;  // null: the stage forms no material
    bool vertexColour;  // a surface without a lightmap is lit by its vertex colours
    bool environment;
    bool bspSurface;
    bool deforms;
  };
  const Row rows[] = {
      {"textures/mat/scroll", gl_genericMaterialShader, false, false, false, false},
      {"textures/mat/vertex", gl_genericMaterialShader, true, false, false, false},
      {"textures/mat/env", gl_genericMaterialShader, false, true, false, false},
      {"textures/mat/deform", gl_genericMaterialShader, false, false, false, true},
      {"textures/mat/diffuse", gl_lightMappingMaterialShader, true, false, true, false},
      {"textures/mat/haze", gl_heatHazeMaterialShader, false, false, false, false},
      {"textures/mat/portalStage", nullptr, false, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shader);
    shader_t* shader = R_FindShader(row.shader, shaderKind_t::SHADER_3D_STATIC, 0);
    // A name that is not found yields the default shader, which would make the checks below say
    // nothing about the stage that was meant.
    ASSERT_FALSE(shader->isDefault);
    ASSERT_GE(shader->StageCount(), 1);
    shaderStage_t& stage = shader->stages[0];
    // Built by hand with no surface geometry behind it: the selector has to decide from the stage,
    // the shader, the entity and the world flag alone.
    drawSurf_t drawSurf{};
    drawSurf.entity = &rendererGlobals.worldEntity;
    drawSurf.shader = shader;
    drawSurf.worldSurface = true;
    Material material;
    // A stage with no selector leaves the material as constructed, and that must already mean "no
    // program": the shader null and the program 0.
    if (stage.materialSelector != nullptr) stage.materialSelector(material, &stage, &drawSurf);
    EXPECT_EQ(material.shader, row.program);
    EXPECT_EQ(material.program != 0, row.program != nullptr);
    if (row.program == nullptr) continue;
    EXPECT_EQ(material.vertexColour, row.vertexColour);
    EXPECT_EQ(material.macros.tcGenEnvironment, row.environment);
    EXPECT_EQ(material.macros.bspSurface, row.bspSurface);
    EXPECT_EQ(material.deformIndex != 0, row.deforms);
    // The stride includes the padding between records. A stride of the bare struct size would let
    // slots drift from where the program's array looks for them.
    EXPECT_EQ(material.stride, uint32_t(row.program->GetMaterialStructSize() +
                                        row.program->GetMaterialStructPadding()));
  }
  // A fog stage takes the fog of its surface.
  RenderWorld();
  ASSERT_EQ(SurfacesOf("textures/mat/vertex").size(), 2u);
  const drawSurf_t& fogged = *SurfacesOf("textures/mat/vertex")[1];
  ASSERT_NE(fogged.fogCompanion, nullptr);
  shaderStage_t& fogStage = fogged.fogCompanion->shader->stages[0];
  Material fog;
  fogStage.materialSelector(fog, &fogStage, const_cast<drawSurf_t*>(fogged.fogCompanion));
  EXPECT_EQ(fog.shader, gl_fogTarsk3MaterialShader);
  EXPECT_EQ(fog.fog, &rendererGlobals.world->fogs[fogged.fogIndex]);
}

// Bindless textures change the programs' texts (the light tiles are read as an image with them):
// the world and a tiled light look the same drawn by the material programs or by the classic
// programs with bindless textures as without either. The second frame is read, the first after
// generation being the one that draws nothing through materials.
class BindlessWorldPictures : public WorldMaterials {
 protected:
  void TearDown() override {
    Cvar_Set("r_preferBindlessTextures", "0");
    WorldMaterials::TearDown();
  }

  // The renderer started anew with the setting on, the room drawn from its end twice.
  RgbImage DrawnWith(const char* setting) {
    // The base fixture starts one renderer at a time. The old one is shut down before the hunk is
    // cleared, because its data may still lie there until then; on the first call there is nothing
    // to stop.
    if (started_) {
      GetRefAPI()->Shutdown(true);
      started_ = false;
      Hunk_Clear();
    }
    // Both settings are turned off first, which also undoes the "1" from SetUp. At most one is
    // then on, and nothing is left over from the previous call.
    Cvar_Set("r_materialSystem", "0");
    Cvar_Set("r_preferBindlessTextures", "0");
    if (setting != nullptr) Cvar_Set(setting, "1");
    Load();
    const refexport_t& re = *GetRefAPI();
    const vec3_t origin = {-240, 0, 64};
    RgbImage image;
    for (int frame = 0; frame < 2; ++frame) {
      re.BeginFrame();
      re.ClearScene();
      // A red light before the quads, read from the light tiles.
      const vec3_t light = {-160, 0, 64};
      re.AddLightToScene(light, 200, 1, 1, 0, 0, 0, 0);
      refdef_t view = TestSupport::WorldViewFrom(origin);
      re.RenderScene(&view);
      // The drawing must be finished before the window is read, and the reading must come before
      // EndFrame, since the back buffer's contents are undefined after a swap.
      R_SyncRenderThread();
      image = TestSupport::ReadWindow(TestSupport::kWidth, TestSupport::kHeight);
      // The count means something only when the tiles were built in this frame; otherwise it is
      // reported as 0, so a stale number cannot pass the test.
      tiledLights = backEnd.lightTilesBuilt ? backEnd.tiledLightCount : 0;
      re.EndFrame(nullptr, nullptr);
    }
    R_SyncRenderThread();
    return image;
  }

  int tiledLights = 0;  // of the last frame drawn
};

INSTANTIATE_TEST_SUITE_P(Threads, BindlessWorldPictures, ::testing::Values(false),
                         TestSupport::ThreadName);

TEST_P(BindlessWorldPictures, MatchTheClassicPicture) {
  const RgbImage classic = DrawnWith(nullptr);
  ASSERT_FALSE(glConfigExt.usingBindlessTextures);
  std::set<uint32_t> shades;
  // Pixels are three bytes each and are packed into one number to be counted: (255, 0, 128)
  // becomes 0xFF0080.
  for (std::size_t i = 0; i + 2 < classic.pixels.size(); i += 3) {
    const uint8_t* p = &classic.pixels[i];
    shades.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
  }
  // The lit walls and the quads, not one colour.
  EXPECT_GT(shades.size(), 8u);
  // The light must have gone through the tiles, or the comparison would not touch the code that
  // reads them differently with bindless textures.
  EXPECT_EQ(tiledLights, 1);
  for (const char* setting : {"r_materialSystem", "r_preferBindlessTextures"}) {
    SCOPED_TRACE(setting);
    const RgbImage drawn = DrawnWith(setting);
    // This is known only once the renderer has been started with the setting, so the skip stands
    // inside the loop, after the first such picture.
    if (!glConfigExt.usingBindlessTextures) GTEST_SKIP() << "no bindless textures on this GL";
    // Asking for bindless textures alone must not switch the material system on, so the two passes
    // really test two different paths.
    EXPECT_EQ(glConfigExt.usingMaterialSystem, std::strcmp(setting, "r_materialSystem") == 0);
    EXPECT_EQ(tiledLights, 1);
    EXPECT_TRUE(TestSupport::ImagesMatch(drawn, classic, {3, 0.005}, testing::TempDir(),
                                         std::string("bindless_world_") + setting));
    EXPECT_FALSE(capture.Contains("OpenGL error"));
  }
}

}  // namespace
