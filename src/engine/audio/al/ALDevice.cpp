/*
 * Holds ALC devices and contexts in move-only owners and turns the strings OpenAL returns into
 * std::string. A playback device is opened first, a context is created on it and made current, and
 * only then do the alGetString queries have something to answer. Teardown runs the other way,
 * because OpenAL does not close a device that still has contexts. Playback and capture share one
 * device type, whose flag selects the matching close call.
 */
#include "engine/audio/al/ALDevice.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include "engine/core/Format.h"

namespace Audio::AL {
namespace {

// A list of names each ended by a NUL, the whole ended by an empty name.
std::vector<std::string> SplitNameList(const ALCchar* list) {
  // The bytes "A", NUL, "BC", NUL, NUL give the two names A and BC; a null list gives none.
  std::vector<std::string> names;
  if (list == nullptr) return names;
  while (*list != '\0') {
    names.emplace_back(list);
    // The extra 1 steps over the NUL that ends the name just copied.
    list += names.back().size() + 1;
  }
  return names;
}

// OpenAL answers null without a current context or device; the text then stays empty.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

Device::~Device() { Close(); }

Device& Device::operator=(Device&& other) noexcept {
  // Without this test a self-assignment would close the device and then keep a null handle.
  if (this != &other) {
    Close();
    device_ = std::exchange(other.device_, nullptr);
    // The flag has to travel with the handle, since Close picks the ALC function by it.
    capture_ = other.capture_;
  }
  return *this;
}

Device Device::Open(const std::string& name) { return Device(alcOpenDevice(name.c_str()), false); }

Device Device::OpenCapture(const std::string& name, unsigned frequency, int format,
                           int bufferFrames) {
  // The buffer size counts sample frames, not bytes. A failed open gives a null handle, which the
  // caller sees as a false Device.
  return Device(alcCaptureOpenDevice(name.c_str(), frequency, format, bufferFrames), true);
}

void Device::StartCapture() { alcCaptureStart(device_); }

void Device::StopCapture() { alcCaptureStop(device_); }

int Device::GetCapturedFrames() {
  // The count stays 0 if the query fails, so the caller then simply finds nothing to read.
  ALCint frames = 0;
  alcGetIntegerv(device_, ALC_CAPTURE_SAMPLES, 1, &frames);
  return frames;
}

void Device::ReadCapturedFrames(void* samples, int frames) {
  // OpenAL rejects a request for more frames than are waiting, so ask GetCapturedFrames first.
  alcCaptureSamples(device_, samples, frames);
}

void Device::Close() {
  // The member is cleared before the device is closed, so a second Close, or the destructor after
  // it, finds null and returns.
  ALCdevice* device = std::exchange(device_, nullptr);
  if (device == nullptr) return;
  if (capture_) {
    alcCaptureCloseDevice(device);
  } else {
    alcCloseDevice(device);
  }
}

Context::~Context() { Destroy(); }

Context& Context::operator=(Context&& other) noexcept {
  if (this != &other) {
    Destroy();
    context_ = std::exchange(other.context_, nullptr);
  }
  return *this;
}

Context Context::Create(const Device& device) {
  // Pairs of attribute and value, ended by a 0. The number of sends is a request;
  // GetMaxAuxiliarySends reads what was granted.
  const ALCint attributes[] = {ALC_MAX_AUXILIARY_SENDS, kWantedAuxiliarySends, 0};
  return Context(alcCreateContext(device.Get(), attributes));
}

void Context::MakeCurrent() { alcMakeContextCurrent(context_); }

void Context::Destroy() {
  ALCcontext* context = std::exchange(context_, nullptr);
  if (context == nullptr) return;
  // A context must not be current when it is destroyed. The comparison leaves another context
  // current if this one is not.
  if (alcGetCurrentContext() == context) alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
}

// A null name asks OpenAL for its default device.
Device OpenDefaultDevice() { return Device(alcOpenDevice(nullptr), false); }

int GetMaxAuxiliarySends(const Device& device) {
  ALCint sends = 0;
  alcGetIntegerv(device.Get(), ALC_MAX_AUXILIARY_SENDS, 1, &sends);
  return sends;
}

std::string GetDefaultCaptureDeviceName() {
  return Text(alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER));
}

std::vector<std::string> GetDeviceNames() {
  // With a null device this query returns the whole list; with an open device, as in
  // GetSystemInfo, it returns that device's single name.
  return SplitNameList(alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER));
}

std::vector<std::string> GetCaptureDeviceNames() {
  return SplitNameList(alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER));
}

std::string GetSystemInfo(const Device* device, const Device* captureDevice) {
  std::string info = "OpenAL System Info:\n";
  // These four strings belong to the current context; without one they come out empty instead of
  // failing.
  info += Str::Format(" - Vendor: %s\n", Text(alGetString(AL_VENDOR)));
  info += Str::Format(" - Version: %s\n", Text(alGetString(AL_VERSION)));
  info += Str::Format(" - Renderer: %s\n", Text(alGetString(AL_RENDERER)));
  info += Str::Format(" - AL Extensions: %s\n", Text(alGetString(AL_EXTENSIONS)));
  // Both the pointer and the handle are tested, as an owner may exist although its open failed.
  if (device != nullptr && *device) {
    info +=
        Str::Format(" - ALC Extensions: %s\n", Text(alcGetString(device->Get(), ALC_EXTENSIONS)));
    info += Str::Format(" - Using Device: %s\n",
                        Text(alcGetString(device->Get(), ALC_ALL_DEVICES_SPECIFIER)));
  }
  if (captureDevice != nullptr && *captureDevice) {
    info += Str::Format(" - Using Capture Device: %s\n",
                        Text(alcGetString(captureDevice->Get(), ALC_ALL_DEVICES_SPECIFIER)));
  }
  info += " - Available Devices: \n";
  for (const std::string& name : GetDeviceNames()) info += Str::Format("   - %s\n", name);
  info += Str::Format(" - Default Device: %s\n",
                      Text(alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER)));
  info += " - Available Capture Devices: \n";
  for (const std::string& name : GetCaptureDeviceNames()) info += Str::Format("   - %s\n", name);
  info += Str::Format(" - Default Capture Device: %s\n",
                      Text(alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER)));
  return info;
}

}  // namespace Audio::AL
