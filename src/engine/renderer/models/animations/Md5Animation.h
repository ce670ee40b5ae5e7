// An MD5 animation text read and checked: the channels (one per joint) with their base pose and
// animated components, and every frame's bounds and values. No GL, no registry.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/MathQuaternion.h"

constexpr int kMd5AnimVersion = 10;
constexpr int kMd5AnimNameSize = 64;

// componentFlags: which of the base pose's values the frames replace.
constexpr uint8_t kComponentOriginX = 1 << 0;
constexpr uint8_t kComponentRotationZ = 1 << 5;
constexpr int kMd5AnimComponents = 6;

struct MD5Channel {
  char name[kMd5AnimNameSize];
  int16_t parentIndex;  // negative for a root, else below the channel count
  uint8_t componentFlags;
  uint16_t componentOffset;  // its animated values fit in a frame's
  vec3_t baseOrigin;
  quat_t baseQuat;
};

struct MD5Frame {
  float bounds[2][3];  // mins, maxs
};

struct MD5Animation {
  uint16_t numFrames = 0;
  std::vector<MD5Frame> frames;
  uint8_t numChannels = 0;  // the file's joint count kept in 8 bits
  std::vector<MD5Channel> channels;
  int16_t frameRate = 0;
  int32_t numAnimatedComponents = 0;
  std::vector<float> components;  // numAnimatedComponents per frame, frame by frame

  const float* FrameComponents(int frame) const {
    return components.data() + static_cast<std::size_t>(frame) * numAnimatedComponents;
  }
};

// False after the warnings naming name (the caller adds "couldn't load"); a bad parent index
// drops the game (Sys::Drop). text is terminated.
bool R_ReadMD5Animation(const char* text, const char* name, MD5Animation& out);
