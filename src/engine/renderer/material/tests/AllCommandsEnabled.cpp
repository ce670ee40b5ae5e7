/*
 * Writes on the CPU the indirect draw commands and counters that make all surface commands of the
 * current frame count as visible. Both buffers are mapped for the length of the call, and for each
 * view every material's commands are copied to its own region and their number to its counter. The
 * writes reach GL when the mappings are destroyed at the end of the function.
 */
#include "AllCommandsEnabled.h"

#include <cstdint>

#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/material/MaterialSystem.h"

namespace TestSupport {

namespace {

constexpr uint32_t kIndirectWords = 5;

// The buffer mapped for writing, flushed and unmapped when it goes.
class WriteMapping {
 public:
  WriteMapping(GLenum target, const MaterialBuffer& buffer) : target_(target), buffer_(buffer) {
    glBindBuffer(target, buffer.name);
    words_ = static_cast<uint32_t*>(glMapBufferRange(target, 0, GLsizeiptr(buffer.bytes),
                                                     GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT));
  }
  ~WriteMapping() {
    // Flushing and unmapping act on the bound buffer, so it is bound again first; with explicit
    // flushing, unflushed writes would be undefined.
    glBindBuffer(target_, buffer_.name);
    if (words_ != nullptr) {
      glFlushMappedBufferRange(target_, 0, GLsizeiptr(buffer_.bytes));
      glUnmapBuffer(target_);
    }
    glBindBuffer(target_, 0);
  }
  WriteMapping(const WriteMapping&) = delete;
  WriteMapping& operator=(const WriteMapping&) = delete;

  uint32_t* Words() const { return words_; }

 private:
  GLenum target_;
  // Held by reference, so the buffer record must outlive the mapping.
  const MaterialBuffer& buffer_;
  uint32_t* words_ = nullptr;
};

}  // namespace

void EnableAllMaterialCommands(const MaterialSystem& system) {
  WriteMapping culled(GL_SHADER_STORAGE_BUFFER, system.culledCommandsSSBO);
  WriteMapping counters(GL_ATOMIC_COUNTER_BUFFER, system.atomicCommandCountersBuffer);
  if (culled.Words() == nullptr || counters.Words() == nullptr) return;
  const uint32_t frame = system.currentFrame;
  for (uint32_t view = 0; view < kMaterialMaxViews; ++view) {
    // Each frame owns a run of kMaterialMaxViews consecutive view frames.
    const uint32_t viewFrame = view + kMaterialMaxViews * frame;
    for (const MaterialPack& pack : system.materialPacks) {
      for (const Material& material : pack.materials) {
        // The offset is counted in commands, then scaled to words: batch offset 0 in view frame 1,
        // with 128 surface commands, starts at word 128 * 5 = 640.
        uint32_t* command =
            culled.Words() + (std::size_t(material.surfaceCommandBatchOffset) *
                                  kSurfaceCommandBatchSize +
                              std::size_t(system.surfaceCommandsCount) * viewFrame) *
                                 kIndirectWords;
        for (const DrawCommand& drawCommand : material.drawCommands) {
          const IndirectCompactCommand& cmd = drawCommand.cmd;
          // GL's indirect order: index count, instance count, first index, base vertex, base
          // instance. The instance count of 1 is what makes the command draw.
          const uint32_t indirect[kIndirectWords] = {cmd.count, 1, cmd.firstIndex, 0,
                                                     cmd.baseInstance};
          for (uint32_t word : indirect) *command++ = word;
        }
        counters.Words()[material.globalID + kMaxCommandCounters * viewFrame] =
            uint32_t(material.drawCommands.size());
      }
    }
  }
}

}  // namespace TestSupport
