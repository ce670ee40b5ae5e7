/*
 * Resolves names to shared samples and gives each one it hands out a handle, whose process-wide
 * table keeps the sample alive beyond the registry.
 */
#include "engine/audio/samples/SampleRegistry.h"

#include "engine/audio/samples/Sample.h"
#include "engine/core/ResourceManager.h"

namespace Audio {
namespace {

constexpr const char* kDefaultSampleName = "sound/null";

std::unique_ptr<Resource::Manager<Sample>> registry;

}  // namespace

void InitSamples() {
  registry = std::make_unique<Resource::Manager<Sample>>(kDefaultSampleName);
  // In an empty table the default gets handle 0, the number RegisterSFX returns while there is no
  // registry.
  Sample::AssignHandle(registry->GetDefault());
}

void ShutdownSamples() {
  // From here the handle table keeps the samples it lists alive, so their buffers have to be
  // deleted explicitly.
  registry.reset();
  for (const std::shared_ptr<Sample>& sample : Sample::GetHandledResources()) {
    sample->Cleanup();
    sample->SetLoaded(false);
    sample->SetFailed(true);
  }
}

bool IsSampleRegistryActive() { return registry != nullptr; }

std::shared_ptr<Sample> RegisterSample(const std::string& name) {
  std::shared_ptr<Sample> sample = registry->Get(name);
  // Names that fail share the default's handle, so equal handles do not imply equal names.
  if (!sample || sample->HasFailed()) sample = registry->GetDefault();
  Sample::AssignHandle(sample);
  return sample;
}

sfxHandle_t RegisterSFX(const std::string& name) {
  if (!registry) return 0;
  return RegisterSample(name)->GetHandle();
}

void BeginRegistration() {
  if (registry) registry->BeginRegistration();
}

void EndRegistration() {
  if (registry) registry->EndRegistration();
}

std::shared_ptr<Sample> GetSampleFromHandle(sfxHandle_t handle) {
  return Sample::FromHandle(handle);
}

std::vector<std::string> GetRegisteredSampleNames() {
  return registry ? registry->GetNames() : std::vector<std::string>{};
}

}  // namespace Audio
