// Reverb presets, the three reverb slots and "testReverb", on the null backend.
#define AL_ALEXT_PROTOTYPES
#include <AL/alc.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>

#include <cmath>
#include <limits>

#include "engine/audio/al/ALError.h"
#include "engine/audio/effects/Reverb.h"
#include "engine/audio/effects/ReverbPresetList.h"
#include "engine/audio/playback/Emitter.h"
#include "engine/audio/tests/PlaybackTestSupport.h"
#include "engine/core/Completion.h"

namespace {

// The tests change reverb through game requests and the console command, then read back each
// slot's preset name and its gain in OpenAL. A slot's gain is the requested ratio times the
// intensity setting, and game requests reach OpenAL with the next Audio::Update(), so frames are
// run between request and check. A running reverb test hides the game's requests until it is
// stopped. The backend is chosen during static initialisation.
const bool kBackend = AudioTest::UseBackend(AudioTest::Backend::NULL_OUTPUT);

using namespace AudioTest;

float SlotGain(int slot) {
  // No slot can have a gain of -1, so a query that failed would stand out.
  ALfloat gain = -1;
  alGetAuxiliaryEffectSlotf(Audio::GetReverbSlotName(slot), AL_EFFECTSLOT_GAIN, &gain);
  return gain;
}

std::vector<float> SlotGains() { return {SlotGain(0), SlotGain(1), SlotGain(2)}; }

class Reverb : public PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    // No samples of its own: these tests look at effect state and not at sound.
    StartWith({});
  }
  void Command(const std::string& text) { Cmd::ExecuteCommandLine(text, false); }
  std::vector<std::string> Presets() {
    return {Audio::GetReverbSlotPreset(0), Audio::GetReverbSlotPreset(1),
            Audio::GetReverbSlotPreset(2)};
  }
};

TEST(ReverbPresets, TheHeadersPresetsInItsOrder) {
  // The presets need no running audio system, so this test does without the fixture.
  Audio::InitReverbPresets();
  const std::vector<std::string>& names = Audio::GetReverbPresetNames();
  ASSERT_EQ(names.size(), 113u);
  EXPECT_EQ(names.front(), "generic");
  EXPECT_EQ(names[1], "paddedcell");
  EXPECT_EQ(names[26], "castle_smallroom");
  EXPECT_EQ(names.back(), "smallwaterroom");
  for (const std::string& name : names) {
    EXPECT_NE(Audio::GetReverbPreset(name), nullptr) << name;
  }
  // Lookup is case-sensitive, and the names are in lower case.
  EXPECT_EQ(Audio::GetReverbPreset("GENERIC"), nullptr);
  EXPECT_EQ(Audio::GetReverbPreset("Generic"), nullptr);
  // The name list is the header's: each macro's values under its lower-cased name.
  int index = 0;
// The header's macros are brace lists, so each must first initialise a named struct before its
// fields can be read. names[index] pairs the macro with the name at the same place in the list,
// which makes a wrong order show up as differing values.
#define CHECK_PRESET(NAME)                                                        \
  {                                                                               \
    const EFXEAXREVERBPROPERTIES header = EFX_REVERB_PRESET_##NAME;               \
    const Audio::AL::ReverbPreset* preset = Audio::GetReverbPreset(names[index]); \
    EXPECT_EQ(preset->decayTime, header.flDecayTime) << #NAME;                    \
    EXPECT_EQ(preset->lateReverbDelay, header.flLateReverbDelay) << #NAME;        \
    ++index;                                                                      \
  }
  CORVEX_REVERB_PRESETS(CHECK_PRESET)
#undef CHECK_PRESET
}

