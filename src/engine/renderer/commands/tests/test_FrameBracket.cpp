// The frame bracket, the hand-over of lists and "r_speeds", without GL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/commands/Frame.h"
#include "engine/renderer/commands/PerformanceCounters.h"
#include "engine/renderer/commands/tests/CommandQueueFixture.h"

namespace {

using TestSupport::CommandQueueTest;
using TestSupport::CountingCommand;

// Puts r_speeds and r_drawBuffer back before the base class tears down, so that a value chosen in
// one test does not carry over into the next.
class FrameBracket : public CommandQueueTest {
 protected:
  void TearDown() override {
    Cvar_Set("r_speeds", "0");
    Cvar_Set("r_drawBuffer", "GL_BACK");
    CommandQueueTest::TearDown();
  }
};

TEST_F(FrameBracket, AFrameIsADrawBufferCommandThenTheSwap) {
  // The lower-case value must still give GL_FRONT, so the name is matched without regard to case.
  Cvar_Set("r_drawBuffer", "gl_front");
  RE_BeginFrame();
  EXPECT_EQ(rendererGlobals.frameCount, 1);
  const auto* drawBuffer = QueuedAs<DrawBufferCommand>(0);
  ASSERT_NE(drawBuffer, nullptr);
  EXPECT_EQ(drawBuffer->buffer, GL_FRONT);
  RE_Finish();
  EXPECT_TRUE(capture.Contains("RE_Finish"));
  EXPECT_NE(QueuedAs<RenderFinishCommand>(1), nullptr);

  RE_EndFrame(nullptr, nullptr);
  // The list went to the (skipped) back end; the next frame starts empty.
  EXPECT_EQ(List().used, 0);
  // Handing over the list sets used to 0 but leaves the bytes, so the commands can still be looked
  // at in place.
  const uint8_t* area = List().cmds;
  EXPECT_NE(dynamic_cast<const DrawBufferCommand*>(reinterpret_cast<const RenderCommand*>(area)),
            nullptr);
  // Commands lie back to back without padding: the swap starts at the sum of the two sizes before
  // it, and the end marker follows right after the swap.
  const uint8_t* swap = area + sizeof(DrawBufferCommand) + sizeof(RenderFinishCommand);
  EXPECT_NE(dynamic_cast<const SwapBuffersCommand*>(reinterpret_cast<const RenderCommand*>(swap)),
            nullptr);
  EXPECT_NE(dynamic_cast<const EndOfListCommand*>(
                reinterpret_cast<const RenderCommand*>(swap + sizeof(SwapBuffersCommand))),
            nullptr);

  Cvar_Set("r_drawBuffer", "GL_BACK");
  RE_BeginFrame();
  EXPECT_EQ(QueuedAs<DrawBufferCommand>(0)->buffer, GL_BACK);
}

TEST_F(FrameBracket, TheBackEndRunsTheListUnlessSkipped) {
  CountingCommand::executions = 0;
  // Two commands are queued per pass and just the middle pass runs them, which makes 0 + 2 + 0 =
  // 2. If a skipped list were kept, the middle pass would run 4.
  for (int skip : {1, 0, 1}) {
    SCOPED_TRACE(skip);
    Cvar_Set("r_skipBackEnd", std::to_string(skip).c_str());
    R_GetCommandBuffer<CountingCommand>();
    R_GetCommandBuffer<CountingCommand>();
    R_IssueRenderCommands(false);
    // Skipped or not, the list is reset.
    EXPECT_EQ(List().used, 0);
  }
  EXPECT_EQ(CountingCommand::executions, 2);
  // The frame record's list was executed from its start.
  EXPECT_EQ(backEnd.smpFrame, 0);
}

TEST_F(FrameBracket, TheFrameEndReportsAndResetsBothTimes) {
  rendererGlobals.frontEndMsec = 12;
  backEndMsec = 34;
  // Starting at -1 tells a time that was not written from a reported 0.
  int frontEnd = -1, backEndTime = -1;
  RE_EndFrame(&frontEnd, &backEndTime);
  EXPECT_EQ(frontEnd, 12);
  EXPECT_EQ(backEndTime, 34);

  rendererGlobals.frontEndMsec = 5;
  backEndMsec = 6;
  // Null pointers drop the report but not the reset: the 5 and 6 must be gone when the next call
  // reports.
  RE_EndFrame(nullptr, nullptr);
  RE_EndFrame(&frontEnd, &backEndTime);
  EXPECT_EQ(frontEnd, 0);
  EXPECT_EQ(backEndTime, 0);
}

TEST_F(FrameBracket, SpeedsPrintTheCountersOfTheirModeAndClearThemAll) {
  struct Case {
    int mode;
    std::vector<std::string> lines;
  };
  // Triangle counts are index counts divided by 3: the 9, 18 and 21 set below print as 3, 6 and 7
  // tris. Mode 9 prints nothing.
  const Case cases[] = {
      {1,
       {"1 views 2 portals 3 batches 4 surfs 5 leafs 6 verts 3 tris",
        "10 lights 11 bout 12 pvsout 13 interactions", "14 draws 15 vbos 16 ibos 17 verts 6 tris",
        "19 multidraws 20 primitives 7 tris"}},
      {2,
       {"(gen) 30 pin 31 pout 32 bin 33 bclip 34 bout",
        "(mdv) 35 sin 36 sclip 37 sout 38 bin 39 bclip 40 bout", "(md5) 41 bin 42 bclip 43 bout"}},
      {3, {"viewcluster: 77"}},
      {4, {"dlight srf:50 culled:51", "dlights:52 interactions:53"}},
      {5, {"omni pyramid tests:54 bin:55 bclip:56 bout:57"}},
      {6, {"fog srf:58 batches:59"}},
      {7, {"flare adds:60 tests:61 renders:62"}},
      {8, {"forward shading times: ambient:63 lighting:64"}},
      {9, {}},
      {10, {"zNear: 4 zFar: 4097"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    FrontEndCounters& fe = rendererGlobals.pc;
    // Filled by position, so the values follow the field order of the struct. They differ from
    // each other, so that two counters swapped in the text are noticed.
    fe = {10, 11, 12, 13, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,
          42, 43, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62};
    // The shading times are the back end's: it measures them.
    backEnd.pc = {1, 2, 3, 4, 5, 6, 9, 14, 15, 16, 17, 18, 19, 20, 21, 63, 64, 0, 0, 0, 0, 0};
    rendererGlobals.viewCluster = 77;
    // Printed rounded to the nearest whole number: 4.4 gives 4 and 4096.6 gives 4097.
    rendererGlobals.viewParms.nearDistance = 4.4f;
    rendererGlobals.viewParms.farDistance = 4096.6f;
    Cvar_Set("r_speeds", std::to_string(c.mode).c_str());
    capture.Clear();
    R_PerformanceCounters();
    std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), c.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], c.lines[i]);
    // Checked in every mode, even the silent one: clearing does not depend on what was printed.
    EXPECT_EQ(rendererGlobals.pc.lights, 0);
    EXPECT_EQ(backEnd.pc.forwardLightingTime, 0);
    EXPECT_EQ(backEnd.pc.views, 0);
    EXPECT_EQ(backEnd.pc.multiVboIndexes, 0);
  }
  // The frame end runs them.
  Cvar_Set("r_speeds", "6");
  rendererGlobals.pc.fogSurfaces = 8;
  capture.Clear();
  RE_EndFrame(nullptr, nullptr);
  EXPECT_TRUE(capture.Contains("fog srf:8 batches:0"));
}

