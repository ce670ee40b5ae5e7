// The command queue of a registered renderer without any GL: frame records in the hunk, the
// settings registered, and the list read back command by command. The back end is skipped unless
// a test asks for it with commands of its own.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <typeinfo>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/commands/RenderCommands.h"
#include "engine/renderer/commands/tests/QueueWithoutGL.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/Image.h"
#include "engine/sys/GLWindow.h"
#include "engine/sys/SwapInterval.h"

namespace TestSupport {

// A command of the test's own: counts its executions.
class CountingCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override {
    ++executions;
    return NextCommand(this);
  }
  static inline int executions = 0;
};

// The commands queued in the current frame, in order; writable for tests that change a view's
// commands before they execute.
std::vector<RenderCommand*> QueuedCommands();

class CommandQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::Suppression().enabled = false;
    StartQueueWithoutGL(defaultShader_);
    glConfig.vidWidth = 640;
    glConfig.vidHeight = 480;
    Cvar_Set("r_skipBackEnd", "1");
    // No window: the frame end has no settings to apply.
    r_swapInterval.GetModifiedValue();
    r_fullscreen.GetModifiedValue();
    r_noBorder.GetModifiedValue();
    r_measureOverdraw->modified = 0;
    r_textureMode->modified = 0;
  }

  void TearDown() override {
    rendererGlobals = {};
    Cvar_Set("r_skipBackEnd", "0");
    Log::Suppression().enabled = true;
  }

  RenderCommandList& List() { return backEndData[rendererGlobals.smpFrame]->commands; }

  // The commands queued in the current frame, in order.
  std::vector<const RenderCommand*> Queued() {
    std::vector<RenderCommand*> commands = QueuedCommands();
    return {commands.begin(), commands.end()};
  }

  template <typename Command>
  const Command* QueuedAs(std::size_t index) {
    std::vector<const RenderCommand*> commands = Queued();
    if (index >= commands.size()) return nullptr;
    return dynamic_cast<const Command*>(commands[index]);
  }

  // A registered material whose first stage shows image (or has no stage).
  qhandle_t AddShader(image_t* image) {
    auto& shader = shaders_.emplace_back();
    auto& stage = stages_.emplace_back();
    stage.bundles[TB_COLORMAP].images[0] = image;
    shader.stages = &stage;
    shader.stagesEnd = &stage + 1;
    shader.index = shaderArrays.count;
    shaderArrays.byHandle[std::size_t(shaderArrays.count++)] = &shader;
    return shader.index;
  }

  CaptureTarget capture;

 public:
  // The size of a queued command of a known type; 0 for another.
  static std::size_t SizeOf(const RenderCommand& command);

 private:
  shader_t defaultShader_{};
  // Stable addresses: the registry keeps pointers.
  std::deque<shader_t> shaders_;
  std::deque<shaderStage_t> stages_;
};

}  // namespace TestSupport
