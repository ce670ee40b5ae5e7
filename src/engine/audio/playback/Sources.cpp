/*
 * Owns the fixed set of sources and shares them out. AddSound picks a slot, prepares its source
 * and starts the sound; UpdateSources then steps gain, playback and placement each frame and frees
 * slots whose sound has ended. The owner of a sound may keep it after that, so ReleaseSound clears
 * its source pointer. The array's existence is also the test by which loops, music and the capture
 * test know that audio runs.
 */
#include "engine/audio/playback/Sources.h"

#include <cmath>

#include "engine/audio/playback/Emitter.h"
#include "engine/audio/playback/Recycler.h"
#include "engine/audio/playback/Sound.h"

namespace Audio {
namespace {

constexpr float kGainStep = 0.02f;
// Every sound is added with this priority, so a full table gives up its first slot.
constexpr int kSoundPriority = 1;

std::unique_ptr<AudioSourceSlot[]> sources;

// The first free slot; when all are taken the first holding the lowest priority of at most
// kSoundPriority; -1 when none may be taken.
int ChooseSlot() {
  for (int index = 0; index < kNumSources; ++index) {
    if (!sources[index].active) return index;
  }
  int candidate = -1;
  int bestPriority = kSoundPriority;
  for (int index = 0; index < kNumSources; ++index) {
    const int priority = sources[index].priority;
    // The second test lets in only the first slot of equal priority; later ones must be strictly
    // lower. With every slot at 1, slot 0 is taken.
    if (priority < bestPriority || (candidate == -1 && priority <= bestPriority)) {
      candidate = index;
      bestPriority = priority;
    }
  }
  return candidate;
}

// The slot lets its sound go for good: the sound no longer plays and touches no source.
void ReleaseSound(AudioSourceSlot& slot) {
  if (!slot.sound) return;
  slot.sound->playing = false;
  slot.sound->source = nullptr;
  slot.sound.reset();
  slot.active = false;
}

float StepTowards(float current, float target) {
  // The clamp keeps a step from passing the target: from 0.45 towards 0.44 gives 0.44, not 0.43.
  if (target < current) return std::max(current - kGainStep, target);
  if (target > current) return std::min(current + kGainStep, target);
  return current;
}

}  // namespace

void InitSources() { sources = std::make_unique<AudioSourceSlot[]>(kNumSources); }

void ShutdownSources() {
  // Sounds still held by loops or music must lose their pointers before the sources are destroyed.
  for (int index = kNumSources - 1; index >= 0; --index) ReleaseSound(sources[index]);
  // An array destroys its elements from the last to the first.
  sources.reset();
}

bool AreSourcesInitialized() { return sources != nullptr; }

AudioSourceSlot& GetSourceSlot(int index) { return sources[index]; }

void AddSound(std::shared_ptr<Emitter> emitter, std::shared_ptr<Sound> sound) {
  if (!sources) return;
  const int index = ChooseSlot();
  if (index < 0) return;
  AudioSourceSlot& slot = sources[index];
  if (slot.active) {
    // Stopping first marks the queued buffers as processed, and OpenAL unqueues only those.
    slot.source.Stop();
    slot.source.RemoveAllQueuedBuffers();
    ReleaseSound(slot);
  }
  AL::Source& source = slot.source;
  source.DetachBuffer();
  sound->emitter = std::move(emitter);
  sound->source = &source;
  // Comes before StartOnSource, which may turn looping on; an earlier loop may have left it set on
  // this source.
  source.SetLooping(false);
  sound->StartOnSource(source);
  source.SetReferenceDistance(kReferenceDistance);
  sound->emitter->SetupSound(*sound);
  // SetupSound puts an entity's sound at the entity; this call moves it to the listener when the
  // entity is the listener's.
  sound->emitter->UpdateSound(*sound);
  slot.priority = kSoundPriority;
  slot.active = true;
  sound->currentGain = sound->GetTargetGain();
  source.SetGain(sound->currentGain);
  source.Play();
  sound->playing = true;
  slot.sound = std::move(sound);
}

void UpdateSources() {
  for (int index = 0; index < kNumSources; ++index) {
    AudioSourceSlot& slot = sources[index];
    if (!slot.active) continue;
    Sound& sound = *slot.sound;
    if (sound.playing) {
      // The gain moves before UpdatePlayback, so a fading loop stops in the same frame that it
      // reaches 0.
      sound.currentGain = StepTowards(sound.currentGain, sound.GetTargetGain());
      slot.source.SetGain(sound.currentGain);
      sound.UpdatePlayback();
      if (sound.playing) sound.emitter->UpdateSound(sound);
    }
    if (!sound.playing) ReleaseSound(slot);
  }
}

void StopSourceSounds() {
  if (!sources) return;
  for (int index = 0; index < kNumSources; ++index) {
    AudioSourceSlot& slot = sources[index];
    if (!slot.active) continue;
    slot.source.Stop();
    slot.sound->playing = false;
  }
}

void StartSound(bool hasOrigin, const float (&origin)[3], int entityNum, sfxHandle_t sfx) {
  std::shared_ptr<Sample> sample = GetSampleFromHandle(sfx);
  if (!sources || !sample) return;
  std::shared_ptr<Emitter> emitter;
  if (!hasOrigin && entityNum >= 0 && entityNum < kMaxEntities) {
    emitter = GetEmitterForEntity(entityNum);
  } else {
    // NaN would match no position emitter in GetEmitterForPosition and add a new one at each call.
    if (!std::isfinite(origin[0]) || !std::isfinite(origin[1]) || !std::isfinite(origin[2])) {
      return;
    }
    emitter = GetEmitterForPosition(origin);
  }
  AddSound(std::move(emitter), MakeRecycled<OneShotSound>(std::move(sample)));
}

void StartLocalSound(sfxHandle_t sfx) {
  std::shared_ptr<Sample> sample = GetSampleFromHandle(sfx);
  if (!sources || !sample) return;
  AddSound(GetLocalEmitter(), MakeRecycled<OneShotSound>(std::move(sample)));
}

}  // namespace Audio
