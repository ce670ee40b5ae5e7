// The animation table: handles the cgame module names skeletal animations by. MD5 animation files
// are read on request; IQM animations come only from their models' loader. Entry 0 is the bad
// animation of every unknown handle, and entries live until the renderer shuts down, so a name
// keeps its handle and a name that failed keeps failing. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/renderer/models/animations/Md5Animation.h"

struct IQAnim_t;

constexpr int kMaxAnimations = 4096;
constexpr int kMaxAnimationName = 64;

enum animType_t : int32_t {
  AT_BAD = 0,
  AT_MD5 = 1,
  AT_IQM = 2,
};

struct animation_t {
  char name[kMaxAnimationName];
  animType_t type;
  int32_t index;                      // its own handle
  std::unique_ptr<MD5Animation> md5;  // AT_MD5
  const IQAnim_t* iqm;                // AT_IQM: owned by its model
};

// Empties the table and makes entry 0; R_ShutdownAnimations frees every entry.
void R_InitAnimations();
void R_ShutdownAnimations();

// 0 when the animation cannot be had. The caller synchronises with the render thread first.
int RE_RegisterAnimation(const char* name);
// For the IQM loader: anim must outlive the table (it lives with its model).
int RE_RegisterAnimationIQM(const char* name, const IQAnim_t* anim);

// Entry 0, with a warning, for a handle outside the table.
const animation_t& R_GetAnimationByHandle(int handle);
int R_AnimationFrameCount(int handle);
int R_AnimationFrameRate(int handle);

// "listAnimations": one line per entry, then the count.
void R_AnimationList_f();