TEST_F(FrameBracket, VisibilityResultsReachTheSlotsTheyWereMeasuredFor) {
  visTestSlot_t& kept = rendererGlobals.visTestSlots[0];
  visTestSlot_t& moved = rendererGlobals.visTestSlots[1];
  visTestSlot_t& released = rendererGlobals.visTestSlots[2];
  kept = {{1, 2, 3}, 4, 5, true, 0};
  moved = {{1, 2, 3}, 4, 5, true, 0};
  released = {{1, 2, 3}, 4, 5, false, 0};
  BackEndFrameData& frame = *backEndData[0];
  // An id is the slot number plus one. Id 1 carries the numbers of slot 0 and arrives; id 2 has a
  // 6 where slot 1 has a 5, and slot 2 has its flag off, so both keep 0.
  frame.visTests[0] = {1, {1, 2, 3}, 4, 5, false, 0.75f};
  frame.visTests[1] = {2, {1, 2, 3}, 4, 6, false, 0.5f};
  frame.visTests[2] = {3, {1, 2, 3}, 4, 5, false, 0.25f};
  // Ids 0 and kMaxVisTests + 1 lie just outside the range and would index slots -1 and
  // kMaxVisTests if they were not passed over.
  frame.visTests[3] = {0, {1, 2, 3}, 4, 5, false, 0.25f};
  frame.visTests[4] = {kMaxVisTests + 1, {1, 2, 3}, 4, 5, false, 0.25f};
  frame.numVisTests = 5;

  RE_EndFrame(nullptr, nullptr);
  EXPECT_EQ(kept.lastResult, 0.75f);
  EXPECT_EQ(moved.lastResult, 0.0f);
  EXPECT_EQ(released.lastResult, 0.0f);
  EXPECT_EQ(frame.numVisTests, 0);
}

TEST_F(FrameBracket, ViewCommandsCarryCopiesOfTheView) {
  rendererGlobals.refdef.width = 320;
  rendererGlobals.refdef.time = 1234;
  rendererGlobals.viewParms.reflectionCount = 3;
  rendererGlobals.viewParms.sortStart[23] = 9;
  R_AddDrawViewCmd(true);
  // A made-up address that is compared and not read: the commands carry the pointer itself.
  auto* surface = reinterpret_cast<drawSurf_t*>(0x40);
  R_AddPreparePortalCmd(surface);
  R_AddFinalisePortalCmd(surface);
  // Changed after queueing, so a command that merely pointed to the globals would show 1 and 0
  // instead of 320 and 3.
  rendererGlobals.refdef.width = 1;
  rendererGlobals.viewParms.reflectionCount = 0;

  const auto* view = QueuedAs<DrawViewCommand>(0);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->depthPass);
  EXPECT_EQ(view->refdef.width, 320);
  EXPECT_EQ(view->refdef.time, 1234);
  EXPECT_EQ(view->viewParms.reflectionCount, 3);
  EXPECT_EQ(view->viewParms.sortStart[23], 9);
  EXPECT_EQ(QueuedAs<PreparePortalCommand>(1)->surface, surface);
  EXPECT_EQ(QueuedAs<FinalisePortalCommand>(2)->viewParms.reflectionCount, 3);
}

TEST_F(FrameBracket, ASyncIsNothingBeforeTheRendererIsRegistered) {
  R_GetCommandBuffer<CountingCommand>();
  int used = List().used;
  // While unregistered, the sync must leave the queued command alone; once registered, the same
  // call issues the list and empties it.
  rendererGlobals.registered = false;
  R_SyncRenderThread();
  EXPECT_EQ(List().used, used);
  rendererGlobals.registered = true;
  R_SyncRenderThread();
  EXPECT_EQ(List().used, 0);
}

}  // namespace
