/*
 * Keeps the list of opened videos and advances them by the back end's clock. Opening claims a
 * record and reads the whole file into memory; each update turns elapsed time into a target frame
 * number and handles chunks until frameNum reaches it, or starts the video over at its end.
 * Decoding errors surface as exceptions, are caught here and stop that one record, whose index
 * stays taken. The new-frame flag set by the decoder is held in the record until
 * R_TakeNewVideoFrame collects it.
 */
#include "engine/renderer/cinematics/Videos.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>

#include "engine/core/String.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/cinematics/VideoLog.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

const Log::Logger videoLog("renderer.video", "", Log::Level::WARNING);

Cvar::Cvar<bool> r_video_enabled("r_video_enabled", "allow video playback on in-game surfaces",
                                 Cvar::NONE, true);
Cvar::Cvar<int> r_video_maxFrameSkip("r_video_maxFrameSkip",
                                     "max frames not renderered before pausing a video", Cvar::NONE,
                                     30);

namespace {

// The three constants state one rate, 30 frames in 1000 milliseconds, and must change together.
constexpr int kVideoRate = 30;
constexpr double kFramesPerMillisecond = 0.03;
constexpr float kMillisecondsPerFrame = 33.333332f;

// Made on the first open and kept for the program's life, so the back end's pointers into a
// record never dangle while the list changes.
std::unique_ptr<std::array<RoqVideo, kMaxVideos>> videos;
int videoCount = 0;

// A bare "intro" becomes "video/intro.roq", while "maps/intro" only gains the ending. The result
// is also the key that R_OpenVideo compares, so both spellings of a video share a record.
std::string VideoPath(const char* name) {
  std::string path = name;
  if (path.find_first_of("/\\") == std::string::npos) path = "video/" + path;
  if (!Str::IsISuffix(".roq", path)) path += ".roq";
  return path;
}

int Now() { return backEnd.refdef.time; }

// On failure the record keeps its name, so opening it again returns the stopped record without
// another try at the file.
void StartVideo(RoqVideo& video) {
  std::error_code err;
  video.fileData = FS::PakPath::ReadFile(video.name, err);
  if (err) {
    videoLog.Warn("couldn't open video %s: %s", video.name, err.message());
    R_StopVideo(video);
    return;
  }
  try {
    std::string_view header = R_ReadVideoBytes(video, kRoqHeaderSize);
    const auto* bytes = reinterpret_cast<const uint8_t*>(header.data());
    if ((bytes[0] | bytes[1] << 8) != ROQ_FILE_HEADER) {
      throw BadROQException("file format appears not to be ROQ");
    }
    int rate = bytes[6] | bytes[7] << 8;
    if (rate != kVideoRate && rate != 0) videoLog.Warn("%s: FPS must be 30", video.name);
    video.state = RoqVideo::PLAYING;
    video.startTime = Now();
    // Tells the decoder that no info chunk has been seen in this pass.
    video.frameNum = -1;
    videoLog.Verbose("roq video '%s' started", video.name);
  } catch (const BadROQException& e) {
    videoLog.Warn("couldn't load video %s: %s", video.name, e.what());
    R_StopVideo(video);
    return;
  }
  videoLog.Verbose("successfully opened video %s", video.name);
}

// Back to the header with both frames black; the frame size and block list stay.
bool RestartVideo(RoqVideo& video) {
  videoLog.Debug("restarting video %s", video.name);
  video.readPos = 0;
  // Keeps the zeroed picture from being reported as a new frame.
  video.frameDirty = false;
  R_ReadVideoBytes(video, kRoqHeaderSize);
  video.startTime = Now();
  video.frameNum = -1;
  video.state = RoqVideo::PLAYING;
  R_ClearVideoPictures(video);
  return true;
}

// Expects a target of at least 1, so that true is returned only once a frame has been decoded and
// the frame arrays have their size. A restart returns at once, so one call cannot run round a
// short file repeatedly.
bool DecodeUntil(RoqVideo& video, int64_t target) {
  while (video.frameNum < target) {
    if (video.state == RoqVideo::PLAYING) {
      R_HandleVideoChunk(video);
    } else if (video.state == RoqVideo::ENDED && video.frameNum > 0) {
      return RestartVideo(video);
    } else if (video.state == RoqVideo::ENDED) {
      videoLog.Warn("video %s has no frames", video.name);
      R_StopVideo(video);
      return false;
    } else {
      return false;
    }
  }
  // The chunk that reached the target may also have been the last one; restarting here leaves the
  // state at PLAYING whenever the result is true.
  if (video.state == RoqVideo::ENDED) return RestartVideo(video);
  return video.state == RoqVideo::PLAYING;
}

}  // namespace

