// The cgame module's audio operations and "testReverb" with arbitrary handles, entity numbers,
// values and names, for many frames on the null backend; after each input the tables must hold
// together: no slot active without a sound, loop handles -1 exactly when a slot has no loop.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "WavWriter.h"
#include "engine/audio/Audio.h"
#include "engine/audio/codecs/FuzzDecoder.h"
#include "engine/audio/playback/Emitter.h"
#include "engine/audio/playback/Loops.h"
#include "engine/audio/playback/Sources.h"
#include "engine/core/Command.h"
#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/SearchPaths.h"

namespace {

// Bounds the time one long input can take, as a single operation may run up to eight frames.
constexpr int kMaxOperations = 4000;
// Mixes sounds that exist, one that has no file, the empty name, presets and the test's words.
// "GENERIC" differs from a real preset only by case.
const char* const kNames[] = {"sound/null", "sound/tone",    "sound/missing", "",
                              "generic",    "cave",          "none",          "GENERIC",
                              "stop",       "smallwaterroom"};

// Reads values from the input, zero once it is used up.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // The first byte is the highest: 0, 0, 1, 2 gives 258. Bytes past the end of the input count as
  // zero.
  std::int32_t Int() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
    return std::int32_t(value);
  }
  // Mostly small numbers (valid handles, entities and slots), sometimes any.
  int Number() { return Byte() < 200 ? Byte() % 16 - 2 : Int(); }
  // Half of the kinds give multiples of 16 from -2048 to 2032 (byte 0xFF gives -16). The rest take
  // any bit pattern, so NaN and infinities occur too.
  float Float() {
    const std::uint8_t kind = Byte();
    if (kind < 128) return float(std::int8_t(Byte())) * 16.0f;
    std::uint32_t bits = std::uint32_t(Int());
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  void Vector(float (&vector)[3]) {
    for (float& value : vector) value = Float();
  }
  const char* Name() { return kNames[Byte() % std::size(kNames)]; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Reads the tables through the public getters and aborts on a contradiction, which the fuzzer
// reports with the input that caused it.
void CheckTables() {
  for (int index = 0; index < Audio::kNumSources; ++index) {
    const Audio::AudioSourceSlot& slot = Audio::GetSourceSlot(index);
    if (slot.active != (slot.sound != nullptr)) std::abort();
  }
  for (int entity = 0; entity < Audio::kMaxEntities; ++entity) {
    if (Audio::HasEntityLoop(entity) != (Audio::GetEntityLoopSfx(entity) != -1)) std::abort();
  }
}

void Run(Input& input) {
  float vector[3];
  float axis[3][3];
  // Stops once the input is used up; otherwise the zeros that Byte then returns would repeat
  // operation 0 up to the limit.
  for (int operation = 0; operation < kMaxOperations && !input.Empty(); ++operation) {
    switch (input.Byte() % 15) {
      case 0: {
        const bool hasOrigin = input.Byte() & 1;
        input.Vector(vector);
        // Read into a local first: the order in which arguments are evaluated is unspecified, and
        // an input must mean the same calls under every compiler.
        const int entity = input.Number();
        Audio::StartSound(hasOrigin, vector, entity, input.Number());
        break;
      }
      case 1:
        Audio::StartLocalSound(input.Number());
        break;
      case 2: {
        const int entity = input.Number();
        Audio::AddEntityLoopingSound(entity, input.Number());
        break;
      }
      case 3:
        Audio::RemoveEntityLoopingSound(input.Number());
        break;
      case 4:
        Audio::ClearAllLoopingSounds();
        break;
      case 5:
      // Two case values share this body, and the low bit of the next byte picks position or
      // velocity.
      case 6: {
        const bool position = input.Byte() & 1;
        const int entity = input.Number();
        input.Vector(vector);
        if (position) {
          Audio::UpdateEntityPosition(entity, vector);
        } else {
          Audio::UpdateEntityVelocity(entity, vector);
        }
        break;
      }
      case 7: {
        const int entity = input.Number();
        for (auto& row : axis) input.Vector(row);
        Audio::UpdateListener(entity, axis);
        break;
      }
      case 8: {
        const int slot = input.Number();
        const char* name = input.Name();
        Audio::SetReverb(slot, name, input.Float());
        break;
      }
      case 9: {
        const char* leading = input.Name();
        Audio::StartMusic(leading, input.Name());
        break;
      }
      case 10:
        Audio::StopMusic();
        break;
      case 11:
        Audio::StopAllSounds();
        break;
      case 12:
        // The name may also be "stop" or "none", so tests start and end in the middle of other
        // operations.
        Cmd::ExecuteCommandLine(std::string("testReverb ") + input.Name(), false);
        break;
      case 13:
        Audio::RegisterSFX(input.Name());
        break;
      default:
        // Runs one to eight frames: a byte of 10 gives 10 % 8 = 2, counted down to 0 for three
        // updates.
        for (int frames = input.Byte() % 8; frames >= 0; --frames) Audio::Update();
        break;
    }
    // Checked after each operation, so a broken table is caught at the step that broke it.
    CheckTables();
  }
}

}  // namespace

// Runs once before the first input. Everything is built in a fresh temporary directory, and the
// audio system then stays up for all inputs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Audio::Fuzz::SilenceLogs();
  std::string root = (std::filesystem::temp_directory_path() / "corvex-audiofuzz-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so root holds the real path from here on.
  if (!mkdtemp(root.data())) std::abort();
  // A low rate and one channel keep the mixing cheap.
  std::ofstream(root + "/alsoft.conf") << "[general]\nfrequency=8000\nchannels=mono\n";
  // These variables must be set before Audio::Init, as OpenAL Soft reads them while it starts; the
  // null driver needs no sound device.
  setenv("ALSOFT_CONF", (root + "/alsoft.conf").c_str(), 1);
  setenv("ALSOFT_DRIVERS", "null", 1);
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  const std::string pak = root + "/home/pkg/base_1.cvkdir/sound/";
  std::filesystem::create_directories(pak);
  std::filesystem::create_directories(root + "/lib");
  WavWriter::WavFile file;
  // Silence: 200 zero bytes of samples.
  file.samples = std::string(200, '\0');
  std::ofstream(pak + "null.wav", std::ios::binary) << WavWriter::Write(file);
  file.samples = WavWriter::Tone16(440, file.sampleRate, 2000, 1, 0.5);
  std::ofstream(pak + "tone.wav", std::ios::binary) << WavWriter::Write(file);
  // The package directory and both sounds are already on disk when the filesystem starts and the
  // package is loaded.
  FS::Initialize(root + "/home", root + "/lib", {root + "/home/pkg"});
  FS::PakPath::LoadPak(*FS::FindPak("base"), std::nullopt, "", true);
  if (!Audio::Init()) std::abort();
  // The fuzzer has no closing hook, so the shutdown is tied to the process exit.
  std::atexit([] { Audio::Shutdown(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  Run(input);
  // The next input starts from silence.
  Cmd::ExecuteCommandLine("testReverb stop", false);
  // Audio state outlives an input, so playing sounds and loops are ended here and would otherwise
  // leak into the next run.
  Audio::StopAllSounds();
  Audio::ClearAllLoopingSounds();
  Audio::Update();
  Audio::Update();
  // Covers the cleanup itself, which runs after the last check in Run.
  CheckTables();
  return 0;
}
