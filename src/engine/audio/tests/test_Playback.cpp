// Sources, sounds, emitters and the listener, frame by frame on the null backend, as OpenAL sees
// them. The backend mixes in real time, so a sound of a second outlives these frames.
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "engine/audio/al/ALError.h"
#include "engine/audio/playback/CaptureTest.h"
#include "engine/audio/playback/Emitter.h"
#include "engine/audio/playback/Listener.h"
#include "engine/audio/playback/Music.h"
#include "engine/audio/playback/Sound.h"
#include "engine/audio/playback/Streams.h"
#include "engine/audio/tests/PlaybackTestSupport.h"
#include "engine/core/Completion.h"

namespace {

// The tests call the audio API, run frames by calling Audio::Update() themselves, and read slots,
// sources and the listener back. Starting a sound reaches OpenAL at once, while freeing slots,
// releasing emitters and streams, and gain steps wait for a frame, so the number and place of the
// Update calls matter. Slots are taken from 0 upward, which lets a test name a sound's slot by its
// order of starting. The backend is chosen during static initialisation, before a test body runs.
const bool kBackend = AudioTest::UseBackend(AudioTest::Backend::NULL_OUTPUT);

using namespace AudioTest;
using Audio::GetSourceSlot;

constexpr float kOrigin[3] = {0, 0, 0};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kAxis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

class Playback : public PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    StartWith({{"sound/long.wav", ToneFile(440, 2)},
               {"sound/other.wav", ToneFile(660, 2)},
               {"sound/short.wav", ToneFile(440, 0.05)}});
    // Registered after StartWith, which supplies the files that these names refer to.
    long_ = Audio::RegisterSFX("sound/long");
    other_ = Audio::RegisterSFX("sound/other");
    short_ = Audio::RegisterSFX("sound/short");
  }
  int ActiveSlots() {
    int active = 0;
    // active counts as 0 or 1 in the sum.
    for (int slot = 0; slot < Audio::kNumSources; ++slot) active += GetSourceSlot(slot).active;
    return active;
  }
  // Polls OpenAL up to 500 times, 5 ms apart, so a source that never stops fails after about 2.5
  // seconds instead of hanging. It runs no frame, so the slot is still active on return until the
  // caller calls Update. The ASSERT leaves just this helper; the calling test goes on.
  void WaitUntilStopped(int slot) {
    for (int tries = 0; tries < 500 && SourceInt(slot, AL_SOURCE_STATE) != AL_STOPPED; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(SourceInt(slot, AL_SOURCE_STATE), AL_STOPPED);
  }

  // Until SetUp registers the samples these hold -1, a handle that starts no sound.
  Audio::sfxHandle_t long_ = -1, other_ = -1, short_ = -1;
};

// The curve is pinned at both ends and lies below the straight line at 0.8, where it gives about
// 0.5495. The gain checks in the other tests build on these values.
TEST(VolumeCurve, EndsAndDefault) {
  EXPECT_EQ(Audio::VolumeCurve(0.0f), 0.0f);
  EXPECT_EQ(Audio::VolumeCurve(1.0f), 1.0f);
  EXPECT_NEAR(Audio::VolumeCurve(0.8f), 0.5495f, 1e-4f);
}

TEST_F(Playback, OneShotAtTheListener) {
  Audio::StartLocalSound(long_);
  ASSERT_TRUE(GetSourceSlot(0).active);
  // The effects volume counts twice: once through the curve and once as the sound's own volume.
  EXPECT_FLOAT_EQ(SourceFloat(0, AL_GAIN), Audio::VolumeCurve(0.8f) * 0.8f);
  // Worked out: 0.5495 * 0.8 = 0.4396.
  EXPECT_NEAR(SourceFloat(0, AL_GAIN), 0.44f, 0.001f);
  EXPECT_FLOAT_EQ(ListenerGain(), Audio::VolumeCurve(0.8f));
  // A relative source at zero sits on the listener, wherever that is.
  EXPECT_EQ(SourceInt(0, AL_SOURCE_RELATIVE), AL_TRUE);
  EXPECT_EQ(SourceVector(0, AL_POSITION), (Vector{0, 0, 0}));
  EXPECT_EQ(SourceInt(0, AL_BUFFER), ALint(SampleBuffer(long_)));
  EXPECT_EQ(SourceInt(0, AL_LOOPING), AL_FALSE);
  EXPECT_EQ(SourceInt(0, AL_SOURCE_STATE), AL_PLAYING);
  EXPECT_EQ(SourceFloat(0, AL_REFERENCE_DISTANCE), 120.0f);
  Audio::Update();
  // The gain is already at its target, so a frame does not move it.
  EXPECT_FLOAT_EQ(SourceFloat(0, AL_GAIN), Audio::VolumeCurve(0.8f) * 0.8f);

  // A one-shot ends with its sample and frees its slot.
  Audio::StartLocalSound(short_);
  // The source has to stop in real time first; the frame after that notices it and frees slot 1,
  // since slot 0 still holds the long sound.
  WaitUntilStopped(1);
  Audio::Update();
  EXPECT_FALSE(GetSourceSlot(1).active);
  EXPECT_TRUE(GetSourceSlot(0).active);
}