TEST_F(Reverb, PresetFieldsReachTheEffect) {
  // Without this, a property that OpenAL refused might show just as a wrong value and not in the
  // error count below.
  Audio::AL::checkAllCalls.Set(true);
  for (const char* name : {"generic", "cave", "underwater", "smallwaterroom"}) {
    SCOPED_TRACE(name);
    const Audio::AL::ReverbPreset& preset = *Audio::GetReverbPreset(name);
    Audio::AL::Effect effect;
    // Writes the whole preset into an effect object made for this test, so the slots are not
    // touched.
    effect.ApplyReverbPreset(preset);
    auto get = [&](ALenum property) {
      // Starts outside the valid range, so a failed query cannot pass for a real value.
      ALfloat value = -1;
      alGetEffectf(effect.Name(), property, &value);
      return value;
    };
    ALint type = 0, limit = -1;
    alGetEffecti(effect.Name(), AL_EFFECT_TYPE, &type);
    alGetEffecti(effect.Name(), AL_EAXREVERB_DECAY_HFLIMIT, &limit);
    EXPECT_EQ(type, AL_EFFECT_EAXREVERB);
    EXPECT_EQ(limit, preset.decayHFLimit);
    EXPECT_FLOAT_EQ(get(AL_EAXREVERB_DENSITY), preset.density);
    EXPECT_FLOAT_EQ(get(AL_EAXREVERB_GAIN), preset.gain);
    EXPECT_FLOAT_EQ(get(AL_EAXREVERB_DECAY_TIME), preset.decayTime);
    EXPECT_FLOAT_EQ(get(AL_EAXREVERB_REFLECTIONS_DELAY), preset.reflectionsDelay);
    EXPECT_FLOAT_EQ(get(AL_EAXREVERB_ECHO_DEPTH), preset.echoDepth);
    EXPECT_FLOAT_EQ(get(AL_EAXREVERB_LFREFERENCE), preset.lfReference);
  }
  EXPECT_EQ(capture_.CountContaining("Unhandled OpenAL error"), 0);
}

TEST_F(Reverb, ThreeSendsForPositionedSources) {
  ALCint sends = 0;
  // Asks the device of the current context, which is where OpenAL keeps the number of sends
  // granted.
  alcGetIntegerv(alcGetContextsDevice(alcGetCurrentContext()), ALC_MAX_AUXILIARY_SENDS, 1, &sends);
  EXPECT_EQ(sends, 3);
  EXPECT_EQ(capture_.CountContaining("auxiliary sends"), 0);
  // Every send call succeeds: send 2 needs the third send the context asked for.
  Audio::AL::checkAllCalls.Set(true);
  const float at[3] = {100, 0, 0};
  // The positioned sound uses the reverb sends and the local one has no reverb, so both ways of
  // setting up a source run under error checking.
  Audio::StartSound(true, at, -1, Audio::RegisterSFX("sound/null"));
  Audio::StartLocalSound(Audio::RegisterSFX("sound/null"));
  Audio::Update();
  EXPECT_EQ(capture_.CountContaining("Unhandled OpenAL error"), 0);
}

TEST_F(Reverb, GameRequests) {
  EXPECT_EQ(Presets(), (std::vector<std::string>{"generic", "generic", "generic"}));
  Audio::Update();
  EXPECT_EQ(SlotGains(), (std::vector<float>{1, 1, 1}));

  Audio::SetReverb(0, "GENERIC", 0.5f);
  EXPECT_EQ(capture_.CountContaining("Warn: Reverb preset 'GENERIC' doesn't exist."), 1);
  Audio::SetReverb(0, "cave", 0.5f);
  // "none" sets the gain to 0 but leaves the slot's preset name as it was, which is why slot 1
  // still reads "generic" below.
  Audio::SetReverb(1, "none", 0.7f);
  Audio::SetReverb(2, "generic", 0.25f);
  EXPECT_EQ(Presets(), (std::vector<std::string>{"cave", "generic", "generic"}));
  // A ratio takes effect at the next frame.
  EXPECT_EQ(SlotGains(), (std::vector<float>{1, 1, 1}));
  Audio::Update();
  EXPECT_EQ(SlotGains(), (std::vector<float>{0.5f, 0, 0.25f}));

  // The intensity scales each ratio: 0.5 * 0.5 = 0.25 for slot 0 and 0.25 * 0.5 = 0.125 for slot
  // 2.
  Cvar::SetValue("audio.reverbIntensity", "0.5");
  Audio::Update();
  EXPECT_EQ(SlotGains(), (std::vector<float>{0.25f, 0, 0.125f}));
  Cvar::SetValue("audio.reverbIntensity", "0");
  Audio::Update();
  EXPECT_EQ(SlotGains(), (std::vector<float>{0, 0, 0}));

  // Out of range, not finite: ignored. A ratio past 1 is clamped, since OpenAL refuses it.
  Cvar::SetValue("audio.reverbIntensity", "1");
  Audio::SetReverb(3, "cave", 1);
  Audio::SetReverb(-1, "cave", 1);
  // A request with a bad ratio is dropped whole, its preset too: slot 0 keeps "cave" at 0.5.
  Audio::SetReverb(0, "generic", std::numeric_limits<float>::quiet_NaN());
  Audio::SetReverb(0, "generic", std::numeric_limits<float>::infinity());
  Audio::SetReverb(2, "generic", 2);
  Audio::Update();
  EXPECT_EQ(Presets(), (std::vector<std::string>{"cave", "generic", "generic"}));
  EXPECT_EQ(SlotGains(), (std::vector<float>{0.5f, 0, 1}));
}

