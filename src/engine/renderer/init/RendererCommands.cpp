/*
 * Connects console command names to the renderer functions that carry them out. R_AddCommands
 * walks one table to register them at a start, and R_RemoveCommands walks a separate name list at
 * shutdown. The two are kept by hand: a command added to the first must be added to the second
 * too, or it stays registered after the renderer is gone.
 */
#include "engine/renderer/init/RendererCommands.h"

#include "engine/core/Command.h"
#include "engine/renderer/framebuffers/Framebuffers.h"
#include "engine/renderer/glsl/programs/ShaderManager.h"
#include "engine/renderer/images/ImageList.h"
#include "engine/renderer/init/CubeProbeBuild.h"
#include "engine/renderer/init/GfxInfo.h"
#include "engine/renderer/models/animations/Animations.h"
#include "engine/renderer/models/registry/ModelRegistry.h"
#include "engine/renderer/models/registry/SkinRegistry.h"
#include "engine/renderer/shaders/expressions/ShaderExpCommand.h"
#include "engine/renderer/shaders/registry/ShaderCompletion.h"
#include "engine/renderer/shaders/registry/ShaderList.h"
#include "engine/sys/VideoModes.h"

namespace {

// Rebuilding the programs renumbers the deform variants the shaders' stages keep.
void RestartGLSL() {
  // The restart comes first, since the reindexing depends on the variant numbers it produces.
  GLSL_Restart_f();
  R_ReindexDeformVariants();
}

struct RendererCommand {
  const char* name;
  void (*handler)();
};

// In the order they are registered.
constexpr RendererCommand kCommands[] = {
    {"listImages", R_ImageList_f},         {"listShaders", R_ShaderList_f},
    {"shaderexp", R_ShaderExp_f},          {"listSkins", R_ListSkins_f},
    {"listModels", R_ListModels_f},        {"listModes", R_ListModes_f},
    {"listAnimations", R_AnimationList_f}, {"listFBOs", R_FBOList_f},
    {"gfxinfo", R_PrintGfxInfo},           {"buildcubemaps", R_BuildCubeMaps},
    {"glsl_restart", RestartGLSL},
};

// Also names that only other parts of the renderer register.
constexpr const char* kRemoved[] = {
    "listModels",  "listImages",    "listShaders",  "shaderexp",      "listSkins",
    "gfxinfo",     "listModes",     "shaderstate",  "listAnimations", "listFBOs",
    "generatemtr", "buildcubemaps", "glsl_restart",
};

}  // namespace

void R_AddCommands() {
  for (const RendererCommand& command : kCommands) Cmd_AddCommand(command.name, command.handler);
}

// RE_Shutdown calls this even when the start failed. The list also holds shaderstate and
// generatemtr, which R_AddCommands does not register.
void R_RemoveCommands() {
  for (const char* name : kRemoved) Cmd_RemoveCommand(name);
}