TEST_F(Playback, FullTableGivesUpItsFirstSlot) {
  for (int sound = 0; sound < Audio::kNumSources; ++sound) Audio::StartLocalSound(long_);
  EXPECT_EQ(ActiveSlots(), Audio::kNumSources);
  // These references keep both sounds alive after their slots let go, so the evicted one can still
  // be inspected.
  std::shared_ptr<Audio::Sound> first = GetSourceSlot(0).sound;
  std::shared_ptr<Audio::Sound> second = GetSourceSlot(1).sound;
  Audio::StartLocalSound(other_);
  EXPECT_NE(GetSourceSlot(0).sound, first);
  EXPECT_EQ(GetSourceSlot(1).sound, second);
  EXPECT_EQ(SourceInt(0, AL_BUFFER), ALint(SampleBuffer(other_)));
  EXPECT_EQ(SourceInt(0, AL_SOURCE_STATE), AL_PLAYING);
  // The evicted sound is told: it no longer plays and holds no source.
  EXPECT_FALSE(first->playing);
  EXPECT_EQ(first->source, nullptr);
  // Slot 0 now holds the newest sound and is taken again: the choice goes by slot number, not by
  // age.
  Audio::StartLocalSound(long_);
  EXPECT_EQ(SourceInt(0, AL_BUFFER), ALint(SampleBuffer(long_)));
}

TEST_F(Playback, EvictedMusicStopsNothingElse) {
  Audio::StartMusic("sound/long", "");
  // The music already has slot 0, so counting from 1 fills the table exactly.
  for (int sound = 1; sound < Audio::kNumSources; ++sound) Audio::StartLocalSound(long_);
  Audio::StartLocalSound(other_);  // takes slot 0 from the music
  // Slot 0 belongs to another sound by now. Stopping the music must act on the music's own sound,
  // not on the source it once had.
  Audio::StopMusic();
  EXPECT_EQ(SourceInt(0, AL_SOURCE_STATE), AL_PLAYING);
  Audio::Update();
  EXPECT_TRUE(GetSourceSlot(0).active);
  EXPECT_EQ(SourceInt(0, AL_BUFFER), ALint(SampleBuffer(other_)));
}

// Silent 16-bit mono at 8 kHz. The size is in bytes, two per frame: 400 frames are 800 bytes and
// last 50 ms.
Audio::AudioData Pcm(int frames) {
  Audio::AudioData data;
  data.sampleRate = 8000;
  data.byteDepth = 2;
  data.numberOfChannels = 1;
  data.size = 2 * frames;
  data.rawSamples.assign(std::size_t(data.size), '\0');
  return data;
}

TEST_F(Playback, EvictedStreamQueuesNothingOnItsFormerSource) {
  // The error count at the end of the test relies on the OpenAL calls being checked.
  Audio::AL::checkAllCalls.Set(true);
  // A full second of data, so the stream does not run dry before it is evicted.
  Audio::FeedStream(Audio::kCaptureStream, Pcm(8000));
  std::shared_ptr<Audio::StreamingSound> stream = Audio::GetStream(Audio::kCaptureStream);
  ASSERT_TRUE(stream);
  EXPECT_EQ(SourceInt(0, AL_BUFFERS_QUEUED), 1);
  for (int sound = 1; sound < Audio::kNumSources; ++sound) Audio::StartLocalSound(long_);
  Audio::StartLocalSound(other_);
  EXPECT_FALSE(stream->playing);
  // The stream still exists but has lost its source. A buffer queued there now would hit a source
  // playing a static buffer, which OpenAL refuses, so the source must stay static with the other
  // sample.
  Audio::FeedStream(Audio::kCaptureStream, Pcm(800));
  EXPECT_EQ(SourceInt(0, AL_SOURCE_TYPE), AL_STATIC);
  EXPECT_EQ(SourceInt(0, AL_BUFFER), ALint(SampleBuffer(other_)));
  // Drops the test's own reference, which would otherwise keep the stream alive through the next
  // frame.
  stream.reset();
  // Only its table holds it now: the frame releases it and new data starts a new stream.
  Audio::Update();
  EXPECT_FALSE(Audio::GetStream(Audio::kCaptureStream));
  Audio::FeedStream(Audio::kCaptureStream, Pcm(800));
  ASSERT_TRUE(Audio::GetStream(Audio::kCaptureStream));
  EXPECT_TRUE(Audio::GetStream(Audio::kCaptureStream)->playing);
  EXPECT_EQ(capture_.CountContaining("Unhandled OpenAL error"), 0);
}

