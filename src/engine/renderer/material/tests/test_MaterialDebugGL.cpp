// r_materialDebug: the "debug" buffer made zeroed with the world's buffers, bound by the cull pass,
// and filled by the main view's culling with a record per surface command that agrees with what
// the pass enabled; without it no buffer and no binding.
#include <cstring>

#include "engine/renderer/material/MaterialBuffers.h"
#include "engine/renderer/material/tests/MaterialCullingFixture.h"

namespace {

using namespace CullingTest;

// A "debug" record as the cull program writes it.
struct CullingRecord {
  float viewSphere[4];
  float pyramidBox[4];
  float depths[4];  // level, the sphere's depth, the largest depth read
  int32_t texels[4];
  uint32_t flags[4];  // flags, frame, descriptor
};
static_assert(sizeof(CullingRecord) == kCullingRecordBytes);

std::vector<CullingRecord> StoredRecords() {
  const std::vector<uint32_t> words = Stored(GL_SHADER_STORAGE_BUFFER, materialSystem.debugSSBO);
  std::vector<CullingRecord> records(words.size() * 4 / sizeof(CullingRecord));
  std::memcpy(records.data(), words.data(), records.size() * sizeof(CullingRecord));
  return records;
}

bool Has(const CullingRecord& record, CullingRecordFlag flag) {
  return (record.flags[0] & flag) != 0;
}

class MaterialDebug : public MaterialCulling {};

INSTANTIATE_TEST_SUITE_P(Threads, MaterialDebug, ::testing::Values(false), TestSupport::ThreadName);

TEST_P(MaterialDebug, OnlyWithItTheCullPassBindsTheBufferAndFillsIt) {
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    Cvar_Set("r_materialDebug", debug ? "1" : "0");
    if (!Load("maps/closed.bsp")) GTEST_SKIP() << "no material system on this GL";
    const MaterialSystem& system = materialSystem;
    Cvar_Set("r_gpuOcclusionCulling", "1");
    RenderFrames(1);
    ASSERT_TRUE(system.generatedWorldCommandBuffer);
    // Set after the start, it waits for the next: the programs and buffers keep their setting.
    Cvar_Set("r_materialDebug", debug ? "0" : "1");
    EXPECT_EQ(system.debugSSBO.name != 0, debug);
    EXPECT_EQ(system.debugSSBO.bytes,
              debug ? uint64_t(system.surfaceCommandsCount) * kCullingRecordBytes : 0);
    const MaterialViewTable views = RecordedViews();
    {
      PassCalls calls;
      Cull(views);
      EXPECT_EQ(calls.storageBindings.contains(10), debug);
    }
    if (!debug) continue;
    RenderFrames(2);

    const std::vector<CullingRecord> records = StoredRecords();
    const std::vector<uint32_t> commands =
        Stored(GL_SHADER_STORAGE_BUFFER, system.surfaceCommandsSSBO);
    const uint32_t offset =
        R_SurfaceCommandsOffset(system.surfaceCommandsCount, 0, system.currentFrame);
    for (uint32_t c = 0; c < system.surfaceCommandsCount; ++c) {
      SCOPED_TRACE(c);
      const uint32_t* command = &commands[std::size_t(offset + c) * 4];
      const CullingRecord& record = records[c];
      // A material's last batch is padded with empty commands no surface names.
      if (command[1] == 0) {
        EXPECT_EQ(record.flags[0], 0u);
        continue;
      }
      ASSERT_TRUE(Has(record, kCullingRecordWritten));
      EXPECT_EQ(Has(record, kCullingRecordEnabled), command[0] != 0);
      EXPECT_EQ(record.flags[1], system.currentFrame);
      EXPECT_LT(record.flags[2], system.totalDrawSurfs);
      EXPECT_FALSE(Has(record, kCullingRecordFrustumCulled) &&
                   Has(record, kCullingRecordPyramidRead));
      if (Has(record, kCullingRecordPyramidRead)) {
        EXPECT_EQ(Has(record, kCullingRecordOcclusionCulled), record.depths[1] > record.depths[2]);
        const int level = int(record.depths[0]);
        EXPECT_GE(level, 0);
        EXPECT_LT(level, rendererGlobals.depthImageLevels);
        const int width = std::max(rendererGlobals.depthImage->uploadedWidth >> level, 1);
        const int height = std::max(rendererGlobals.depthImage->uploadedHeight >> level, 1);
        for (int k : {0, 2}) {
          EXPECT_LT(record.texels[k], width);
          EXPECT_LT(record.texels[k + 1], height);
        }
        EXPECT_LE(record.pyramidBox[0], record.pyramidBox[2]);
        EXPECT_LE(record.pyramidBox[1], record.pyramidBox[3]);
      } else {
        EXPECT_FALSE(Has(record, kCullingRecordOcclusionCulled));
      }
    }

    // The quads seen from the camera along +x, radius 16 sqrt(2) each but the big one.
    const struct {
      QuadIndex quad;
      bool frustumCulled, pyramidRead, occlusionCulled;
    } cases[] = {
        {kFront, false, true, false},
        {kBehind, false, true, true},
        {kBig, false, false, false},  // reaches in front of the near plane
        {kBack, true, false, false},
    };
    for (const auto& expected : cases) {
      SCOPED_TRACE(kQuads[expected.quad].shader);
      const CullingRecord& record = records[CommandOf(expected.quad)];
      EXPECT_EQ(Has(record, kCullingRecordEnabled), Enabled(expected.quad));
      EXPECT_EQ(Has(record, kCullingRecordFrustumCulled), expected.frustumCulled);
      EXPECT_EQ(Has(record, kCullingRecordPyramidRead), expected.pyramidRead);
      EXPECT_EQ(Has(record, kCullingRecordOcclusionCulled), expected.occlusionCulled);
      // The view looks down -z, with x to the right and y up.
      EXPECT_NEAR(record.viewSphere[0], 0, 0.01);
      EXPECT_NEAR(record.viewSphere[1], 0, 0.01);
      EXPECT_NEAR(record.viewSphere[2], kCamera[0] - kQuads[expected.quad].x, 0.01);
      if (expected.quad != kBig) {
        EXPECT_NEAR(record.viewSphere[3], 16 * std::sqrt(2.0f), 0.01);
      }
    }
  }
}

}  // namespace
