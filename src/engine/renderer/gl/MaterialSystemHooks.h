// What the material system shares with the state cache and the back end.
//
// FIXME: only the flags the state cache and the command list set and test; the material system
// builds the rest and acts on them.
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
};
extern MaterialSystemHooks materialSystemHooks;
