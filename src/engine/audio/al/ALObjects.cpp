/*
 * Implements the owners of OpenAL objects and thin setters for sources, effects, slots and the
 * listener. Generate and Destroy make and delete the names for all four kinds of owner, with 0
 * meaning that nothing is held. Buffers pass between owners: queuing hands a name to the source,
 * popping wraps it in a Buffer again. For reverb, a preset fills an effect, the effect is loaded
 * into a slot, and sources send to the slot by name. The macro must come before efx.h, which
 * declares the EFX functions only when it is defined.
 */
#define AL_ALEXT_PROTOTYPES
#include "engine/audio/al/ALObjects.h"

#include <AL/al.h>
#include <AL/efx.h>

#include <algorithm>

#include "engine/audio/al/ALError.h"

namespace Audio::AL {
namespace {

using GenFunction = decltype(&alGenBuffers);
using DeleteFunction = decltype(&alDeleteBuffers);

// The name starts at 0, so a failed generation leaves an owner that Destroy treats as empty.
template <GenFunction gen>
unsigned Generate() {
  ALuint name = 0;
  gen(1, &name);
  CheckCall(__LINE__);
  return name;
}

template <DeleteFunction del>
void Destroy(ObjectName& name) {
  // Release zeroes the owner before the deletion, so destroying the same owner again does nothing.
  ALuint released = name.Release();
  if (released == 0) return;
  del(1, &released);
  CheckCall(__LINE__);
}

// The OpenAL format of a depth and channel count, or 0 when OpenAL has none.
ALenum FormatOf(int byteDepth, int numberOfChannels) {
  if (byteDepth == 1 && numberOfChannels == 1) return AL_FORMAT_MONO8;
  if (byteDepth == 1 && numberOfChannels == 2) return AL_FORMAT_STEREO8;
  if (byteDepth == 2 && numberOfChannels == 1) return AL_FORMAT_MONO16;
  if (byteDepth == 2 && numberOfChannels == 2) return AL_FORMAT_STEREO16;
  return 0;
}

}  // namespace

Buffer::Buffer() : name_(Generate<alGenBuffers>()) {}

Buffer::~Buffer() { Destroy<alDeleteBuffers>(name_); }

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    // The old buffer must go first: moving the name in overwrites it, and the old one could no
    // longer be deleted.
    Destroy<alDeleteBuffers>(name_);
    name_ = std::move(other.name_);
  }
  return *this;
}

int Buffer::Feed(const AudioData& audioData) {
  ALenum format = FormatOf(audioData.byteDepth, audioData.numberOfChannels);
  // The size test keeps alBufferData from reading past the end of rawSamples. Two bytes and one
  // channel map to AL_FORMAT_MONO16, while six channels have no format here and are refused.
  if (format == 0 || audioData.size < 0 ||
      std::size_t(audioData.size) > audioData.rawSamples.size()) {
    return AL_INVALID_VALUE;
  }
  // With checking on, an error left by an earlier call is logged and cleared here, so that it is
  // not returned as the upload's own.
  if (checkAllCalls.Get()) CheckError(__LINE__);
  alBufferData(name_.Get(), format, audioData.rawSamples.data(), audioData.size,
               audioData.sampleRate);
  // Read even with checking off, because the caller depends on the result.
  return CheckError(-1);
}

void Buffer::Delete() { Destroy<alDeleteBuffers>(name_); }

Source::Source() : name_(Generate<alGenSources>()) {}

Source::~Source() {
  // A moved-from source has no object to query or empty.
  if (name_.Get() == 0) return;
  // Queued buffers have no other owner, since QueueBuffer released them; deleting the source alone
  // would leak them.
  RemoveAllQueuedBuffers();
  Destroy<alDeleteSources>(name_);
}

Source& Source::operator=(Source&& other) noexcept {
  if (this != &other) {
    if (name_.Get() != 0) RemoveAllQueuedBuffers();
    Destroy<alDeleteSources>(name_);
    name_ = std::move(other.name_);
    // The remembered flag and sends describe the OpenAL object, so they move with its name. Stale
    // values would make the setters skip changes that the new object needs.
    relative_ = other.relative_;
    std::ranges::copy(other.sends_, sends_);
  }
  return *this;
}

void Source::Play() {
  alSourcePlay(name_.Get());
  CheckCall(__LINE__);
}

void Source::Stop() {
  alSourceStop(name_.Get());
  CheckCall(__LINE__);
}

bool Source::IsStopped() {
  ALint state = 0;
  alGetSourcei(name_.Get(), AL_SOURCE_STATE, &state);
  CheckCall(__LINE__);
  // A source that was never played is in its initial state, not stopped, and gives false; so does
  // a failed query, which leaves 0.
  return state == AL_STOPPED;
}

void Source::SetBuffer(const Buffer& buffer) {
  // The caller must keep the buffer as long as it is attached: OpenAL refuses to delete a buffer
  // that a source uses.
  alSourcei(name_.Get(), AL_BUFFER, ALint(buffer.Name()));
  CheckCall(__LINE__);
}

