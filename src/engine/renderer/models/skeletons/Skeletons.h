// Skeletons posed from animations for the cgame module: built between two frames, blended, and
// checked against a model. Bones stay relative to their parents; the module composes them. Main
// thread only.
#pragma once

#include "engine/renderer/state/SceneRecords.h"

struct animation_t;
struct md5Model_t;
struct IQModel_t;

// False, the skeleton untouched, for a handle that is not a loaded animation or one of more bones
// than a skeleton holds. Frames are clamped (an IQM animation that loops wraps them instead).
bool RE_BuildSkeleton(refSkeleton_t* skeleton, int animation, int startFrame, int endFrame,
                      float fraction, bool clearOrigin);

// RE_BuildSkeleton on an animation entry.
bool R_BuildSkeleton(refSkeleton_t& skeleton, const animation_t& anim, int startFrame, int endFrame,
                     float fraction, bool clearOrigin);

// Blends other into skeleton by fraction (0 keeps skeleton); false with a warning when their bone
// counts differ, and for counts a skeleton cannot hold.
bool RE_BlendSkeleton(refSkeleton_t* skeleton, const refSkeleton_t* other, float fraction);

// A loaded skeletal model as RE_CheckSkeleton sees it: at most one of md5 and iqm is set.
struct skeletalModel_t {
  const char* name;
  const md5Model_t* md5;
  const IQModel_t* iqm;
};

// True when the model and the animation belong together; then the skeleton's parents are the
// model's.
bool R_CheckSkeleton(refSkeleton_t& skeleton, const skeletalModel_t& model, int animation);

// The rotation from start to end by fraction along the shorter arc, not renormalised.
void R_SkeletonSlerp(const quat_t start, const quat_t end, float fraction, quat_t out);