int R_OpenVideo(const char* name) {
  std::string path = VideoPath(name);
  for (int index = 0; index < videoCount; ++index) {
    if (Str::IsIEqual((*videos)[std::size_t(index)].name, path)) return index;
  }
  if (videoCount == kMaxVideos) {
    videoLog.Warn("exceeded limit of %d videos in level", kMaxVideos);
    return -1;
  }
  // The back end may be reading the list on the render thread.
  R_SyncRenderThread();
  if (!videos) videos = std::make_unique<std::array<RoqVideo, kMaxVideos>>();
  int index = videoCount++;
  RoqVideo& video = (*videos)[std::size_t(index)];
  R_ClearVideo(video);
  video.name = path;
  // If playback is off now, the file is not read and the record stays stopped, even if the setting
  // changes later.
  if (r_video_enabled.Get()) StartVideo(video);
  return index;
}

bool R_UpdateVideo(unsigned index) {
  if (!r_video_enabled.Get()) return false;
  if (index >= unsigned(videoCount)) return false;
  RoqVideo& video = (*videos)[index];
  if (video.state <= RoqVideo::STOPPED) return false;
  int now = Now();
  // In 64 bits: a clock that jumped may lie far from the start.
  double elapsed = double(int64_t(now) - video.startTime);
  // 34 milliseconds give 1.02, so frame 1 is due.
  int64_t target = int64_t(std::trunc(elapsed * kFramesPerMillisecond));
  // A gap this large, either way, counts as a pause: play goes on with the next frame and the
  // start time is moved to fit. With a start of 0, frame 10 and a clock at 2000, the target 60
  // becomes 11 and the start 2000 - 366 = 1634.
  if (std::abs(target - video.frameNum) > r_video_maxFrameSkip.Get()) {
    videoLog.Debug("unpaused video %s", video.name);
    target = video.frameNum + 1;
    // Wraps at the ends of the clock's range rather than overflowing.
    video.startTime = int32_t(
        int64_t(now) - int64_t(std::trunc(float(video.frameNum + 1) * kMillisecondsPerFrame)));
  }
  target = std::max<int64_t>(target, 1);
  try {
    return DecodeUntil(video, target);
  } catch (const BadROQException& e) {
    videoLog.Warn("error during ROQ video playback of %s: %s", video.name, e.what());
    R_StopVideo(video);
    return false;
  }
}

// The index is not checked here. Several frames decoded since the last call count as one.
bool R_TakeNewVideoFrame(unsigned index) {
  RoqVideo& video = (*videos)[index];
  const bool newFrame = video.frameDirty;
  video.frameDirty = false;
  return newFrame;
}

const RoqVideo& R_VideoRecord(unsigned index) { return (*videos)[index]; }

int R_VideoCount() { return videoCount; }

// The name, size and frames stay; the state alone makes later updates return early.
void R_StopVideo(RoqVideo& video) {
  videoLog.Verbose("stopping video %s due to error", video.name);
  std::string().swap(video.fileData);
  video.state = RoqVideo::STOPPED;
}

// The array itself is kept, so the records stay at their addresses for the next level.
void R_ForgetVideos() {
  for (int index = 0; index < videoCount; ++index) R_ClearVideo((*videos)[std::size_t(index)]);
  videoCount = 0;
}
