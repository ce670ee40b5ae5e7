// The AVI capture in a running client: the frame's capture step once the client is active, and
// the capture closed by "vid_restart", the renderer's shutdown and a disconnect, and a failed
// write that ends the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/client/avi/AviCapture.h"
#include "engine/client/avi/tests/AviReader.h"
#include "engine/client/connection/Connection.h"
#include "engine/client/tests/ClientTestSupport.h"
#include "engine/core/CvarRegistry.h"

namespace {

using ClientTest::RendererCalls;

// Closes the capture and restores both cvars in the destructor, which runs before the base
// fixture's own, so a failed test leaves no capture open for the next.
class AviClient : public ClientTest::ClientFixture {
 protected:
  ~AviClient() override {
    CL_CloseAVI();
    Cvar_Set("cl_aviFrameRate", "25");
    Cvar_Set("cl_aviMotionJpeg", "1");
  }
  // Compares whole recorded calls. The final 0 is the motion JPEG flag, so the count is right only
  // while "cl_aviMotionJpeg" is 0.
  int VideoFrameRequests() const {
    return int(std::count(RendererCalls().begin(), RendererCalls().end(),
                          "TakeVideoFrame " + std::to_string(ClientTest::kScreenWidth) + " " +
                              std::to_string(ClientTest::kScreenHeight) + " 0"));
  }
};

TEST_F(AviClient, AnActiveClientAsksForOneFramePerFrameAndRunsAtTheCapturesRate) {
  Cvar_Set("cl_aviFrameRate", "40");
  Cvar_Set("cl_aviMotionJpeg", "0");
  StartMap();
  ASSERT_TRUE(FramesUntil([] { return cls.state == CA_ACTIVE; }));
  ASSERT_TRUE(CL_OpenAVIForWriting("videos/client.avi"));
  // Drops the calls made while the map started, so that only the three frames below are counted.
  RendererCalls().clear();
  const int start = cls.realtime;
  for (int i = 0; i < 3; ++i) Frame(ClientTest::kFrameMsec);
  EXPECT_EQ(VideoFrameRequests(), 3);
  // 1000 / 40 = 25 ms per frame, so the clock moves 75 ms however long kFrameMsec is.
  EXPECT_EQ(cls.realtime - start, 3 * 25);
  EXPECT_EQ(cls.frametime, 25);
  RendererCalls().clear();
  Frame(0);
  EXPECT_EQ(VideoFrameRequests(), 0) << "a frame of no length";
  EXPECT_TRUE(drops_.empty());
}

TEST_F(AviClient, TheCaptureClosesWhenTheRendererStopsOrTheClientDisconnects) {
  StartMap();
  ASSERT_TRUE(FramesUntil([] { return cls.state == CA_ACTIVE; }));
  const struct {
    const char* name;
    const char* file;
    std::function<void()> close;
  } closers[] = {
      {"vid_restart", "restart", [this] { Execute("vid_restart"); }},
      {"renderer shutdown", "shutdown", [] { CL_ShutdownAndClearHunk(); }},
      {"disconnect", "disconnect", [] { CL_Disconnect(false); }},
  };
  for (const auto& closer : closers) {
    SCOPED_TRACE(closer.name);
    const std::string name = std::string("videos/") + closer.file + ".avi";
    ASSERT_TRUE(CL_OpenAVIForWriting(name));
    // Forgets earlier messages, so the one checked below must come from this closer.
    capture_.Clear();
    closer.close();
    EXPECT_FALSE(CL_VideoRecording());
    EXPECT_TRUE(VMTest::Logged(capture_, "Wrote 0:0 frames to " + name));
    // 224 bytes of header and 8 of an empty index: the closer finished the file and did not just
    // drop the capture.
    EXPECT_EQ(AviTest::ReadAvi(home_ + "/" + name).bytes.size(), 232u);
    // Brings back what the closer shut down before the next one runs.
    CL_StartSubsystems();
  }
}

// The file is a device that takes nothing: the frame's write drops, and the drop ends the game.
TEST_F(AviClient, AFailedWriteIsADropThatEndsTheGame) {
  StartMap();
  ASSERT_TRUE(FramesUntil([] { return cls.state == CA_ACTIVE; }));
  std::filesystem::create_directories(home_ + "/videos");
  std::filesystem::create_symlink("/dev/full", home_ + "/videos/full.avi");
  ASSERT_TRUE(CL_OpenAVIForWriting("videos/full.avi"));
  // Large enough to overflow a usual stream buffer, so the failure shows in this call and not only
  // at the close.
  const std::vector<uint8_t> frame(65536, 1);
  Guarded([&] { CL_WriteAVIVideoFrame(frame.data(), int(frame.size())); });
  // Exactly one drop: the disconnect that follows finds no capture open and so cannot fail a
  // second time.
  EXPECT_EQ(drops_, std::vector<std::string>{"Failed to write avi file"});
  EXPECT_EQ(cls.state, CA_DISCONNECTED);
  EXPECT_FALSE(CL_VideoRecording());
  EXPECT_EQ(Cvar_VariableString("com_errorMessage"), std::string("^3Failed to write avi file"));
}

}  // namespace