TEST_F(Playback, GainMovesByTwoHundredthsPerFrame) {
  // At volume 1 both factors of the gain are 1, so the fade starts from exactly 1.
  Cvar::SetValue("audio.volume.effects", "1");
  Audio::StartLocalSound(long_);
  EXPECT_EQ(SourceFloat(0, AL_GAIN), 1.0f);
  Cvar::SetValue("audio.volume.effects", "0");
  float expected = 1.0f;
  int frames = 0;
  // The expected value is stepped with the same float subtraction as the gain, which allows an
  // exact comparison on each frame. From 1 in steps of 0.02 that takes 50 frames, or one more or
  // less through rounding; the limit of 100 ends the loop if it never reaches 0.
  while (expected > 0.0f && frames < 100) {
    Audio::Update();
    expected = std::max(expected - 0.02f, 0.0f);
    ++frames;
    ASSERT_EQ(SourceFloat(0, AL_GAIN), expected) << "frame " << frames;
  }
  EXPECT_NEAR(frames, 50, 1);
  // Silent but still playing; back up at the same pace.
  EXPECT_TRUE(GetSourceSlot(0).active);
  Cvar::SetValue("audio.volume.effects", "1");
  Audio::Update();  // the sound takes the new volume after this frame's step
  Audio::Update();
  EXPECT_FLOAT_EQ(SourceFloat(0, AL_GAIN), 0.02f);
}

