// Arbitrary demo files, played as "demo_play" plays them: the records through the server-message
// parser, then the frames' pacing. Demo files are shared between players: whatever one holds,
// playback ends in "Demo completed" or a drop, never a crash or a hang.
#include <cstddef>
#include <cstdint>

#include "engine/client/connection/FuzzClient.h"
#include "engine/client/connection/ServerPackets.h"
#include "engine/client/demo/play/DemoPlayback.h"
#include "engine/filesystem/FileHandles.h"

namespace {

// Frames of pacing at most: a file can name server times far beyond its last record.
constexpr int kMaxFrames = 256;
constexpr int kFrameMsec = 50;

void PlayFrames() {
  for (int i = 0; i < kMaxFrames && clc.demoplaying; ++i) {
    cls.realtime += kFrameMsec;
    CL_SetCGameTime();
    CL_DemoFrame();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzClient::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzClient::Connect(CA_DISCONNECTED);
  FS_WriteFile("demos/fuzz.dm_86", data, int(size));
  try {
    CL_PlayDemo("fuzz.dm_86");
    PlayFrames();
  } catch (const Sys::DropErr&) {
  }
  // Without a running client no disconnect closes the file.
  FS_FCloseFile(clc.demofile);
  clc.demofile = 0;
  return 0;
}
