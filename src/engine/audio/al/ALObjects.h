// Owners of OpenAL buffers, sources, EFX effects and auxiliary effect slots. Each generates one
// name when constructed and deletes it when destroyed; they move but do not copy, and a moved-from
// owner holds the name 0 and deletes nothing. All of them need a current context.
#pragma once

#include <AL/efx-presets.h>

#include <utility>

#include "engine/audio/al/AudioData.h"

namespace Audio::AL {

// An OpenAL object name that moves by handing over and leaves 0 behind.
class ObjectName {
 public:
  ObjectName() = default;
  explicit ObjectName(unsigned name) : name_(name) {}
  ObjectName(ObjectName&& other) noexcept : name_(std::exchange(other.name_, 0)) {}
  // The owner deletes its own object first.
  ObjectName& operator=(ObjectName&& other) noexcept {
    name_ = std::exchange(other.name_, 0);
    return *this;
  }
  unsigned Get() const { return name_; }
  unsigned Release() { return std::exchange(name_, 0); }

 private:
  unsigned name_ = 0;
};

class Buffer {
 public:
  Buffer();
  ~Buffer();
  Buffer(Buffer&&) noexcept = default;
  Buffer& operator=(Buffer&& other) noexcept;

  // Uploads the samples. Returns the upload's OpenAL error (0 on success); a depth and channel
  // count without an OpenAL format give AL_INVALID_VALUE and upload nothing.
  int Feed(const AudioData& audioData);
  // Deletes the buffer now; the owner then holds 0.
  void Delete();
  unsigned Name() const { return name_.Get(); }

 private:
  friend class Source;
  // Takes over a buffer name generated elsewhere.
  explicit Buffer(unsigned name) : name_(name) {}

  ObjectName name_;
};

// Remembers its relative flag and its sends, which every frame sets again, so that only changes
// reach OpenAL.
class Source {
 public:
  Source();
  // Removes its queued buffers first.
  ~Source();
  Source(Source&&) noexcept = default;
  Source& operator=(Source&& other) noexcept;

  void Play();
  void Stop();
  bool IsStopped();
  // The buffer stays owned by the caller.
  void SetBuffer(const Buffer& buffer);
  void SetLooping(bool loop);
  void SetRelative(bool relative);
  void SetGain(float gain);
  void SetPosition(const float (&position)[3]);
  void SetVelocity(const float (&velocity)[3]);
  void SetReferenceDistance(float distance);
  // Routes send number send to an auxiliary effect slot (0: none), unfiltered.
  void SetAuxiliarySend(int send, unsigned effectSlot);
  // Attaches no buffer, which also empties a streaming source's queue.
  void DetachBuffer();
  // Takes the buffer over: the given owner holds 0 afterwards.
  void QueueBuffer(Buffer buffer);
  Buffer PopBuffer();
  int GetNumQueuedBuffers();
  int GetNumProcessedBuffers();
  // Streaming sources only: stops the source and deletes every queued buffer.
  void RemoveAllQueuedBuffers();
  unsigned Name() const { return name_.Get(); }

 private:
  static constexpr int kRememberedSends = 4;
  static constexpr unsigned kUnknown = ~0u;

  ObjectName name_;
  int relative_ = -1;  // unknown
  unsigned sends_[kRememberedSends] = {kUnknown, kUnknown, kUnknown, kUnknown};
};

// The reverb properties this engine sets; the pans and the room rolloff keep OpenAL's defaults.
struct ReverbPreset {
  explicit ReverbPreset(const EFXEAXREVERBPROPERTIES& properties);

  float density;
  float diffusion;
  float gain;
  float gainHF;
  float gainLF;
  float decayTime;
  float decayHFRatio;
  float decayLFRatio;
  float reflectionsGain;
  float reflectionsDelay;
  float lateReverbGain;
  float lateReverbDelay;
  float echoTime;
  float echoDepth;
  float modulationTime;
  float modulationDepth;
  float airAbsorptionGainHF;
  float hfReference;
  float lfReference;
  int decayHFLimit;
};

class Effect {
 public:
  Effect();
  ~Effect();
  Effect(Effect&&) noexcept = default;
  Effect& operator=(Effect&& other) noexcept;

  // Makes it an EAX reverb with the preset's properties.
  void ApplyReverbPreset(const ReverbPreset& preset);
  unsigned Name() const { return name_.Get(); }

 private:
  ObjectName name_;
};

class EffectSlot {
 public:
  EffectSlot();
  ~EffectSlot();
  EffectSlot(EffectSlot&&) noexcept = default;
  EffectSlot& operator=(EffectSlot&& other) noexcept;

  // The slot keeps a copy of the effect's properties: the effect may be deleted afterwards.
  void SetEffect(const Effect& effect);
  void SetGain(float gain);
  unsigned Name() const { return name_.Get(); }

 private:
  ObjectName name_;
};

// The listener and the context's global settings.
void SetListenerGain(float gain);
void SetListenerPosition(const float (&position)[3]);
void SetListenerVelocity(const float (&velocity)[3]);
// The forward and up vectors.
void SetListenerOrientation(const float (&forward)[3], const float (&up)[3]);
void SetDopplerFactor(float factor);
void SetSpeedOfSound(float speed);
// AL_INVERSE_DISTANCE_CLAMPED.
void UseInverseDistanceClamped();

}  // namespace Audio::AL