// A sound started less than a unit from an existing position emitter joins it and plays from that
// emitter's point, not its own. At offset 0.9 the second sound plays at 100; at 1.1 it gets its
// own emitter at 101.1.
TEST_F(Playback, PositionEmittersAreSharedWithinOneUnit) {
  const struct {
    float offset;
    bool shared;
  } cases[] = {{0.9f, true}, {1.1f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    const float first[3] = {100, 50, 0};
    const float second[3] = {100 + c.offset, 50, 0};
    Audio::StartSound(true, first, -1, long_);
    Audio::StartSound(true, second, -1, long_);
    EXPECT_EQ(GetSourceSlot(0).sound->emitter == GetSourceSlot(1).sound->emitter, c.shared);
    EXPECT_EQ(SourceVector(1, AL_POSITION), (Vector{c.shared ? 100 : 100 + c.offset, 50, 0}));
    EXPECT_EQ(SourceInt(1, AL_SOURCE_RELATIVE), AL_FALSE);
    Audio::StopAllSounds();
    // The first frame frees the slots and the second releases the emitters, so the next case
    // starts again at slot 0 with no emitter left over at 100.
    Audio::Update();
    Audio::Update();
  }
}

TEST_F(Playback, EmittersGoOnceOnlyTheirTableHoldsThem) {
  const float at[3] = {10, 0, 0};
  Audio::StartSound(true, at, -1, long_);
  Audio::StartSound(false, kOrigin, 42, long_);
  // Weak pointers watch the emitters without adding an owner, which would keep them from being
  // released.
  std::weak_ptr<Audio::Emitter> position = GetSourceSlot(0).sound->emitter;
  std::weak_ptr<Audio::Emitter> entity = GetSourceSlot(1).sound->emitter;
  EXPECT_EQ(Audio::GetEmitterForEntity(42), entity.lock());
  Audio::StopAllSounds();
  Audio::Update();  // frees the slots: the sounds go, their emitters stay in their tables
  EXPECT_FALSE(position.expired());
  EXPECT_FALSE(entity.expired());
  Audio::Update();
  EXPECT_TRUE(position.expired());
  EXPECT_TRUE(entity.expired());
  // A new sound near the old point gets an emitter of its own there.
  const float near[3] = {10.5f, 0, 0};
  // At half a unit away, a surviving emitter would have been shared and the position would read
  // 10.
  Audio::StartSound(true, near, -1, long_);
  EXPECT_EQ(SourceVector(0, AL_POSITION), (Vector{10.5f, 0, 0}));
}

TEST_F(Playback, EntitySoundsFollowTheirEntity) {
  const float listenerAt[3] = {500, 0, 0}, listenerVelocity[3] = {1, 2, 3};
  Audio::UpdateEntityPosition(7, listenerAt);
  Audio::UpdateEntityVelocity(7, listenerVelocity);
  // The middle row is filled with nines to show that it is not passed on: OpenAL gets row 0 as the
  // forward vector and row 2 as the up vector.
  const float axis[3][3] = {{0, 1, 0}, {9, 9, 9}, {0, 0, 1}};
  // The entity's position and velocity are recorded first because this call copies them to the
  // OpenAL listener at once, with no frame in between.
  Audio::UpdateListener(7, axis);
  EXPECT_EQ(Audio::GetListenerEntity(), 7);
  Vector listener;
  alGetListener3f(AL_POSITION, &listener[0], &listener[1], &listener[2]);
  EXPECT_EQ(listener, (Vector{500, 0, 0}));
  alGetListener3f(AL_VELOCITY, &listener[0], &listener[1], &listener[2]);
  EXPECT_EQ(listener, (Vector{1, 2, 3}));
  ALfloat orientation[6] = {};
  alGetListenerfv(AL_ORIENTATION, orientation);
  EXPECT_EQ(std::vector<float>(orientation, orientation + 6),
            (std::vector<float>{0, 1, 0, 0, 0, 1}));

  // On the listener's entity: local, without distance or reverb.
  Audio::StartSound(false, kOrigin, 7, long_);
  EXPECT_EQ(SourceInt(0, AL_SOURCE_RELATIVE), AL_TRUE);
  EXPECT_EQ(SourceVector(0, AL_POSITION), (Vector{0, 0, 0}));
  EXPECT_EQ(SourceVector(0, AL_VELOCITY), (Vector{0, 0, 0}));

  const float at[3] = {300, 0, 0}, velocity[3] = {0, 10, 0};
  Audio::UpdateEntityPosition(8, at);
  Audio::UpdateEntityVelocity(8, velocity);
  // The origin passed is zero, yet the source starts at 300: for an entity in the table, its
  // recorded position counts.
  Audio::StartSound(false, kOrigin, 8, long_);
  EXPECT_EQ(SourceInt(1, AL_SOURCE_RELATIVE), AL_FALSE);
  EXPECT_EQ(SourceVector(1, AL_POSITION), (Vector{300, 0, 0}));
  EXPECT_EQ(SourceVector(1, AL_VELOCITY), (Vector{0, 10, 0}));
  const float moved[3] = {400, 5, 0};
  // A move is recorded now and reaches the playing source with the next frame.
  Audio::UpdateEntityPosition(8, moved);
  Audio::Update();
  EXPECT_EQ(SourceVector(1, AL_POSITION), (Vector{400, 5, 0}));

  // Kept as written: an entity outside the table without an origin plays at the origin passed.
  const float origin[3] = {20, 30, 40};
  // kMaxEntities is one past the last valid index.
  Audio::StartSound(false, origin, Audio::kMaxEntities, long_);
  EXPECT_EQ(SourceVector(2, AL_POSITION), (Vector{20, 30, 40}));
}

// Values that are not finite, entities outside the table and unknown handles are dropped whole: no
// record changes, the listener stays put and no sound starts. Good values are set first, so that
// an overwrite would show.
TEST_F(Playback, BadValuesChangeNothing) {
  const float at[3] = {1, 2, 3};
  Audio::UpdateEntityPosition(3, at);
  Audio::UpdateListener(3, kAxis);
  const float bad[][3] = {{kNaN, 0, 0}, {0, std::numeric_limits<float>::infinity(), 0}};
  for (const auto& values : bad) {
    Audio::UpdateEntityPosition(3, values);
    Audio::UpdateEntityVelocity(3, values);
    Audio::StartSound(true, values, -1, long_);
  }
  // The nearest invalid index on each side of the table.
  for (int entity : {-1, Audio::kMaxEntities}) {
    Audio::UpdateEntityPosition(entity, at);
    Audio::UpdateListener(entity, kAxis);
  }
  EXPECT_EQ(Audio::GetEntityRecord(3).position[0], 1.0f);
  EXPECT_EQ(Audio::GetEntityRecord(3).velocity[0], 0.0f);
  // A NaN in the axis changes nothing, the listener entity neither.
  const float moved[3] = {9, 9, 9};
  // Entity 4 stands elsewhere, so a listener that switched to it despite the bad axis would read
  // 9, 9, 9 instead of 1, 2, 3.
  Audio::UpdateEntityPosition(4, moved);
  float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, kNaN}};
  Audio::UpdateListener(4, axis);
  EXPECT_EQ(Audio::GetListenerEntity(), 3);
  Vector listener;
  alGetListener3f(AL_POSITION, &listener[0], &listener[1], &listener[2]);
  EXPECT_EQ(listener, (Vector{1, 2, 3}));
  for (Audio::sfxHandle_t sfx : {-1, 100000}) {
    Audio::StartLocalSound(sfx);
    Audio::StartSound(false, kOrigin, 1, sfx);
  }
  // Covers the sounds started at bad positions as well as those with bad handles.
  EXPECT_EQ(ActiveSlots(), 0);
}

