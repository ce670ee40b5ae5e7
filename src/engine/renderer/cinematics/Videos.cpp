#include "engine/renderer/cinematics/Videos.h"

#include <string>

#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {
std::string videoNames[kMaxVideos];
int videoCount = 0;
}  // namespace

int R_OpenVideo(const char* name) {
  for (int handle = 0; handle < videoCount; ++handle) {
    if (T_stricmp(videoNames[handle].c_str(), name) == 0) return handle;
  }
  if (videoCount == kMaxVideos) return -1;
  videoNames[videoCount] = name;
  return videoCount++;
}

void R_ForgetVideos() {
  for (int handle = 0; handle < videoCount; ++handle) videoNames[handle].clear();
  videoCount = 0;
}

bool R_UpdateVideo(unsigned handle) {
  if (handle >= unsigned(videoCount)) Sys::Error("R_UpdateVideo: handle %u out of range", handle);
  return false;
}
