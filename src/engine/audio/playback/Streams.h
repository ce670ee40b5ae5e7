// Streams: sounds at the listener fed with PCM as it comes, each ending when its data runs dry.
// Main thread only.
#pragma once

#include <memory>

#include "engine/audio/al/AudioData.h"

namespace Audio {

class StreamingSound;

constexpr int kNumStreams = 129;
// The capture test's; no other stream is filled by the system.
constexpr int kCaptureStream = 128;

// Queues the data on stream index, starting the stream when it has none. Nothing while stopped.
void FeedStream(int index, const AudioData& audioData);
// Releases every stream.
void ReleaseAllStreams();
// Releases the streams whose sound ended, so that the next data starts a new one.
void UpdateStreams();
// The stream of the index; null when it has none.
const std::shared_ptr<StreamingSound>& GetStream(int index);

}  // namespace Audio
