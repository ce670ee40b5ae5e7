// Reads arbitrary text as an MD5 animation: every channel's values must lie inside a frame, or
// the format's own refusal or drop.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/System.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/models/animations/Md5Animation.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  MD5Animation anim;
  try {
    if (!R_ReadMD5Animation(text.c_str(), "fuzz.md5anim", anim)) return 0;
  } catch (const Sys::DropErr&) {
    Sys::ForgetDrops();  // a burst of drops is fatal, and every input here may be one
    return 0;
  }
  if (anim.frames.size() != anim.numFrames || anim.channels.size() != anim.numChannels ||
      anim.components.size() !=
          static_cast<std::size_t>(anim.numFrames) * anim.numAnimatedComponents)
    std::abort();
  for (const MD5Channel& channel : anim.channels)
    if (channel.parentIndex >= anim.numChannels ||
        channel.componentOffset + __builtin_popcount(channel.componentFlags & 0x3f) >
            anim.numAnimatedComponents)
      std::abort();
  return 0;
}
