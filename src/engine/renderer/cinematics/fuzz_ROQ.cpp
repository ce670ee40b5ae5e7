// Arbitrary bytes as a ROQ file in a package: opened and played for 100 frames.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/tests/FuzzSupport.h"
#include "engine/filesystem/FSConfig.h"
#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/renderer/cinematics/Videos.h"
#include "engine/renderer/state/BackEndState.h"

namespace {

std::string home;
std::string videoFile;

// The error code overload keeps a failed removal from throwing during exit.
void RemoveHome() {
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

void WriteVideo(const uint8_t* data, std::size_t size) {
  FuzzSupport::WriteSeed(std::filesystem::path(videoFile).parent_path().string(), "fuzz.roq",
                         std::string_view(reinterpret_cast<const char*>(data), size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  home = (std::filesystem::temp_directory_path() / "corvex-fuzz-roq-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so home names the real directory from here on
  // and must not be used for paths earlier.
  if (!mkdtemp(home.data())) std::abort();
  std::atexit(RemoveHome);
  std::string pak = home + "/pkg/videos_1.0.cvkdir";
  std::filesystem::create_directories(pak + "/video");
  videoFile = pak + "/video/fuzz.roq";
  // The file is put in place before the package is loaded. Loading happens once, and each run then
  // writes its bytes to this same path.
  WriteVideo(nullptr, 0);
  FS::Initialize(home, home, {home + "/pkg"});
  const FS::PakInfo* info = FS::FindPak("videos");
  if (info == nullptr) std::abort();
  std::error_code err;
  FS::PakPath::LoadPak(*info, std::nullopt, "", true, err);
  if (err) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  WriteVideo(data, size);
  // Without this the name would be found in the list and the previous run's record returned, its
  // file unread. Emptying the list also makes index 0 the expected result.
  R_ForgetVideos();
  // Set before the open, which takes the video's start time from it.
  backEnd.refdef.time = 0;
  int index = R_OpenVideo("fuzz");
  if (index != 0) std::abort();
  for (int frame = 0; frame < 100; ++frame) {
    // Slightly more than a frame's 33.3 milliseconds, so the target grows by at least one on each
    // step.
    backEnd.refdef.time += 34;
    if (!R_UpdateVideo(unsigned(index))) continue;
    const RoqVideo& video = R_VideoRecord(unsigned(index));
    // What the texture upload relies on of a playing video.
    if (video.state != RoqVideo::PLAYING || video.width <= 0 || video.height <= 0 ||
        video.currentFrame.size() != std::size_t(video.width) * std::size_t(video.height) * 4) {
      std::abort();
    }
  }
  return 0;
}
