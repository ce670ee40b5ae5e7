/*
 * Brings the OpenAL sound system up, advances it and takes it down, with one AudioState shared by
 * the functions here. Init opens a device, creates a context on it and starts the samples, sources
 * and emitters; Update then steps loops, listener, effects, sources and streams in a fixed order.
 * Shutdown undoes Init and clears the initialized flag, so Init can run again. Update,
 * StopAllSounds and Shutdown do nothing while that flag is false.
 */
#include "engine/audio/Audio.h"

#include "engine/audio/al/ALDevice.h"
#include "engine/audio/al/ALObjects.h"
#include "engine/audio/al/AudioLog.h"
#include "engine/audio/effects/Reverb.h"
#include "engine/audio/playback/CaptureTest.h"
#include "engine/audio/playback/Emitter.h"
#include "engine/audio/playback/Listener.h"
#include "engine/audio/playback/Loops.h"
#include "engine/audio/playback/Music.h"
#include "engine/audio/playback/Sources.h"
#include "engine/audio/playback/Streams.h"
#include "engine/audio/samples/SampleRegistry.h"
#include "engine/core/Command.h"
#include "engine/core/Cvar.h"
#include "engine/core/CvarRegistry.h"

namespace Audio {
namespace {

Cvar::Range<Cvar::Cvar<float>> dopplerExaggeration(
    "audio.dopplerExaggeration", "controls the pitch change of the doppler effect",
    Cvar::ARCHIVE_WHEN_SET, 0.4f, 0.0f, 1.0f);
Cvar::Cvar<std::string> deviceName("audio.al.device", "the OpenAL device to use",
                                   Cvar::ARCHIVE_WHEN_SET, "");
Cvar::Cvar<std::string> availableDevices("audio.al.availableDevices",
                                         "the available OpenAL devices", Cvar::READ_ONLY, "");
Cvar::Cvar<std::string> availableCaptureDevices("audio.al.availableCaptureDevices",
                                                "the available capture OpenAL devices",
                                                Cvar::READ_ONLY, "");

struct AudioState {
  bool initialized = false;
  AL::Device device;
  AL::Context context;
};
AudioState state;

// Each name followed by a line feed.
std::string DeviceList(const std::vector<std::string>& names) {
  // The names "A" and "B" give "A\nB\n"; no names give an empty string.
  std::string list;
  for (const std::string& name : names) list += name + "\n";
  return list;
}

AL::Device OpenDevice() {
  Cvar::Latch(deviceName);
  const std::string& name = deviceName.Get();
  // An empty name, the default, picks the default device without a warning. A name that fails to
  // open warns first and then falls back to the same device.
  if (name.empty()) return AL::OpenDefaultDevice();
  AL::Device device = AL::Device::Open(name);
  if (device) return device;
  Log::Warn("Could not open OpenAL device '%s', trying the default device.", name);
  return AL::OpenDefaultDevice();
}

class ALInfoCmd : public Cmd::StaticCmd {
 public:
  ALInfoCmd() : StaticCmd("printALInfo", Cmd::AUDIO, "Prints information about OpenAL") {}
  void Run(const Cmd::Args&) const override {
    // Without an open device the pointer is null, so the command can also be run before Init or
    // after Shutdown.
    Print("%s", AL::GetSystemInfo(state.device ? &state.device : nullptr, GetCaptureDevice()));
  }
};
const ALInfoCmd alInfoCmd;

}  // namespace

bool Init() {
  if (state.initialized) return true;
  // Device and context stay in locals until both exist. An early return therefore leaves state
  // untouched, a later Init can try again, and the locals are destroyed context first.
  AL::Device device = OpenDevice();
  if (!device) {
    Log::Warn("Could not open an OpenAL device.");
    return false;
  }
  AL::Context context = AL::Context::Create(device);
  if (!context) {
    Log::Warn("Could not create an OpenAL context.");
    return false;
  }
  Cvar::SetValueForce(availableDevices.Name(), DeviceList(AL::GetDeviceNames()));
  context.MakeCurrent();
  Cvar::SetValueForce(availableCaptureDevices.Name(), DeviceList(AL::GetCaptureDeviceNames()));
  // Must come before the moves below, which hand the local device over to state.
  audioLogger.Notice("%s", AL::GetSystemInfo(&device, nullptr));
  state.device = std::move(device);
  state.context = std::move(context);
  state.initialized = true;

  InitReverbPresets();
  if (!IsSampleRegistryActive()) InitSamples();
  if (!AreSourcesInitialized()) InitSources();
  // Asks state.device, because the local device has been moved from by now.
  if (!AreEmittersInitialized()) InitEmitters(AL::GetMaxAuxiliarySends(state.device));
  UpdateListenerGain();
  ResetEntityLoops();
  return true;
}

void Shutdown() {
  if (!state.initialized) return;
  ShutdownEntityLoops();
  StopMusic();
  if (IsCaptureTestRunning()) StopCaptureTest();
  CloseCaptureDevice();
  if (AreSourcesInitialized()) {
    ShutdownSources();
    ReleaseAllStreams();
  }
  if (AreEmittersInitialized()) ShutdownEmitters();
  if (IsSampleRegistryActive()) ShutdownSamples();
  // The context goes before its device.
  state.context = AL::Context{};
  state.device = AL::Device{};
  state.initialized = false;
}

void Update() {
  if (!state.initialized) return;
  // The start and end calls for entity loops bracket the emitter and source updates, so keep both
  // on their own side of UpdateSources.
  UpdateEntityLoopsStart();
  UpdateListenerGain();
  UpdateCaptureTest();
  UpdateEmitters();
  UpdateReverbSlots();
  AL::SetDopplerFactor(dopplerExaggeration.Get());
  UpdateSources();
  UpdateEntityLoopsEnd();
  UpdateStreams();
}

void StopAllSounds() {
  if (!state.initialized) return;
  StopMusic();
  StopSourceSounds();
}

}  // namespace Audio
