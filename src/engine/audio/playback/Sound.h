// Playing sounds: a sample played once, a loop with an optional leading part, or a stream fed with
// buffers as they come. A sound is shared by its owner and the source slot it plays on. Main
// thread only.
#pragma once

#include <memory>

#include "engine/audio/al/ALObjects.h"
#include "engine/core/Cvar.h"

namespace Audio {

class Emitter;
class Sample;

using VolumeCvar = Cvar::Range<Cvar::Cvar<float>>;
// The volumes sounds follow: effects by default, music for the music.
extern VolumeCvar effectsVolume;
extern VolumeCvar musicVolume;

class Sound {
 public:
  virtual ~Sound() = default;
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // Attaches what the sound plays to the source it was given.
  virtual void StartOnSource(AL::Source& given) = 0;
  // Advances the sound by one frame; clears playing when it has ended.
  virtual void UpdatePlayback() = 0;

  // The curve of the volume cvar, times the volume factor and the sound's own volume.
  float GetTargetGain() const;

  float volumeFactor = 1.0f;
  float soundVolume = 1.0f;
  float currentGain = 1.0f;  // last given to the source
  bool playing = false;
  std::shared_ptr<Emitter> emitter;  // set when the sound is added
  const VolumeCvar* volumeCvar = &effectsVolume;
  // The source of its slot while it holds one; a sound without a source touches none.
  AL::Source* source = nullptr;

 protected:
  Sound() = default;
};

class OneShotSound : public Sound {
 public:
  explicit OneShotSound(std::shared_ptr<Sample> sample) : sample_(std::move(sample)) {}
  void StartOnSource(AL::Source& given) override;
  void UpdatePlayback() override;

 private:
  std::shared_ptr<Sample> sample_;
};

// Plays the leading sample once, then loops the loop sample; without a loop sample it loops the
// leading one after its first pass. Either may be null.
class LoopingSound : public Sound {
 public:
  // A leading sample without a loop sample loops itself after its first pass: it is taken as the
  // loop sample, which the source loops with no gap between passes.
  LoopingSound(std::shared_ptr<Sample> loopSample, std::shared_ptr<Sample> leadingSample) {
    if (loopSample) {
      loopSample_ = std::move(loopSample);
      leadingSample_ = std::move(leadingSample);
    } else {
      loopSample_ = std::move(leadingSample);
    }
  }
  void StartOnSource(AL::Source& given) override;
  void UpdatePlayback() override;

  // Silences it by 0.02 of gain per frame; it stops at 0.
  void FadeOut();

 private:
  std::shared_ptr<Sample> loopSample_;
  std::shared_ptr<Sample> leadingSample_;
  bool fadingOut_ = false;
};

// Ends when its queue runs dry.
class StreamingSound : public Sound {
 public:
  StreamingSound() = default;
  void StartOnSource(AL::Source&) override {}
  void UpdatePlayback() override;

  // Queues the buffer while the sound plays (restarting a source that ran out) and deletes it
  // otherwise.
  void AppendBuffer(AL::Buffer buffer);
};

}  // namespace Audio
