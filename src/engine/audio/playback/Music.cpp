/*
 * Keeps the current music and plays it through AddSound on the local emitter, cutting the old
 * sound off rather than fading it.
 */
#include "engine/audio/playback/Music.h"

#include <memory>

#include "engine/audio/playback/Emitter.h"
#include "engine/audio/playback/Sound.h"
#include "engine/audio/playback/Sources.h"
#include "engine/audio/samples/SampleRegistry.h"

namespace Audio {
namespace {

std::shared_ptr<LoopingSound> music;

}  // namespace

void StartMusic(const std::string& leadingName, const std::string& loopName) {
  if (!AreSourcesInitialized()) return;
  std::shared_ptr<Sample> leading = leadingName.empty() ? nullptr : RegisterSample(leadingName);
  std::shared_ptr<Sample> loop = loopName.empty() ? nullptr : RegisterSample(loopName);
  StopMusic();
  music = std::make_shared<LoopingSound>(std::move(loop), std::move(leading));
  // Set before AddSound, which works out the starting gain from it.
  music->volumeCvar = &musicVolume;
  AddSound(GetLocalEmitter(), music);
}

void StopMusic() {
  if (!music) return;
  if (music->source) music->source->Stop();
  // Lets the next UpdateSources free the slot that still holds the sound.
  music->playing = false;
  music.reset();
}

}  // namespace Audio
