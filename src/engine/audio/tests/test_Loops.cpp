// Entity loops and music, frame by frame on the null backend.
#include <chrono>
#include <thread>

#include "engine/audio/playback/Emitter.h"
#include "engine/audio/playback/Listener.h"
#include "engine/audio/playback/Loops.h"
#include "engine/audio/playback/Music.h"
#include "engine/audio/playback/Sound.h"
#include "engine/audio/tests/PlaybackTestSupport.h"

namespace {

const bool kBackend = AudioTest::UseBackend(AudioTest::Backend::NULL_OUTPUT);

using namespace AudioTest;
using Audio::GetSourceSlot;

// Loads the tones and starts the audio system. Sources are taken from slot 0 upwards in these
// tests, so the first sound of a test is expected in slot 0 and the next one in slot 1. The lead
// tone is far shorter than the others, so that music soon gets past it.
class Loops : public PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    StartWith({{"sound/hum.wav", ToneFile(220, 1)},
               {"sound/buzz.wav", ToneFile(330, 1)},
               {"sound/lead.wav", ToneFile(440, 0.05)},
               {"sound/loop.wav", ToneFile(880, 1)}});
    hum_ = Audio::RegisterSFX("sound/hum");
    buzz_ = Audio::RegisterSFX("sound/buzz");
  }
  // Runs frames while the loop fades, checking each frame's gain; the number of frames until the
  // source stopped.
  int FadeOut(int slot) {
    // Starts from the gain the source has now and repeats the fade in float, one step of 0.02 per
    // Update down to 0. The comparison is exact, so the arithmetic here has to match that of the
    // fade. The limit of 100 frames ends the loop if the source never stops.
    float expected = SourceFloat(slot, AL_GAIN);
    int frames = 0;
    while (GetSourceSlot(slot).active && frames < 100) {
      Audio::Update();
      ++frames;
      expected = std::max(expected - 0.02f, 0.0f);
      EXPECT_EQ(SourceFloat(slot, AL_GAIN), expected) << "frame " << frames;
    }
    EXPECT_EQ(SourceInt(slot, AL_SOURCE_STATE), AL_STOPPED);
    return frames;
  }

  Audio::sfxHandle_t hum_ = -1, buzz_ = -1;
};

// The gain of a loop that is still being requested, at the volumes these tests run with.
const float kFullGain = Audio::VolumeCurve(0.8f) * 0.8f;

TEST_F(Loops, LoopAddedOnceFadesOut) {
  const float at[3] = {50, 0, 0};
  Audio::UpdateEntityPosition(5, at);
  Audio::AddEntityLoopingSound(5, hum_);
  EXPECT_EQ(SourceInt(0, AL_LOOPING), AL_TRUE);
  EXPECT_EQ(SourceInt(0, AL_BUFFER), ALint(SampleBuffer(hum_)));
  EXPECT_EQ(SourceVector(0, AL_POSITION), (Vector{50, 0, 0}));
  Audio::Update();
  EXPECT_FLOAT_EQ(SourceFloat(0, AL_GAIN), kFullGain);
  EXPECT_EQ(Audio::GetEntityLoopSfx(5), hum_);
  // Not asked for again: it fades, and the slot forgets it at once.
  const int frames = FadeOut(0);
  // A fade takes about gain / 0.02 frames; a gain of 0.5, for instance, would need 25. The
  // tolerance covers the last, partial step.
  EXPECT_NEAR(frames, kFullGain / 0.02f, 1.5);
  EXPECT_EQ(Audio::GetEntityLoopSfx(5), -1);
}

TEST_F(Loops, LoopsKeptAliveFrameByFrame) {
  for (int frame = 0; frame < 5; ++frame) {
    Audio::AddEntityLoopingSound(5, hum_);
    // Removed and added again within one frame: kept.
    Audio::RemoveEntityLoopingSound(5);
    Audio::AddEntityLoopingSound(5, hum_);
    Audio::Update();
  }
  EXPECT_EQ(SourceInt(0, AL_SOURCE_STATE), AL_PLAYING);
  EXPECT_FLOAT_EQ(SourceFloat(0, AL_GAIN), kFullGain);
  // A second active slot would mean that adding the loop again had started another source.
  EXPECT_FALSE(GetSourceSlot(1).active);
  // Removed: it fades.
  Audio::AddEntityLoopingSound(5, hum_);
  // The request made just before is withdrawn within the same frame, so the next Update already
  // takes off the first step of 0.02.
  Audio::RemoveEntityLoopingSound(5);
  Audio::Update();
  EXPECT_FLOAT_EQ(SourceFloat(0, AL_GAIN), kFullGain - 0.02f);
}

