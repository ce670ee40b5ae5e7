// What the material system shares with the state cache and the back end: the flags the command
// list, the state cache and the tessellator set and test, and the material system's entry points
// for the layers below it, filled when it is linked in (null otherwise).
//
// Written by the thread that holds the context.
#pragma once

struct Texture;

constexpr int kMaxDrawCommandTextures = 64;

struct MaterialSystemHooks {
  // Set at the start of each frame's command list.
  bool frameStart;
  // While the material system generates a draw command, GL_BindToTMU records its textures here
  // instead of making them resident.
  bool generatingDrawCommand;
  int numDrawCommandTextures;
  Texture* drawCommandTextures[kMaxDrawCommandTextures];
  // A sky batch begun by the material passes, drawn by Tess_End although it holds no geometry;
  // the sky iterator clears it.
  bool skyBatch;

  // Draws the world's materials of the sorts fromSort..toSort in the back end's view.
  void (*renderMaterials)(int fromSort, int toSort, int viewID);
  // The texture was made non-resident: the materials holding it make it resident again.
  void (*textureEvicted)(const Texture* texture);
  // The records hold handles that are no longer current (a texture-mode change gave textures new
  // ones, the reflection probes got their cubes): every record is written again.
  void (*rewriteRecords)();
};
extern MaterialSystemHooks materialSystemHooks;
