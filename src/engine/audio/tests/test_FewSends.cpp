// A device that grants fewer auxiliary sends than the three reverb slots.
#include "engine/audio/al/ALError.h"
#include "engine/audio/tests/PlaybackTestSupport.h"

namespace {

// The extra line is an OpenAL Soft setting that limits the sends of each source to two.
const bool kBackend = AudioTest::UseBackend(AudioTest::Backend::NULL_OUTPUT, "sends=2\n");

class FewSends : public AudioTest::PlaybackTest {};

TEST_F(FewSends, WarnsAndSendsOnlyWhatItHas) {
  StartWith({});
  EXPECT_EQ(capture_.CountContaining("Warn: The OpenAL device allows 2 auxiliary sends per source "
                                     "instead of 3: reverb slots past that are not heard."),
            1);
  capture_.Clear();
  // With every call checked, using a send the device lacks would show up as an error in the log
  // counted below.
  Audio::AL::checkAllCalls.Set(true);
  const float at[3] = {100, 0, 0};
  Audio::StartSound(true, at, -1, Audio::RegisterSFX("sound/null"));
  Audio::Update();
  EXPECT_EQ(capture_.CountContaining("Unhandled OpenAL error"), 0);
  EXPECT_EQ(AudioTest::SourceInt(0, AL_SOURCE_RELATIVE), AL_FALSE);
}

}  // namespace