void Source::SetLooping(bool loop) {
  alSourcei(name_.Get(), AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
  CheckCall(__LINE__);
}

void Source::SetRelative(bool relative) {
  // The initial -1 equals neither 0 nor 1, so the first call on a new source reaches OpenAL
  // whatever the value.
  if (relative_ == int(relative)) return;
  relative_ = int(relative);
  alSourcei(name_.Get(), AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
  CheckCall(__LINE__);
}

void Source::SetGain(float gain) {
  alSourcef(name_.Get(), AL_GAIN, gain);
  CheckCall(__LINE__);
}

void Source::SetPosition(const float (&position)[3]) {
  alSource3f(name_.Get(), AL_POSITION, position[0], position[1], position[2]);
  CheckCall(__LINE__);
}

void Source::SetVelocity(const float (&velocity)[3]) {
  alSource3f(name_.Get(), AL_VELOCITY, velocity[0], velocity[1], velocity[2]);
  CheckCall(__LINE__);
}

void Source::SetReferenceDistance(float distance) {
  alSourcef(name_.Get(), AL_REFERENCE_DISTANCE, distance);
  CheckCall(__LINE__);
}

void Source::SetAuxiliarySend(int send, unsigned effectSlot) {
  // Sends 0 to 3 are remembered; a higher number skips the cache and is set on each call. The
  // unknown mark differs from 0, so even a first request for no slot goes through.
  if (send >= 0 && send < kRememberedSends) {
    if (sends_[send] == effectSlot) return;
    sends_[send] = effectSlot;
  }
  // The three integers are the slot, the send number and the filter, in that order.
  alSource3i(name_.Get(), AL_AUXILIARY_SEND_FILTER, ALint(effectSlot), send, AL_FILTER_NULL);
  CheckCall(__LINE__);
}

void Source::DetachBuffer() {
  alSourcei(name_.Get(), AL_BUFFER, 0);
  CheckCall(__LINE__);
}

void Source::QueueBuffer(Buffer buffer) {
  // Releasing the name keeps the parameter's destructor from deleting a buffer that is now queued.
  // Until PopBuffer takes it back, the source is responsible for it.
  ALuint name = buffer.name_.Release();
  alSourceQueueBuffers(name_.Get(), 1, &name);
  CheckCall(__LINE__);
}

Buffer Source::PopBuffer() {
  ALuint name = 0;
  // OpenAL only hands back buffers it has finished with, so check GetNumProcessedBuffers or stop
  // the source first. On failure the name stays 0 and the result is an empty owner.
  alSourceUnqueueBuffers(name_.Get(), 1, &name);
  CheckCall(__LINE__);
  return Buffer(name);
}

int Source::GetNumQueuedBuffers() {
  ALint count = 0;
  alGetSourcei(name_.Get(), AL_BUFFERS_QUEUED, &count);
  CheckCall(__LINE__);
  return count;
}

int Source::GetNumProcessedBuffers() {
  ALint count = 0;
  alGetSourcei(name_.Get(), AL_BUFFERS_PROCESSED, &count);
  CheckCall(__LINE__);
  return count;
}

void Source::RemoveAllQueuedBuffers() {
  ALint type = 0;
  alGetSourcei(name_.Get(), AL_SOURCE_TYPE, &type);
  CheckCall(__LINE__);
  // A source given its buffer by SetBuffer is static: that buffer belongs to the caller and must
  // not be deleted here.
  if (type != AL_STREAMING) return;
  // Stopping marks the whole queue as processed; while playing, the buffers not yet finished could
  // not be unqueued.
  Stop();
  // Each returned Buffer is a temporary, so it deletes its OpenAL buffer at once. The count is
  // read one time: with two queued, the loop runs for 2 and 1.
  for (int count = GetNumQueuedBuffers(); count > 0; --count) PopBuffer();
}

ReverbPreset::ReverbPreset(const EFXEAXREVERBPROPERTIES& properties)
    : density(properties.flDensity),
      diffusion(properties.flDiffusion),
      gain(properties.flGain),
      gainHF(properties.flGainHF),
      gainLF(properties.flGainLF),
      decayTime(properties.flDecayTime),
      decayHFRatio(properties.flDecayHFRatio),
      decayLFRatio(properties.flDecayLFRatio),
      reflectionsGain(properties.flReflectionsGain),
      reflectionsDelay(properties.flReflectionsDelay),
      lateReverbGain(properties.flLateReverbGain),
      lateReverbDelay(properties.flLateReverbDelay),
      echoTime(properties.flEchoTime),
      echoDepth(properties.flEchoDepth),
      modulationTime(properties.flModulationTime),
      modulationDepth(properties.flModulationDepth),
      airAbsorptionGainHF(properties.flAirAbsorptionGainHF),
      hfReference(properties.flHFReference),
      lfReference(properties.flLFReference),
      decayHFLimit(properties.iDecayHFLimit) {}

Effect::Effect() : name_(Generate<alGenEffects>()) {}

Effect::~Effect() { Destroy<alDeleteEffects>(name_); }

Effect& Effect::operator=(Effect&& other) noexcept {
  if (this != &other) {
    Destroy<alDeleteEffects>(name_);
    name_ = std::move(other.name_);
  }
  return *this;
}

void Effect::ApplyReverbPreset(const ReverbPreset& preset) {
  const ALuint name = name_.Get();
  // The type has to be set before the properties, which OpenAL accepts only on an effect of the
  // matching type.
  alEffecti(name, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
  CheckCall(__LINE__);
  const struct {
    ALenum property;
    float value;
  } properties[] = {
      {AL_EAXREVERB_DENSITY, preset.density},
      {AL_EAXREVERB_DIFFUSION, preset.diffusion},
      {AL_EAXREVERB_GAIN, preset.gain},
      {AL_EAXREVERB_GAINHF, preset.gainHF},
      {AL_EAXREVERB_GAINLF, preset.gainLF},
      {AL_EAXREVERB_DECAY_TIME, preset.decayTime},
      {AL_EAXREVERB_DECAY_HFRATIO, preset.decayHFRatio},
      {AL_EAXREVERB_DECAY_LFRATIO, preset.decayLFRatio},
      {AL_EAXREVERB_REFLECTIONS_GAIN, preset.reflectionsGain},
      {AL_EAXREVERB_REFLECTIONS_DELAY, preset.reflectionsDelay},
      {AL_EAXREVERB_LATE_REVERB_GAIN, preset.lateReverbGain},
      {AL_EAXREVERB_LATE_REVERB_DELAY, preset.lateReverbDelay},
      {AL_EAXREVERB_ECHO_TIME, preset.echoTime},
      {AL_EAXREVERB_ECHO_DEPTH, preset.echoDepth},
      {AL_EAXREVERB_MODULATION_TIME, preset.modulationTime},
      {AL_EAXREVERB_MODULATION_DEPTH, preset.modulationDepth},
      {AL_EAXREVERB_AIR_ABSORPTION_GAINHF, preset.airAbsorptionGainHF},
      {AL_EAXREVERB_HFREFERENCE, preset.hfReference},
      {AL_EAXREVERB_LFREFERENCE, preset.lfReference},
  };
  // Each property is checked on its own, so a rejected value does not keep the later ones from
  // being set.
  for (const auto& [property, value] : properties) {
    alEffectf(name, property, value);
    CheckCall(__LINE__);
  }
  // This property is an integer switch, so it cannot go through the table of floats above.
  alEffecti(name, AL_EAXREVERB_DECAY_HFLIMIT, preset.decayHFLimit);
  CheckCall(__LINE__);
}

EffectSlot::EffectSlot() : name_(Generate<alGenAuxiliaryEffectSlots>()) {}

EffectSlot::~EffectSlot() { Destroy<alDeleteAuxiliaryEffectSlots>(name_); }

EffectSlot& EffectSlot::operator=(EffectSlot&& other) noexcept {
  if (this != &other) {
    // The old slot is deleted before its name is overwritten, as with buffers.
    Destroy<alDeleteAuxiliaryEffectSlots>(name_);
    name_ = std::move(other.name_);
  }
  return *this;
}

void EffectSlot::SetEffect(const Effect& effect) {
  // Later changes to the effect do not reach the slot until it is set again.
  alAuxiliaryEffectSloti(name_.Get(), AL_EFFECTSLOT_EFFECT, ALint(effect.Name()));
  CheckCall(__LINE__);
}

void EffectSlot::SetGain(float gain) {
  alAuxiliaryEffectSlotf(name_.Get(), AL_EFFECTSLOT_GAIN, gain);
  CheckCall(__LINE__);
}

void SetListenerGain(float gain) {
  alListenerf(AL_GAIN, gain);
  CheckCall(__LINE__);
}

void SetListenerPosition(const float (&position)[3]) {
  alListener3f(AL_POSITION, position[0], position[1], position[2]);
  CheckCall(__LINE__);
}

void SetListenerVelocity(const float (&velocity)[3]) {
  alListener3f(AL_VELOCITY, velocity[0], velocity[1], velocity[2]);
  CheckCall(__LINE__);
}

void SetListenerOrientation(const float (&forward)[3], const float (&up)[3]) {
  // OpenAL takes both vectors as one array of six floats, forward first and up second.
  const ALfloat orientation[6] = {forward[0], forward[1], forward[2], up[0], up[1], up[2]};
  alListenerfv(AL_ORIENTATION, orientation);
  CheckCall(__LINE__);
}

void SetDopplerFactor(float factor) {
  alDopplerFactor(factor);
  CheckCall(__LINE__);
}

void SetSpeedOfSound(float speed) {
  alSpeedOfSound(speed);
  CheckCall(__LINE__);
}

void UseInverseDistanceClamped() {
  // Within the reference distance the gain no longer rises. With the rolloff factor at its default
  // of 1, a reference of 100 gives full gain up to 100 and half at 200.
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  CheckCall(__LINE__);
}

}  // namespace Audio::AL