TEST_F(Reverb, TestOverridesTheGameUntilStopped) {
  Audio::SetReverb(1, "hangar", 0.8f);
  // Silences the slots at once, as the check before the first frame shows.
  Command("testReverb none");
  EXPECT_EQ(SlotGains(), (std::vector<float>{0, 0, 0}));
  Audio::Update();
  EXPECT_EQ(SlotGains(), (std::vector<float>{0, 0, 0}));

  // The tested preset plays in slot 0 at half gain, and the other two slots stay silent.
  Command("testReverb cave");
  Audio::Update();
  EXPECT_EQ(SlotGains(), (std::vector<float>{0.5f, 0, 0}));
  // The game's requests are recorded, not heard.
  Audio::SetReverb(0, "arena", 0.9f);
  Audio::SetReverb(2, "none", 1);
  Audio::Update();
  EXPECT_EQ(SlotGains(), (std::vector<float>{0.5f, 0, 0}));

  Command("testReverb stop");
  // The latest requests come back, whether made before the test, as for slot 1, or during it. Slot
  // 2 was asked for "none", so it has no preset to load.
  EXPECT_EQ(Presets(), (std::vector<std::string>{"arena", "hangar", ""}));
  // The names are back at once, but the gains follow with this frame.
  Audio::Update();
  EXPECT_EQ(SlotGains(), (std::vector<float>{0.9f, 0.8f, 0}));
}

TEST_F(Reverb, StopAfterAnUnknownRequestLeavesTheSlotSilent) {
  Command("testReverb cave");
  // Names a preset that does not exist, so there is nothing to restore in slot 0 when the test
  // stops. The other slots return to their gain of 1.
  Audio::SetReverb(0, "nosuch", 1);
  Command("testReverb stop");
  EXPECT_EQ(capture_.CountContaining("Reverb preset 'nosuch' doesn't exist."), 1);
  Audio::Update();
  EXPECT_EQ(SlotGains(), (std::vector<float>{0, 1, 1}));
}

TEST_F(Reverb, CommandUsageAndUnknownPresets) {
  Command("testReverb");
  Command("testReverb a b");
  // The escaped bytes are an em dash in UTF-8. No argument and two arguments are both wrong, and
  // each prints both usage lines, hence the counts of 2.
  EXPECT_EQ(capture_.CountContaining("usage: testReverb stop \xe2\x80\x94 stop the test"), 2);
  EXPECT_EQ(capture_.CountContaining(
                "usage: testReverb [preset name] \xe2\x80\x94 tests the reverb preset."),
            2);
  Command("testReverb Cave");
  EXPECT_EQ(capture_.CountContaining("Reverb preset 'Cave' doesn't exist."), 1);
  // A wrong name typed at the console is reported without the warning prefix that a game request
  // gets.
  EXPECT_EQ(capture_.CountContaining("Warn"), 0);
  Audio::Update();
  EXPECT_EQ(SlotGains(), (std::vector<float>{1, 1, 1}));
}

TEST_F(Reverb, Completion) {
  auto complete = [](const std::string& line) {
    std::vector<std::string> candidates;
    for (const auto& [candidate, description] : Cmd::CompleteArgument(Cmd::SplitArgs(line), 1)) {
      candidates.push_back(candidate);
    }
    return candidates;
  };
  // Candidates are compared unsorted, so their order is part of what is tested.
  EXPECT_EQ(complete("testReverb castle_c"),
            (std::vector<std::string>{"castle_courtyard", "castle_cupboard"}));
  EXPECT_EQ(complete("testReverb st"),
            (std::vector<std::string>{"stonecorridor", "stoneroom", "stop"}));
  // Completion ignores case, although looking up a preset does not.
  EXPECT_EQ(complete("testReverb NO"), (std::vector<std::string>{"none"}));
  std::vector<std::string> all = complete("testReverb ");
  // The 113 presets plus "stop" and "none".
  ASSERT_EQ(all.size(), 115u);
  // The last two are left out of the check because the command's own words follow the sorted
  // presets.
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end() - 2));
  EXPECT_EQ(all[113], "stop");
  EXPECT_EQ(all[114], "none");
}

}  // namespace
