/*
 * Tests the two-ended hunk allocator and the zone allocator through their public calls and the
 * counters in Hunk_State. The hunk is one block of memory that is used from both ends: permanent
 * blocks go on one end, temporary blocks on the other, and the ends can swap roles. The suite
 * initialises the hunk once and clears it before each hunk test, so expected byte counts start
 * from zero. Messages are read back through a CaptureTarget.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "engine/core/Command.h"
#include "engine/core/Hunk.h"
#include "engine/core/System.h"
#include "engine/core/Zone.h"
#include "engine/core/tests/CaptureTarget.h"

namespace {

// Suppression is off during these tests so that a repeated message still reaches the capture
// target, and it is switched on again afterwards because the setting is global.
class HunkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Hunk_Init(); }
  void SetUp() override {
    Hunk_Clear();
    Log::Suppression().enabled = false;
  }
  void TearDown() override { Log::Suppression().enabled = true; }
};

// Adds both ends, because the end that takes permanent blocks can change between two allocations.
int PermanentInUse() {
  HunkState state = Hunk_State();
  return state.low.permanent + state.high.permanent;
}

// Bytes of temporary blocks outstanding on the end that takes them.
int TempInUse() {
  // An end's temp counter includes its permanent bytes, so those are subtracted. With 128
  // permanent and 1136 temp, 1008 bytes are outstanding.
  HunkState state = Hunk_State();
  const HunkUsage& temp = state.permanentOnLow ? state.high : state.low;
  return temp.temp - temp.permanent;
}

TEST_F(HunkTest, DefaultSizeAndRounding) {
  EXPECT_EQ(Hunk_State().total, 512 * 1048576);
  void* a = Hunk_Alloc(1);
  EXPECT_EQ(PermanentInUse(), 32);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 64, 0u);
  Hunk_Alloc(33);
  // Permanent sizes round up to multiples of 32: 1 becomes 32 and 33 becomes 64, 96 in total.
  EXPECT_EQ(PermanentInUse(), 96);

  void* t = Hunk_AllocateTempMemory(1);
  // A temporary block costs 8 bytes on top of its size, rounded up to a multiple of 4: 1 + 8 = 9
  // becomes 12.
  EXPECT_EQ(TempInUse(), 12);
  Hunk_FreeTempMemory(t);
  EXPECT_EQ(TempInUse(), 0);
}

TEST_F(HunkTest, PermanentBlocksAlternateEndsWhileNoTempUseIsSeen) {
  // The permanent end's high-water mark falls behind its permanent use after the first block, so
  // the next block comes from the other end.
  char* a = static_cast<char*>(Hunk_Alloc(32));
  char* b = static_cast<char*>(Hunk_Alloc(32));
  HunkState state = Hunk_State();
  EXPECT_EQ(state.low.permanent, 32);
  EXPECT_EQ(state.high.permanent, 32);
  // The first block starts at the bottom of the hunk and the second fills its last 32 bytes.
  EXPECT_EQ(b - a, state.total - 32);
}

TEST_F(HunkTest, PermanentBlocksAreZeroed) {
  unsigned char* block = static_cast<unsigned char*>(Hunk_Alloc(64));
  // Dirties the memory first, so that zeros after the clear can't be left over from a fresh hunk.
  std::memset(block, 0xAB, 64);
  Hunk_Clear();
  block = static_cast<unsigned char*>(Hunk_Alloc(64));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], 0);
}

TEST_F(HunkTest, TemporaryBlocksFreeInStackOrder) {
  TestSupport::CaptureTarget capture;
  void* first = Hunk_AllocateTempMemory(100);
  void* second = Hunk_AllocateTempMemory(100);
  Hunk_FreeTempMemory(second);
  Hunk_FreeTempMemory(first);
  EXPECT_EQ(TempInUse(), 0);
  EXPECT_TRUE(capture.Lines().empty());

  first = Hunk_AllocateTempMemory(100);
  second = Hunk_AllocateTempMemory(100);
  Hunk_FreeTempMemory(first);
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"Hunk_FreeTempMemory: not the final block"});
  // Freeing out of order gives no space back: both blocks of 100 + 8 bytes still count, 216 in
  // all.
  EXPECT_EQ(TempInUse(), 216);
  Hunk_FreeTempMemory(second);
  // The last block's 108 bytes return, but those of the block freed too early stay in use.
  EXPECT_EQ(TempInUse(), 108);
}

TEST_F(HunkTest, EndsSwapWhenTheTempEndGrewLarger) {
  void* t = Hunk_AllocateTempMemory(1000);
  Hunk_FreeTempMemory(t);
  EXPECT_TRUE(Hunk_State().permanentOnLow);
  // The freed temporary block left a high-water mark of 1008 bytes on the high end against no
  // permanent use there, so the roles swap before this block is placed.
  Hunk_Alloc(32);
  HunkState state = Hunk_State();
  EXPECT_FALSE(state.permanentOnLow);
  EXPECT_EQ(state.high.permanent, 32);
  EXPECT_EQ(state.low.permanent, 0);
}

TEST_F(HunkTest, FullHunkDropsAndHugeRequestsDoNotOverflow) {
  std::this_thread::sleep_for(std::chrono::milliseconds(110));
  EXPECT_THROW(Hunk_Alloc(Hunk_State().total + 1), Sys::DropErr);
  std::this_thread::sleep_for(std::chrono::milliseconds(110));
  // Rounding this up to a multiple of 32 would pass the largest int, so a wrapped size must not
  // slip through the check for free space.
  EXPECT_THROW(Hunk_Alloc(0x7FFFFFF0), Sys::DropErr);
  std::this_thread::sleep_for(std::chrono::milliseconds(110));
  EXPECT_THROW(Hunk_AllocateTempMemory(0x7FFFFFFE), Sys::DropErr);
  std::this_thread::sleep_for(std::chrono::milliseconds(110));
  EXPECT_THROW(Hunk_Alloc(-5), Sys::DropErr);
  // The refused requests must leave the counters untouched.
  EXPECT_EQ(PermanentInUse(), 0);
}

TEST_F(HunkTest, DoubleFreeIsFatal) {
  // The block runs in a child process, so the exit doesn't end the test run and the parent's hunk
  // keeps its state.
  EXPECT_EXIT(
      {
        void* t = Hunk_AllocateTempMemory(8);
        Hunk_FreeTempMemory(t);
        Hunk_FreeTempMemory(t);
      },
      ::testing::ExitedWithCode(1), "Hunk_FreeTempMemory: bad magic");
}

TEST_F(HunkTest, MeminfoReport) {
  TestSupport::CaptureTarget capture;
  Hunk_Alloc(100);
  void* t = Hunk_AllocateTempMemory(1000);
  Cmd::ExecuteCommandLine("meminfo", false);
  // The report was captured while the block was live: 100 rounds to 128 permanent bytes, and 1000
  // + 8 on top gives 1136.
  Hunk_FreeTempMemory(t);
  std::vector<std::string> lines = capture.Lines();
  // After one permanent block the ends swap, so the temporary block sits above it on the low end
  // and the high end, unused, has no "high temp" line.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "536870912 bytes (512.00 MB) total hunk", "",
                       "      128 bytes (  0.00 MB) low permanent",
                       "     1136 bytes (  0.00 MB) low temp",
                       "     1136 bytes (  0.00 MB) low tempHighwater", "",
                       "        0 bytes (  0.00 MB) high permanent",
                       "        0 bytes (  0.00 MB) high tempHighwater", "",
                       "      128 bytes (  0.00 MB) total hunk in use",
                       "     1008 bytes (  0.00 MB) unused highwater"}));
}

TEST(Zone, ZeroSizesAndOverflow) {
  void* block = Z_Malloc(16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(block)[15], 0);
  Z_Free(block);
  // volatile keeps the compiler from working out the size itself. Four times this value doesn't
  // fit in a size_t, so the call has to end the process.
  volatile std::size_t huge = SIZE_MAX / 2;
  EXPECT_EXIT(Z_Calloc(huge, 4), ::testing::ExitedWithCode(1), "Z_Calloc: Out of memory");
  void* aligned = Com_AllocAligned64(100);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 64, 0u);
  Z_Free(aligned);
}

}  // namespace
