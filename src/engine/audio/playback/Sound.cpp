/*
 * Runs each kind of sound on the source it was lent. AddSound calls StartOnSource before playing,
 * then UpdateSources calls UpdatePlayback once per frame until playing is cleared. Volume changes
 * reach the source through GetTargetGain, towards which the gain is stepped.
 */
#include "engine/audio/playback/Sound.h"

#include "engine/audio/playback/Listener.h"
#include "engine/audio/samples/Sample.h"

namespace Audio {

VolumeCvar effectsVolume("audio.volume.effects", "the volume of the effects", Cvar::NONE, 0.8f,
                         0.0f, 1.0f);
VolumeCvar musicVolume("audio.volume.music", "the volume of the music", Cvar::NONE, 0.8f, 0.0f,
                       1.0f);

float Sound::GetTargetGain() const {
  // For one-shots and loops the cvar counts here and again in soundVolume: at 0.8 with a factor of
  // 1 the gain is about 0.55 * 0.8 = 0.44.
  return VolumeCurve(volumeCvar->Get()) * volumeFactor * soundVolume;
}

void OneShotSound::StartOnSource(AL::Source& given) {
  given.SetBuffer(sample_->GetBuffer());
  soundVolume = volumeCvar->Get();
}

void OneShotSound::UpdatePlayback() {
  if (source->IsStopped()) {
    source->Stop();
    playing = false;
  } else {
    soundVolume = volumeCvar->Get();
  }
}

void LoopingSound::StartOnSource(AL::Source& given) {
  // Looping stays off during the leading part, or the source would never stop and UpdatePlayback
  // could not switch.
  if (leadingSample_) {
    given.SetBuffer(leadingSample_->GetBuffer());
  } else {
    given.SetLooping(true);
    if (loopSample_) given.SetBuffer(loopSample_->GetBuffer());
  }
  soundVolume = volumeCvar->Get();
}

void LoopingSound::UpdatePlayback() {
  if (fadingOut_) {
    // An exact test works because StepTowards ends on the target itself.
    if (currentGain == 0.0f) {
      source->Stop();
      playing = false;
    }
    return;
  }
  if (leadingSample_ && source->IsStopped()) {
    source->SetLooping(true);
    source->SetBuffer(loopSample_->GetBuffer());
    source->Play();
    leadingSample_.reset();
  }
  soundVolume = volumeCvar->Get();
}

void LoopingSound::FadeOut() {
  soundVolume = 0.0f;
  fadingOut_ = true;
}

void StreamingSound::UpdatePlayback() {
  for (int processed = source->GetNumProcessedBuffers(); processed > 0; --processed) {
    source->PopBuffer();
  }
  if (source->GetNumQueuedBuffers() == 0) {
    source->Stop();
    playing = false;
  }
}

void StreamingSound::AppendBuffer(AL::Buffer buffer) {
  // While playing is set, source is not null: ReleaseSound clears both.
  if (!playing) return;
  source->QueueBuffer(std::move(buffer));
  if (source->IsStopped()) source->Play();
}

}  // namespace Audio