TEST_F(Playback, StopAllSoundsFreesTheSlotsAtTheNextFrame) {
  Audio::StartMusic("sound/long", "");
  Audio::StartLocalSound(long_);
  Audio::StartSound(true, kOrigin, -1, other_);
  // Stopping acts on the sources at once, but the slots stay active until a frame collects them.
  // Code that looks at slots between the two calls still sees them in use.
  Audio::StopAllSounds();
  for (int slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(SourceInt(slot, AL_SOURCE_STATE), AL_STOPPED) << slot;
    EXPECT_TRUE(GetSourceSlot(slot).active) << slot;
  }
  Audio::Update();
  EXPECT_EQ(ActiveSlots(), 0);
}

TEST_F(Playback, MuteSwitches) {
  const float unmuted = Audio::VolumeCurve(0.8f);
  // Muting takes both the switch and the window state. The first two rows of each group have just
  // one of them and keep the normal gain.
  const struct {
    const char *muteSwitch, *state;
    bool on, stateOn;
    float gain;
  } cases[] = {
      {"audio.muteWhenMinimized", "com_minimized", false, true, unmuted},
      {"audio.muteWhenMinimized", "com_minimized", true, false, unmuted},
      {"audio.muteWhenMinimized", "com_minimized", true, true, 0},
      {"audio.muteWhenUnfocused", "com_unfocused", false, true, unmuted},
      {"audio.muteWhenUnfocused", "com_unfocused", true, false, unmuted},
      {"audio.muteWhenUnfocused", "com_unfocused", true, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.muteSwitch << " " << c.on << " " << c.stateOn);
    Cvar::SetValue(c.muteSwitch, c.on ? "1" : "0");
    Cvar_Set(c.state, c.stateOn ? "1" : "0");
    Audio::Update();
    EXPECT_EQ(ListenerGain(), c.gain);
    // Both are put back, so that a row cannot be muted by the one before it.
    Cvar::SetValue(c.muteSwitch, "0");
    Cvar_Set(c.state, "0");
  }
  // Also shows that the mute is gone: the curve gives 1 for full volume.
  Cvar::SetValue("audio.volume.master", "1");
  Audio::Update();
  EXPECT_EQ(ListenerGain(), 1.0f);
}

TEST_F(Playback, StreamEndsWhenItRunsDry) {
  Audio::FeedStream(3, Pcm(400));
  // Held weakly, since a strong reference here would keep the stream from ever being released.
  std::weak_ptr<Audio::StreamingSound> stream = Audio::GetStream(3);
  ASSERT_FALSE(stream.expired());
  EXPECT_EQ(SourceInt(0, AL_SOURCE_RELATIVE), AL_TRUE);
  // A stream takes the curve's value alone, about 0.55, without the second factor of 0.8 that a
  // one-shot gets.
  EXPECT_EQ(SourceFloat(0, AL_GAIN), Audio::VolumeCurve(0.8f));
  Audio::FeedStream(3, Pcm(400));
  EXPECT_EQ(SourceInt(0, AL_BUFFERS_QUEUED), 2);
  // The two chunks last 100 ms together. The loop allows at least 2.5 seconds, and it must run
  // frames, because a frame is what releases a stream that has run dry.
  for (int frame = 0; frame < 500 && !stream.expired(); ++frame) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Audio::Update();
  }
  EXPECT_TRUE(stream.expired());
  EXPECT_FALSE(Audio::GetStream(3));
  EXPECT_FALSE(GetSourceSlot(0).active);
  Audio::FeedStream(3, Pcm(400));
  EXPECT_TRUE(Audio::GetStream(3));
  EXPECT_EQ(SourceInt(0, AL_SOURCE_STATE), AL_PLAYING);
  // Data OpenAL cannot take starts the stream but queues nothing.
  Audio::AudioData odd = Pcm(10);
  // Three bytes are not a whole number of 16-bit mono frames.
  odd.size = 3;
  Audio::FeedStream(4, odd);
  EXPECT_TRUE(Audio::GetStream(4));
  EXPECT_EQ(SourceInt(1, AL_BUFFERS_QUEUED), 0);
}