TEST_F(Loops, ChangedSampleFadesTheOldAndStartsTheNew) {
  Audio::AddEntityLoopingSound(5, hum_);
  Audio::Update();
  // One source cannot fade one sample while playing another, so the old loop keeps slot 0 until it
  // is silent and the new one starts in slot 1 at full gain.
  Audio::AddEntityLoopingSound(5, buzz_);
  Audio::Update();
  EXPECT_FLOAT_EQ(SourceFloat(0, AL_GAIN), kFullGain - 0.02f);
  ASSERT_TRUE(GetSourceSlot(1).active);
  EXPECT_EQ(SourceInt(1, AL_BUFFER), ALint(SampleBuffer(buzz_)));
  EXPECT_FLOAT_EQ(SourceFloat(1, AL_GAIN), kFullGain);
  EXPECT_EQ(Audio::GetEntityLoopSfx(5), buzz_);
  // A fade from a gain of 0.8 takes 0.8 / 0.02 = 40 steps. The new loop has to be requested in
  // each of these frames or it would fade as well.
  for (int frame = 0; frame < 40; ++frame) {
    Audio::AddEntityLoopingSound(5, buzz_);
    Audio::Update();
  }
  EXPECT_FALSE(GetSourceSlot(0).active);
  EXPECT_TRUE(GetSourceSlot(1).active);
}

TEST_F(Loops, ClearAllFadesEveryLoop) {
  Audio::AddEntityLoopingSound(1, hum_);
  Audio::AddEntityLoopingSound(2, buzz_);
  Audio::Update();
  // Both loops are requested again before the clear. Without that they would fade for lack of a
  // request, and the test would pass even if the clear did nothing.
  Audio::AddEntityLoopingSound(1, hum_);
  Audio::AddEntityLoopingSound(2, buzz_);
  Audio::ClearAllLoopingSounds();
  Audio::Update();
  EXPECT_FLOAT_EQ(SourceFloat(0, AL_GAIN), kFullGain - 0.02f);
  EXPECT_FLOAT_EQ(SourceFloat(1, AL_GAIN), kFullGain - 0.02f);
}

TEST_F(Loops, BadRequestsChangeNothing) {
  // Covers both ends of each range: kMaxEntities is one past the last valid entity, and 100000 is
  // a handle no sample here was given.
  const struct {
    int entity;
    Audio::sfxHandle_t sfx;
  } cases[] = {{Audio::kMaxEntities, hum_}, {-1, hum_}, {5, -1}, {5, 100000}};
  for (const auto& c : cases) Audio::AddEntityLoopingSound(c.entity, c.sfx);
  Audio::RemoveEntityLoopingSound(Audio::kMaxEntities);
  Audio::RemoveEntityLoopingSound(-1);
  Audio::Update();
  EXPECT_FALSE(GetSourceSlot(0).active);
  EXPECT_EQ(Audio::GetEntityLoopSfx(5), -1);
}

TEST_F(Loops, EvictedLoopIsForgottenAtTheEndOfTheFrame) {
  Audio::AddEntityLoopingSound(0, hum_);
  // Together with the loop this occupies every source, so the next sound can only start by taking
  // over a slot, here slot 0.
  for (int sound = 1; sound < Audio::kNumSources; ++sound) {
    Audio::StartLocalSound(Audio::RegisterSFX("sound/loop"));
  }
  Audio::StartLocalSound(buzz_);
  // The entity is still recorded as having this loop although its source is gone, so the request
  // starts nothing new. Update then drops the record, and slot 0 keeps the sound that took it.
  Audio::AddEntityLoopingSound(0, hum_);
  Audio::Update();
  EXPECT_EQ(Audio::GetEntityLoopSfx(0), -1);
  EXPECT_EQ(SourceInt(0, AL_BUFFER), ALint(SampleBuffer(buzz_)));
}

