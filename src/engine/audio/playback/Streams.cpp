/*
 * Keeps one shared sound per index: the first data creates it and hands it to a source slot, and
 * later data is appended to the same sound for as long as the entry lives.
 */
#include "engine/audio/playback/Streams.h"

#include "engine/audio/playback/Emitter.h"
#include "engine/audio/playback/Sound.h"
#include "engine/audio/playback/Sources.h"

namespace Audio {
namespace {

std::shared_ptr<StreamingSound> streams[kNumStreams];

}  // namespace

void FeedStream(int index, const AudioData& audioData) {
  if (!AreSourcesInitialized() || index < 0 || index >= kNumStreams) return;
  std::shared_ptr<StreamingSound>& stream = streams[index];
  if (!stream) {
    stream = std::make_shared<StreamingSound>();
    AddSound(GetLocalEmitter(), stream);
  }
  stream->soundVolume = 1.0f;
  AL::Buffer buffer;
  if (buffer.Feed(audioData) == 0) stream->AppendBuffer(std::move(buffer));
}

void ReleaseAllStreams() {
  for (std::shared_ptr<StreamingSound>& stream : streams) stream.reset();
}

void UpdateStreams() {
  for (std::shared_ptr<StreamingSound>& stream : streams) {
    // A count of 1 means this entry is the last owner: the source slot has let go, so nothing
    // would play further data.
    if (stream && stream.use_count() == 1) stream.reset();
  }
}

const std::shared_ptr<StreamingSound>& GetStream(int index) { return streams[index]; }

}  // namespace Audio
