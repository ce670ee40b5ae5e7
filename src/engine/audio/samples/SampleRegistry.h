// The sample registry and the handles the cgame module and the commands use. The registry exists
// while the audio system runs; handles stay valid for the whole process.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Audio {

class Sample;

// A sample handle, stable for the whole process.
using sfxHandle_t = int;

// Creates the registry and loads its default sample "sound/null" (fatal when it cannot be
// loaded), which gets a handle. Needs a current context.
void InitSamples();
// Destroys the registry. Samples that handles hold live on, but their buffers are deleted and
// they are marked failed while the context still exists: a later device numbers its buffers anew,
// so an old buffer name would play another sample.
void ShutdownSamples();
bool IsSampleRegistryActive();

// The sample of the name with a handle; the default sample for a name that fails.
std::shared_ptr<Sample> RegisterSample(const std::string& name);
// 0 while the audio system is stopped.
sfxHandle_t RegisterSFX(const std::string& name);
// The cgame module's registration phase: new samples load at its end. Nothing while stopped.
void BeginRegistration();
void EndRegistration();

// The sample of a valid handle, null otherwise.
std::shared_ptr<Sample> GetSampleFromHandle(sfxHandle_t handle);
// The names in the registry, unsorted; empty while it does not exist.
std::vector<std::string> GetRegisteredSampleNames();

}  // namespace Audio
