// The audio system on packages of short tones, with OpenAL's view of the sources and the listener.
#pragma once

#include <AL/al.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "WavWriter.h"
#include "engine/audio/Audio.h"
#include "engine/audio/playback/Sources.h"
#include "engine/audio/samples/Sample.h"
#include "engine/audio/tests/AudioTestSupport.h"

namespace AudioTest {

using Vector = std::array<float, 3>;

// A mono 16-bit tone file.
inline std::string ToneFile(double frequency, double seconds, std::uint32_t rate = 22050,
                            double amplitude = 0.5) {
  WavWriter::WavFile file;
  file.sampleRate = rate;
  file.samples = WavWriter::Tone16(frequency, rate, std::uint32_t(rate * seconds), 1, amplitude);
  return WavWriter::Write(file);
}

inline unsigned SourceName(int slot) { return Audio::GetSourceSlot(slot).source.Name(); }

inline float SourceFloat(int slot, ALenum property) {
  ALfloat value = -1;
  alGetSourcef(SourceName(slot), property, &value);
  return value;
}

inline ALint SourceInt(int slot, ALenum property) {
  ALint value = -1;
  alGetSourcei(SourceName(slot), property, &value);
  return value;
}

inline Vector SourceVector(int slot, ALenum property) {
  Vector value{-1, -1, -1};
  alGetSource3f(SourceName(slot), property, &value[0], &value[1], &value[2]);
  return value;
}

inline float ListenerGain() {
  ALfloat gain = -1;
  alGetListenerf(AL_GAIN, &gain);
  return gain;
}

inline unsigned SampleBuffer(Audio::sfxHandle_t sfx) {
  return Audio::GetSampleFromHandle(sfx)->GetBuffer().Name();
}

// Packages with the default sample and the given sound files; the audio system stopped at the end
// and every volume back at its default.
class PlaybackTest : public AudioPakTest {
 protected:
  void StartWith(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::pair<std::string, std::string>> all = {{"sound/null.wav", SilentWav()}};
    all.insert(all.end(), files.begin(), files.end());
    AddPak("base", all);
    LoadPaks({"base"});
    ASSERT_TRUE(Audio::Init());
  }
  void TearDown() override {
    Audio::Shutdown();
    for (const char* name :
         {"audio.volume.master", "audio.volume.effects", "audio.volume.music",
          "audio.reverbIntensity", "audio.dopplerExaggeration", "audio.muteWhenMinimized",
          "audio.muteWhenUnfocused", "audio.al.checkAllCalls"}) {
      Cvar_Reset(name);
    }
    AudioPakTest::TearDown();
  }
};

}  // namespace AudioTest