// A capture test counts as running once it is started, even when no device could be opened. It
// then produces no stream, and stopping it does not report a stopped capture.
TEST_F(Playback, CaptureTestWithoutACaptureDevice) {
  Audio::StartCaptureTest();
  EXPECT_TRUE(Audio::IsCaptureTestRunning());
  EXPECT_EQ(capture_.CountContaining("Could not open the default OpenAL capture device."), 1);
  EXPECT_EQ(capture_.CountContaining("Starting the sound capture test"), 1);
  const std::size_t lines = capture_.Lines().size();
  Audio::StartCaptureTest();
  // Starting again while it runs does nothing, so no line is added to the log.
  EXPECT_EQ(capture_.Lines().size(), lines);
  Audio::Update();
  EXPECT_FALSE(Audio::GetStream(Audio::kCaptureStream));
  Audio::StopCaptureTest();
  EXPECT_FALSE(Audio::IsCaptureTestRunning());
  EXPECT_EQ(capture_.CountContaining("Stopped the OpenAL capture"), 0);
  // Every start tries again.
  Audio::StartCaptureTest();
  EXPECT_EQ(capture_.CountContaining("Could not open the default OpenAL capture device."), 2);
}

TEST_F(Playback, StoppedSystemIgnoresEverything) {
  // Read before the shutdown, to show that the later UpdateListener call leaves it alone.
  const int listener = Audio::GetListenerEntity();
  Audio::Shutdown();
  Audio::StartLocalSound(0);
  Audio::StartSound(true, kOrigin, -1, 0);
  Audio::StartMusic("sound/long", "sound/long");
  Audio::StopMusic();
  Audio::FeedStream(0, Pcm(100));
  Audio::UpdateEntityPosition(1, kOrigin);
  Audio::UpdateListener(1, kAxis);
  Audio::StartCaptureTest();
  EXPECT_FALSE(Audio::IsCaptureTestRunning());
  EXPECT_EQ(Audio::GetListenerEntity(), listener);
  EXPECT_EQ(capture_.CountContaining("Warn"), 0);
}

}  // namespace

namespace {

// Completes one argument of a command line and keeps the candidates without their descriptions.
// They are sorted so that the checks do not depend on the order in which files are listed.
std::vector<std::string> Candidates(const std::string& line, int argNum) {
  std::vector<std::string> candidates;
  for (const auto& [candidate, description] : Cmd::CompleteArgument(Cmd::SplitArgs(line), argNum)) {
    candidates.push_back(candidate);
  }
  std::ranges::sort(candidates);
  return candidates;
}

TEST_F(Playback, CommandsCompletePackagedFiles) {
  // sound/null.wav is listed although SetUp does not name it, because the started system's package
  // holds it too.
  const std::vector<std::string> sounds = {"sound/long.wav", "sound/null.wav", "sound/other.wav",
                                           "sound/short.wav"};
  EXPECT_EQ(Candidates("playSound sound/", 1), sounds);
  EXPECT_EQ(Candidates("playSound sound/long sound/o", 2),
            (std::vector<std::string>{"sound/other.wav"}));
  EXPECT_EQ(Candidates("playMusic sound/s", 1), (std::vector<std::string>{"sound/short.wav"}));
  // playMusic completes its first argument but offers nothing for the second, unlike playSound
  // above.
  EXPECT_TRUE(Candidates("playMusic sound/long sound/", 2).empty());
  // A directory comes once for each file in it, as every file completion gives it.
  EXPECT_EQ(Candidates("playSound so", 1), std::vector<std::string>(sounds.size(), "sound/"));
}

}  // namespace
