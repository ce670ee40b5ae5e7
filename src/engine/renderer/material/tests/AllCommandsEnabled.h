// A stand-in for the GPU culling in tests: every surface command of every view of the current
// frame taken as visible, so the material passes draw the whole world.
#pragma once

struct MaterialSystem;

namespace TestSupport {

// Fills the current frame's culled commands of every view and the counters with each material's
// commands. Main thread, holding the GL context.
void EnableAllMaterialCommands(const MaterialSystem& system);

}  // namespace TestSupport
