// Owners of OpenAL devices and contexts, and the lists of device names.
#pragma once

#include <AL/alc.h>

#include <string>
#include <utility>
#include <vector>

namespace Audio::AL {

// An open playback or capture device; empty when opening failed. Closed when destroyed.
class Device {
 public:
  Device() = default;
  ~Device();
  Device(Device&& other) noexcept
      : device_(std::exchange(other.device_, nullptr)), capture_(other.capture_) {}
  Device& operator=(Device&& other) noexcept;

  // The playback device of that name.
  static Device Open(const std::string& name);
  static Device OpenCapture(const std::string& name, unsigned frequency, int format,
                            int bufferFrames);

  explicit operator bool() const { return device_ != nullptr; }
  ALCdevice* Get() const { return device_; }
  bool IsCapture() const { return capture_; }

  // Capture devices only.
  void StartCapture();
  void StopCapture();
  // Sample frames captured and not read yet.
  int GetCapturedFrames();
  // Reads frames sample frames into samples, which holds that many frames of the device's format.
  void ReadCapturedFrames(void* samples, int frames);

 private:
  friend Device OpenDefaultDevice();
  Device(ALCdevice* device, bool capture) : device_(device), capture_(capture) {}
  void Close();

  ALCdevice* device_ = nullptr;
  bool capture_ = false;
};

// The default playback device; empty on failure.
Device OpenDefaultDevice();

// A context on a playback device, asking for kWantedAuxiliarySends sends per source (OpenAL Soft
// grants two unless asked); empty when creation failed. Destroyed (and no longer current) when the
// owner goes; it must go before its device.
class Context {
 public:
  Context() = default;
  ~Context();
  Context(Context&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}
  Context& operator=(Context&& other) noexcept;

  static constexpr int kWantedAuxiliarySends = 3;

  static Context Create(const Device& device);

  explicit operator bool() const { return context_ != nullptr; }
  void MakeCurrent();

 private:
  explicit Context(ALCcontext* context) : context_(context) {}
  void Destroy();

  ALCcontext* context_ = nullptr;
};

// The auxiliary sends per source that the device grants its contexts.
int GetMaxAuxiliarySends(const Device& device);

std::string GetDefaultCaptureDeviceName();

std::vector<std::string> GetDeviceNames();
std::vector<std::string> GetCaptureDeviceNames();

// The information text of the printALInfo command and the start-up log; either device may be null.
std::string GetSystemInfo(const Device* device, const Device* captureDevice);

}  // namespace Audio::AL
