// One sound file decoded into an OpenAL buffer. Samples are shared by the registry, the handle
// table and the sounds that play them.
#pragma once

#include <string>

#include "engine/audio/al/ALObjects.h"
#include "engine/audio/samples/HandledResource.h"
#include "engine/core/Resource.h"

namespace Audio {

class Sample : public Resource::Resource, public HandledResource<Sample> {
 public:
  static constexpr const char* kTypeName = "Audio::Sample";

  // Generates its buffer; needs a current context.
  explicit Sample(std::string name);
  ~Sample() override;

  // Decodes the file of the name and uploads it; false when it is empty or the upload fails.
  bool Load() override;
  // Deletes the buffer.
  void Cleanup() override;

  const AL::Buffer& GetBuffer() const { return buffer_; }

 private:
  AL::Buffer buffer_;
};

}  // namespace Audio
