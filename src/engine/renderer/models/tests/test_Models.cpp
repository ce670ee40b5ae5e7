/*
 * Checks the model table through its handles: slot 0 answers for handles outside the table,
 * R_AllocModel hands out the next index, and a full table gives null. The fixture runs R_ModelInit
 * before each test, so a test starts with slot 0 alone.
 */
#include <gtest/gtest.h>

#include "engine/core/tests/CaptureTarget.h"
#include "engine/core/tests/HunkSupport.h"
#include "engine/renderer/models/Models.h"

namespace {

class ModelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestSupport::ClearedHunk();
    R_ModelInit();
  }
  TestSupport::CaptureTarget log;
};

TEST_F(ModelsTest, SlotZeroIsTheBadModelOfEveryInvalidHandle) {
  ASSERT_EQ(R_NumModels(), 1);
  model_t* bad = R_GetModelByHandle(0);
  EXPECT_EQ(bad->type, MODEL_BAD);
  EXPECT_EQ(bad->index, 0);
  EXPECT_STREQ(bad->name, "");
  EXPECT_FALSE(log.Contains("out of range"));

  model_t* brush = R_AllocModel();
  ASSERT_NE(brush, nullptr);
  EXPECT_EQ(brush->index, 1);
  EXPECT_EQ(R_GetModelByHandle(1), brush);

  for (int handle : {-1, 2, 1 << 30}) {
    SCOPED_TRACE(handle);
    // Cleared so that the warning found below belongs to this handle and not to an earlier one.
    log.Clear();
    EXPECT_EQ(R_GetModelByHandle(handle), bad);
    EXPECT_TRUE(
        log.Contains("R_GetModelByHandle: index=" + std::to_string(handle) + " out of range"));
  }
}

TEST_F(ModelsTest, TheTableHoldsAtMost1024ModelsCountingSlotZero) {
  // Counts from 1 because R_ModelInit has already filled slot 0.
  for (int i = 1; i < kMaxModels; ++i) ASSERT_NE(R_AllocModel(), nullptr) << i;
  EXPECT_EQ(R_NumModels(), kMaxModels);
  EXPECT_EQ(R_AllocModel(), nullptr);
  EXPECT_EQ(R_GetModelByHandle(kMaxModels - 1)->index, kMaxModels - 1);
}

TEST_F(ModelsTest, RenderersStartEmptiesTheTable) {
  R_AllocModel();
  R_AllocModel();
  R_ModelInit();
  EXPECT_EQ(R_NumModels(), 1);
  EXPECT_EQ(R_AllocModel()->index, 1);
}

}  // namespace
