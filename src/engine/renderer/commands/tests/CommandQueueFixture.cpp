/*
 * Reads the current frame's command area back as a list of pointers in queue order. Commands of
 * different sizes lie back to back without a stored length, so the walk looks up the size of each
 * command's dynamic type and steps by it until it reaches the used byte count. The pointers lead
 * into the frame's own area and not to copies.
 */
#include "engine/renderer/commands/tests/CommandQueueFixture.h"

#include <typeindex>
#include <unordered_map>

namespace TestSupport {

std::size_t CommandQueueTest::SizeOf(const RenderCommand& command) {
  // A command class needs a row here before the walk can step over it.
  static const std::unordered_map<std::type_index, std::size_t> sizes = {
      {typeid(EndOfListCommand), sizeof(EndOfListCommand)},
      {typeid(DrawBufferCommand), sizeof(DrawBufferCommand)},
      {typeid(SwapBuffersCommand), sizeof(SwapBuffersCommand)},
      {typeid(RenderFinishCommand), sizeof(RenderFinishCommand)},
      {typeid(SetColorCommand), sizeof(SetColorCommand)},
      {typeid(ScissorSetCommand), sizeof(ScissorSetCommand)},
      {typeid(SetMatrixTransformCommand), sizeof(SetMatrixTransformCommand)},
      {typeid(ResetMatrixTransformCommand), sizeof(ResetMatrixTransformCommand)},
      {typeid(StretchPicCommand), sizeof(StretchPicCommand)},
      {typeid(RotatedPicCommand), sizeof(RotatedPicCommand)},
      {typeid(GradientPicCommand), sizeof(GradientPicCommand)},
      {typeid(Poly2dCommand), sizeof(Poly2dCommand)},
      {typeid(Poly2dIndexedCommand), sizeof(Poly2dIndexedCommand)},
      {typeid(SetColorGradingCommand), sizeof(SetColorGradingCommand)},
      {typeid(ClearBufferCommand), sizeof(ClearBufferCommand)},
      {typeid(SetupLightsCommand), sizeof(SetupLightsCommand)},
      {typeid(DrawViewCommand), sizeof(DrawViewCommand)},
      {typeid(RenderPostProcessCommand), sizeof(RenderPostProcessCommand)},
      {typeid(PreparePortalCommand), sizeof(PreparePortalCommand)},
      {typeid(FinalisePortalCommand), sizeof(FinalisePortalCommand)},
      {typeid(CountingCommand), sizeof(CountingCommand)},
  };
  // typeid of a reference to a polymorphic object gives its dynamic type, so a RotatedPicCommand
  // finds its own row and not that of its base StretchPicCommand.
  auto found = sizes.find(typeid(command));
  return found != sizes.end() ? found->second : 0;
}

std::vector<RenderCommand*> QueuedCommands() {
  std::vector<RenderCommand*> commands;
  RenderCommandList& list = backEndData[rendererGlobals.smpFrame]->commands;
  for (int offset = 0; offset < list.used;) {
    auto* command = reinterpret_cast<RenderCommand*>(list.cmds + offset);
    commands.push_back(command);
    std::size_t size = CommandQueueTest::SizeOf(*command);
    // With a size of 0 the offset would stand still and the loop would never end, so the walk
    // stops and returns what it found, the unknown command included.
    if (size == 0) {
      ADD_FAILURE() << "unknown command " << typeid(*command).name();
      break;
    }
    offset += int(size);
  }
  return commands;
}

}  // namespace TestSupport
