/*
 * Registers sounds from a pak of generated WAV files and checks handles, loads and OpenAL buffers,
 * on a backend without sound output. The sample tests use one fixture, which mounts the pak and
 * shuts audio down afterwards; they count loads by searching the captured log. The last two tests
 * leave audio out and drive the handle table and the resource manager with small types of their
 * own, which shows the rules that the samples rest on.
 */
#include <AL/al.h>
#include <gtest/gtest.h>

#include "WavWriter.h"
#include "engine/audio/Audio.h"
#include "engine/audio/samples/Sample.h"
#include "engine/audio/samples/SampleRegistry.h"
#include "engine/audio/tests/AudioTestSupport.h"
#include "engine/core/ResourceManager.h"

namespace {

// Initialised before the tests run, so the backend is chosen by the time a test calls Audio::Init.
const bool kBackend = AudioTest::UseBackend(AudioTest::Backend::NULL_OUTPUT);

// One channel of 16-bit samples: 100 frames make 200 bytes, the size the tests expect of the
// buffer.
std::string ToneWav(std::uint32_t frames) {
  WavWriter::WavFile file;
  file.samples = WavWriter::Tone16(440, file.sampleRate, frames, 1, 0.5);
  return WavWriter::Write(file);
}

ALint BufferSize(const Audio::Sample& sample) {
  // Stays -1 when the query fails, which matches no expected size.
  ALint size = -1;
  alGetBufferi(sample.GetBuffer().Name(), AL_SIZE, &size);
  return size;
}

class Samples : public AudioTest::AudioPakTest {
 protected:
  void SetUp() override {
    AudioPakTest::SetUp();
    std::string odd = ToneWav(100);
    odd.insert(odd.size(), "x");  // a trailing partial frame
    AddPak("sounds", {{"sound/null.wav", AudioTest::SilentWav()},
                      {"sound/a.wav", ToneWav(100)},
                      {"sound/b.wav", ToneWav(200)},
                      {"sound/odd.wav", odd},
                      {"sound/empty.wav", "RIFF"}});
    LoadPaks({"sounds"});
  }
  void TearDown() override {
    // Also runs after the test that did not start audio.
    Audio::Shutdown();
    AudioPakTest::TearDown();
  }
  // The closing quote is part of the search, so "sound/a" does not count a longer name that begins
  // with it.
  int Loads(const std::string& name) {
    return capture_.CountContaining("Loading Sample '" + name + "'");
  }
};

// No Audio::Init here: registering must give 0 rather than fail.
TEST_F(Samples, StoppedSystemGivesZero) { EXPECT_EQ(Audio::RegisterSFX("sound/a"), 0); }

TEST_F(Samples, Registering) {
  ASSERT_TRUE(Audio::Init());
  const Audio::sfxHandle_t defaultHandle = Audio::RegisterSFX("sound/null");
  EXPECT_TRUE(Audio::GetSampleFromHandle(defaultHandle)->IsLoaded());

  const Audio::sfxHandle_t a = Audio::RegisterSFX("sound/a");
  EXPECT_NE(a, defaultHandle);
  // Asking again gives the same handle, and the log shows that the file was loaded once.
  EXPECT_EQ(Audio::RegisterSFX("sound/a"), a);
  EXPECT_EQ(Loads("sound/a"), 1);
  EXPECT_EQ(BufferSize(*Audio::GetSampleFromHandle(a)), 200);

  // Missing and undecodable names play the default sample.
  EXPECT_EQ(Audio::RegisterSFX("sound/missing"), defaultHandle);
  // This file exists but holds just the four bytes "RIFF".
  EXPECT_EQ(Audio::RegisterSFX("sound/empty"), defaultHandle);
  EXPECT_EQ(capture_.CountContaining("Couldn't load sound sound/missing, it's empty!"), 1);

  // The partial frame is dropped, so the upload succeeds.
  const Audio::sfxHandle_t odd = Audio::RegisterSFX("sound/odd");
  EXPECT_NE(odd, defaultHandle);
  EXPECT_EQ(BufferSize(*Audio::GetSampleFromHandle(odd)), 200);

  // Handles outside the table, negative or too large, give a null pointer.
  EXPECT_FALSE(Audio::GetSampleFromHandle(-1));
  EXPECT_FALSE(Audio::GetSampleFromHandle(100000));
}

// Between BeginRegistration and EndRegistration a new name gets a handle but is not loaded; the
// loads happen together at the end.
TEST_F(Samples, RegistrationPhaseLoadsAtItsEnd) {
  ASSERT_TRUE(Audio::Init());
  const Audio::sfxHandle_t a = Audio::RegisterSFX("sound/a");
  Audio::BeginRegistration();
  const Audio::sfxHandle_t b = Audio::RegisterSFX("sound/b");
  const Audio::sfxHandle_t missing = Audio::RegisterSFX("sound/missing");
  // In a phase the failure is not known yet, so the missing sound gets a handle of its own. In the
  // Registering test the same name gave the default's handle at once.
  EXPECT_NE(b, missing);
  EXPECT_EQ(Loads("sound/b"), 0);
  EXPECT_EQ(Loads("sound/missing"), 0);
  EXPECT_FALSE(Audio::GetSampleFromHandle(b)->IsLoaded());
  Audio::EndRegistration();
  EXPECT_EQ(Loads("sound/b"), 1);
  EXPECT_TRUE(Audio::GetSampleFromHandle(b)->IsLoaded());
  // A failure keeps its handle, marked failed and without a buffer.
  EXPECT_TRUE(Audio::GetSampleFromHandle(missing)->HasFailed());
  EXPECT_EQ(Audio::GetSampleFromHandle(missing)->GetBuffer().Name(), 0u);
  // "sound/a" was not asked for, but its handle keeps it.
  std::vector<std::string> names = Audio::GetRegisteredSampleNames();
  // Sorted so that the test does not depend on the registry's order. "sound/missing" has left the
  // names although its handle still resolves.
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"sound/a", "sound/b", "sound/null"}));
  EXPECT_EQ(Audio::RegisterSFX("sound/a"), a);
  EXPECT_EQ(Loads("sound/a"), 1);
}