TEST_F(Loops, ShutdownStopsTheLoops) {
  Audio::AddEntityLoopingSound(5, hum_);
  // This shared pointer keeps the sound alive past Shutdown, so its state can still be read
  // afterwards.
  std::shared_ptr<Audio::Sound> loop = GetSourceSlot(0).sound;
  Audio::Shutdown();
  EXPECT_FALSE(loop->playing);
  EXPECT_EQ(loop->source, nullptr);
  ASSERT_TRUE(Audio::Init());
  EXPECT_EQ(Audio::GetEntityLoopSfx(5), -1);
}

class Music : public Loops {
 protected:
  // The source plays in real time, so the frames need pauses for the leading part to end. The wait
  // lasts at most about 500 * 5 ms = 2.5 s and returns without failing, so callers check
  // AL_LOOPING themselves.
  void WaitForLeadingPart() {
    for (int frame = 0; frame < 500 && SourceInt(0, AL_LOOPING) != AL_TRUE; ++frame) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      Audio::Update();
    }
  }
};

TEST_F(Music, LeadingPartThenLoop) {
  Audio::StartMusic("sound/lead", "sound/loop");
  const Audio::sfxHandle_t lead = Audio::RegisterSFX("sound/lead");
  const Audio::sfxHandle_t loop = Audio::RegisterSFX("sound/loop");
  EXPECT_EQ(SourceInt(0, AL_BUFFER), ALint(SampleBuffer(lead)));
  EXPECT_EQ(SourceInt(0, AL_LOOPING), AL_FALSE);
  EXPECT_EQ(SourceInt(0, AL_SOURCE_RELATIVE), AL_TRUE);
  WaitForLeadingPart();
  EXPECT_EQ(SourceInt(0, AL_LOOPING), AL_TRUE);
  EXPECT_EQ(SourceInt(0, AL_BUFFER), ALint(SampleBuffer(loop)));
  EXPECT_EQ(SourceInt(0, AL_SOURCE_STATE), AL_PLAYING);
}

TEST_F(Music, LeadingPartAloneLoopsAfterItsFirstPass) {
  Audio::StartMusic("sound/lead", "");
  WaitForLeadingPart();
  EXPECT_EQ(SourceInt(0, AL_LOOPING), AL_TRUE);
  EXPECT_EQ(SourceInt(0, AL_BUFFER), ALint(SampleBuffer(Audio::RegisterSFX("sound/lead"))));
  EXPECT_EQ(SourceInt(0, AL_SOURCE_STATE), AL_PLAYING);
}

TEST_F(Music, FollowsTheMusicVolumeAndIsReplacedAtOnce) {
  Cvar::SetValue("audio.volume.music", "0.5");
  Audio::StartMusic("", "sound/loop");
  EXPECT_EQ(SourceInt(0, AL_LOOPING), AL_TRUE);
  EXPECT_FLOAT_EQ(SourceFloat(0, AL_GAIN), Audio::VolumeCurve(0.5f) * 0.5f);
  // Unlike an entity loop, replaced music does not fade: its source is stopped within this call.
  // Its slot is released only by the next Update, which is why the new music is in slot 1.
  Audio::StartMusic("sound/hum", "");
  EXPECT_EQ(SourceInt(0, AL_SOURCE_STATE), AL_STOPPED);
  EXPECT_EQ(SourceInt(1, AL_SOURCE_STATE), AL_PLAYING);
  Audio::Update();
  EXPECT_FALSE(GetSourceSlot(0).active);
  // Missing files play the default sample; no names play nothing.
  Audio::StartMusic("sound/missing", "");
  // Slot 0 was released by the Update above, so it is the first free one again.
  EXPECT_EQ(SourceInt(0, AL_BUFFER), ALint(SampleBuffer(Audio::RegisterSFX("sound/null"))));
  Audio::StartMusic("", "");
  Audio::Update();
  Audio::StopMusic();
  // The repeated call checks that stopping is harmless when no music is playing.
  Audio::StopMusic();
  Audio::Update();
  for (int slot = 0; slot < 3; ++slot) EXPECT_FALSE(GetSourceSlot(slot).active) << slot;
}

}  // namespace
