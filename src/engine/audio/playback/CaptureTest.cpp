/*
 * Plays sound back as it is recorded. StartCaptureTest opens the device and sets the running flag;
 * UpdateCaptureTest, called once per frame, moves the waiting frames through one reused buffer
 * into the capture stream. The device and the flag are separate state: the flag says that the test
 * was asked for, the device whether there is anything to read, and feeding needs both.
 */
#include "engine/audio/playback/CaptureTest.h"

#include <AL/al.h>

#include "engine/audio/al/ALDevice.h"
#include "engine/audio/al/AudioLog.h"
#include "engine/audio/playback/Sources.h"
#include "engine/audio/playback/Streams.h"

namespace Audio {
namespace {

constexpr int kCaptureRate = 16000;
constexpr int kBytesPerFrame = 2;  // mono 16-bit
// An eighth of a second.
constexpr int kCaptureBufferFrames = kCaptureRate * 2 / 16;

AL::Device captureDevice;
bool captureTestRunning = false;
// Reused from frame to frame.
AudioData captured;

}  // namespace

void StartCaptureTest() {
  if (!AreSourcesInitialized() || captureDevice || captureTestRunning) return;
  audioLogger.Notice("Starting the sound capture test");
  audioLogger.Notice("Started the OpenAL capture with rate %i", kCaptureRate);
  captureDevice = AL::Device::OpenCapture(AL::GetDefaultCaptureDeviceName(), kCaptureRate,
                                          AL_FORMAT_MONO16, kCaptureBufferFrames);
  if (captureDevice) {
    captureDevice.StartCapture();
  } else {
    audioLogger.Warn("Could not open the default OpenAL capture device.");
  }
  // Set even when the device did not open, so a repeated start does nothing until StopCaptureTest
  // clears it.
  captureTestRunning = true;
}

void StopCaptureTest() {
  audioLogger.Notice("Stopping the sound capture test");
  if (AreSourcesInitialized()) CloseCaptureDevice();
  captureTestRunning = false;
}

bool IsCaptureTestRunning() { return captureTestRunning; }

void CloseCaptureDevice() {
  if (!captureDevice) return;
  audioLogger.Notice("Stopped the OpenAL capture");
  captureDevice.StopCapture();
  captureDevice = AL::Device{};
}

void UpdateCaptureTest() {
  if (!captureTestRunning || !captureDevice) return;
  const int frames = captureDevice.GetCapturedFrames();
  if (frames <= 0) return;
  captured.sampleRate = kCaptureRate;
  captured.byteDepth = kBytesPerFrame;
  captured.numberOfChannels = 1;
  // The size is in bytes: 800 waiting frames of 2 bytes make 1600, while ReadCapturedFrames below
  // takes the count in frames.
  captured.size = frames * kBytesPerFrame;
  captured.rawSamples.resize(std::size_t(captured.size));
  captureDevice.ReadCapturedFrames(captured.rawSamples.data(), frames);
  FeedStream(kCaptureStream, captured);
}

const AL::Device* GetCaptureDevice() { return captureDevice ? &captureDevice : nullptr; }

}  // namespace Audio