TEST_F(Samples, HandlesOutliveARestart) {
  ASSERT_TRUE(Audio::Init());
  const Audio::sfxHandle_t a = Audio::RegisterSFX("sound/a");
  std::shared_ptr<Audio::Sample> old = Audio::GetSampleFromHandle(a);
  const unsigned oldBuffer = old->GetBuffer().Name();
  Audio::Shutdown();
  // The old sample no longer holds a buffer name that the next device would give out again.
  EXPECT_TRUE(Audio::Sample::IsValidHandle(a));
  EXPECT_TRUE(old->HasFailed());
  EXPECT_EQ(old->GetBuffer().Name(), 0u);

  ASSERT_TRUE(Audio::Init());
  const Audio::sfxHandle_t again = Audio::RegisterSFX("sound/a");
  // The old sample still occupies its slot in the handle table, so the new one must get another
  // number.
  EXPECT_NE(again, a);
  EXPECT_EQ(Audio::GetSampleFromHandle(a), old);
  EXPECT_EQ(old->GetBuffer().Name(), 0u);
  EXPECT_NE(Audio::GetSampleFromHandle(again)->GetBuffer().Name(), 0u);
  // The equal number is the reason for clearing the old sample: a kept name would now refer to the
  // new sample's buffer.
  EXPECT_EQ(Audio::GetSampleFromHandle(again)->GetBuffer().Name(), oldBuffer)
      << "a new device numbers its buffers from the start again";
}

// The handle table alone: numbers freed last are given out first.
struct Handled : Audio::HandledResource<Handled> {};

TEST(HandleTable, ReusesLastFreedFirst) {
  std::vector<std::shared_ptr<Handled>> resources;
  std::vector<int> handles;
  for (int i = 0; i < 4; ++i) {
    resources.push_back(std::make_shared<Handled>());
    handles.push_back(Handled::AssignHandle(resources.back()));
    // Assigning a handle to a resource that already has one returns that handle and takes no new
    // slot.
    EXPECT_EQ(Handled::AssignHandle(resources.back()), handles.back());
  }
  EXPECT_EQ(handles, (std::vector<int>{0, 1, 2, 3}));
  Handled::FreeHandle(1);
  Handled::FreeHandle(3);
  // The second free of 3 must change nothing. If it put 3 on the free list again, two resources
  // would later share that number.
  Handled::FreeHandle(3);
  EXPECT_FALSE(Handled::IsValidHandle(1));
  EXPECT_FALSE(Handled::FromHandle(3));
  EXPECT_EQ(resources[3]->GetHandle(), -1);
  // One owner is left, the vector, so freeing the handle also dropped the table's reference.
  EXPECT_EQ(resources[3].use_count(), 1);
  auto first = std::make_shared<Handled>();
  auto second = std::make_shared<Handled>();
  auto third = std::make_shared<Handled>();
  // Freed in the order 1, 3, so 3 comes back first, then 1. With no free number left the table
  // grows, and the third gets 4.
  EXPECT_EQ(Handled::AssignHandle(first), 3);
  EXPECT_EQ(Handled::AssignHandle(second), 1);
  EXPECT_EQ(Handled::AssignHandle(third), 4);
  EXPECT_EQ(Handled::FromHandle(1), second);
  EXPECT_EQ(Handled::GetHandledResources().size(), 5u);
}

// The registry's rules on a resource that counts its loads and fails on request.
struct Counted : Resource::Resource {
  static constexpr const char* kTypeName = "Counted";
  // Static, so they count over all instances; the test sets them to zero before it builds the
  // manager.
  static inline int loads = 0;
  static inline int cleanups = 0;
  explicit Counted(std::string name) : Resource(std::move(name)) {}
  bool Load() override {
    ++loads;
    // Both "bad" and "badlater" contain "bad", so both fail to load.
    return GetName().find("bad") == std::string::npos;
  }
  void Cleanup() override { ++cleanups; }
};

TEST(ResourceManager, RegistrationPhase) {
  Counted::loads = Counted::cleanups = 0;
  Resource::Manager<Counted> manager("default");
  EXPECT_EQ(Counted::loads, 1);
  // Holding this pointer keeps "kept" through the phase, in which it is not asked for. The result
  // for "dropped" is thrown away, so the manager alone holds that one.
  std::shared_ptr<Counted> kept = manager.Get("kept");
  manager.Get("dropped");
  EXPECT_EQ(manager.Get("bad"), manager.GetDefault());
  // The default, "kept", "dropped" and the failed "bad": a failed attempt counts as a load too.
  EXPECT_EQ(Counted::loads, 4);

  manager.BeginRegistration();
  std::shared_ptr<Counted> fresh = manager.Get("fresh");
  manager.Get("badlater");
  EXPECT_FALSE(fresh->IsLoaded());
  EXPECT_EQ(Counted::loads, 4);
  manager.EndRegistration();
  // Loaded at the end; unused ones that nothing else holds go; failures go.
  EXPECT_TRUE(fresh->IsLoaded());
  // Four loads from before, plus "fresh" and "badlater".
  EXPECT_EQ(Counted::loads, 6);
  std::vector<std::string> names = manager.GetNames();
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"default", "fresh", "kept"}));
  EXPECT_EQ(Counted::cleanups, 2);  // "dropped" and "badlater"
  EXPECT_FALSE(manager.IsRegistering());
}

}  // namespace
