/*
 * Poses skeletons from MD5 and IQM animations, blends two of them and checks that a model fits an
 * animation. A build picks the builder by the animation's type, brings both frame numbers into
 * range, then mixes the two keys bone by bone into parent-relative transforms and sets the bounds.
 * Blending works in place on two skeletons of equal bone count. The checks compare counts before
 * names and write the parents last, so a refused model leaves the skeleton as it was.
 */
#include "engine/renderer/models/skeletons/Skeletons.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/MathBounds.h"
#include "engine/core/String.h"
#include "engine/renderer/models/animations/Animations.h"
#include "engine/renderer/models/iqm/IqmModel.h"
#include "engine/renderer/models/md5/Md5Mesh.h"

namespace {

// From this cosine on the sine is so near zero that dividing by it loses precision, so the slerp
// weights become linear.
constexpr float kSlerpLinearLimit = 0.999999f;

// Needs a count of at least 1, since std::clamp requires its low bound not to exceed the high one.
// With 3 frames, -5 gives 0 and 1000 gives 2.
int Clamp(int frame, int count) { return std::clamp(frame, 0, count - 1); }

// The non-negative remainder, so that a looping animation runs backwards too.
int Wrap(int frame, int count) {
  // The remainder takes the sign of the dividend: with 3 frames, -4 % 3 is -1, and adding 3 gives
  // frame 2.
  const int r = frame % count;
  return r < 0 ? r + count : r;
}

// Recovers w from x, y and z on the unit sphere, taking the negative root: x = -0.5 alone gives w
// = -0.866. A sum above 1 gives 0 instead of the square root of a negative number.
void CompleteQuat(quat_t q) {
  const float sum = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
  q[3] = sum > 1.0f ? 0.0f : -std::sqrt(1.0f - sum);
}

// Each channel starts from its base pose, and only the components flagged as animated are replaced
// by frame values. Origins are interpolated linearly and rotations by slerp.
void BuildMD5(refSkeleton_t& skeleton, const MD5Animation& anim, int startFrame, int endFrame,
              float fraction, bool clearOrigin) {
  startFrame = Clamp(startFrame, anim.numFrames);
  endFrame = Clamp(endFrame, anim.numFrames);
  const MD5Frame& start = anim.frames[startFrame];
  const MD5Frame& end = anim.frames[endFrame];
  // The box encloses both frames' boxes and does not depend on the fraction.
  for (int k = 0; k < 3; k++) {
    skeleton.bounds[0][k] = std::min(start.bounds[0][k], end.bounds[0][k]);
    skeleton.bounds[1][k] = std::max(start.bounds[1][k], end.bounds[1][k]);
  }
  const float* startValues = anim.FrameComponents(startFrame);
  const float* endValues = anim.FrameComponents(endFrame);
  for (int i = 0; i < anim.numChannels; i++) {
    const MD5Channel& channel = anim.channels[i];
    vec3_t origin;
    VectorCopy(channel.baseOrigin, origin);
    quat_t startQuat, endQuat;
    for (int k = 0; k < 4; k++) startQuat[k] = endQuat[k] = channel.baseQuat[k];
    // Frame values are packed: only flagged components take up a slot, so the index advances on
    // set bits alone. With bits 0 and 3 set, the first value is the origin's x and the second the
    // rotation's x.
    int value = channel.componentOffset;
    for (int k = 0; k < kMd5AnimComponents; k++) {
      if (!(channel.componentFlags & (1 << k))) continue;
      const float a = startValues[value], b = endValues[value];
      value++;
      // Components 0 to 2 are the origin and can be mixed at once. The rest are x, y and z of the
      // rotation, kept apart for both keys because the slerp needs two whole quaternions.
      if (k < 3) {
        origin[k] = a + (b - a) * fraction;
      } else {
        startQuat[k - 3] = a;
        endQuat[k - 3] = b;
      }
    }
    // Has to wait until the loop has filled in x, y and z, as w depends on the three of them.
    CompleteQuat(startQuat);
    CompleteQuat(endQuat);
    QuatNormalize(startQuat);
    QuatNormalize(endQuat);

    refBone_t& bone = skeleton.bones[i];
    R_SkeletonSlerp(startQuat, endQuat, fraction, bone.t.rot);
    bone.t.scale = 1;
    bone.parentIndex = channel.parentIndex;
    // A root's origin is taken out of the pose, and the box moves with it to stay around the
    // bones: an origin x of 1.5 turns the range 1..2 into -0.5..0.5.
    if (channel.parentIndex < 0 && clearOrigin) {
      VectorClear(bone.t.trans);
      VectorSubtract(skeleton.bounds[0], origin, skeleton.bounds[0]);
      VectorSubtract(skeleton.bounds[1], origin, skeleton.bounds[1]);
    } else {
      VectorCopy(origin, bone.t.trans);
    }
  }
  skeleton.numBones = anim.numChannels;
  skeleton.type = SK_RELATIVE;
}

void BuildIQM(refSkeleton_t& skeleton, const IQAnim_t& anim, int startFrame, int endFrame,
              float fraction) {
  // A looping animation wraps both frames independently, so a blend from the last frame to the one
  // after it ends at frame 0.
  const bool loops = anim.flags & kIqmAnimationLoops;
  startFrame = loops ? Wrap(startFrame, anim.num_frames) : Clamp(startFrame, anim.num_frames);
  endFrame = loops ? Wrap(endFrame, anim.num_frames) : Clamp(endFrame, anim.num_frames);
  if (anim.bounds) {
    VectorCopy(anim.bounds[startFrame].bounds[0], skeleton.bounds[0]);
    VectorCopy(anim.bounds[startFrame].bounds[1], skeleton.bounds[1]);
    BoundsAdd(skeleton.bounds[0], skeleton.bounds[1], anim.bounds[endFrame].bounds[0],
              anim.bounds[endFrame].bounds[1]);
  } else {
    // Without per-frame bounds the entity takes the model's.
    VectorClear(skeleton.bounds[0]);
    VectorClear(skeleton.bounds[1]);
  }
  // Poses lie frame after frame, num_joints transforms each: with 3 joints, frame 2 starts at
  // element 6. The product is formed in size_t so that it does not overflow an int.
  const transform_t* start = anim.poses + static_cast<std::size_t>(startFrame) * anim.num_joints;
  const transform_t* end = anim.poses + static_cast<std::size_t>(endFrame) * anim.num_joints;
  for (int i = 0; i < anim.num_joints; i++) {
    refBone_t& bone = skeleton.bones[i];
    // The accumulate calls add to what is there, so the bone must start from zero. The weights sum
    // to 1, but a weighted sum of two different rotations is shorter than unit length, hence the
    // normalisation.
    bone.t = {};
    TransformAccumulateWeighted(start[i], 1 - fraction, bone.t);
    TransformAccumulateWeighted(end[i], fraction, bone.t);
    QuatNormalize(bone.t.rot);
    bone.parentIndex = anim.model->jointParents[i];
  }
  skeleton.numBones = static_cast<int16_t>(anim.num_joints);
  skeleton.type = SK_RELATIVE;
}

void CopyParents(refSkeleton_t& skeleton, const std::vector<int>& parents) {
  for (std::size_t i = 0; i < parents.size(); i++) skeleton.bones[i].parentIndex = parents[i];
}

// Parents are copied only after the last test has passed. A mismatch of joint names is the one
// refusal that logs nothing.
bool CheckIQM(refSkeleton_t& skeleton, const skeletalModel_t& model, const animation_t& anim) {
  const IQModel_t& iqm = *model.iqm;
  if (iqm.num_joints == 0) {
    Log::Warn("R_IQMCheckSkeleton: '%s' has no bones", model.name);
    return false;
  }
  if (iqm.num_joints > kMaxSkeletonBones) {
    Log::Warn("RE_CheckSkeleton: '%s' has more than %i bones (%i)", model.name, kMaxSkeletonBones,
              iqm.num_joints);
    return false;
  }
  if (anim.type != AT_IQM || !anim.iqm) {
    Log::Warn("R_IQMCheckSkeleton: bad animation");
    return false;
  }
  const IQModel_t& animModel = *anim.iqm->model;
  // An animation that came with this very model needs no comparison of joints.
  if (&animModel != &iqm) {
    // Equal counts must be settled first, as the name loop indexes both joint lists with the same
    // i.
    if (animModel.num_joints != iqm.num_joints) {
      Log::Warn(
          "R_IQMCheckSkeleton: model '%s' has different number of bones than animation "
          "'%s': %d != %d",
          model.name, anim.name, iqm.num_joints, animModel.num_joints);
      return false;
    }
    for (int i = 0; i < iqm.num_joints; i++)
      if (T_stricmp(iqm.jointNames[i].c_str(), animModel.jointNames[i].c_str()) != 0) return false;
  }
  CopyParents(skeleton, iqm.jointParents);
  return true;
}

// The handle serves only the warning text. As for IQM, the counts are compared before the loop
// that indexes both bone lists, and names are compared without regard to case.
bool CheckMD5(refSkeleton_t& skeleton, const skeletalModel_t& model, const animation_t& anim,
              int handle) {
  const md5Model_t& md5 = *model.md5;
  if (md5.numBones == 0) {
    Log::Warn("RE_CheckSkeleton: '%s' has no bones", model.name);
    return false;
  }
  if (md5.numBones > kMaxSkeletonBones) {
    Log::Warn("RE_CheckSkeleton: '%s' has more than %i bones (%i)", model.name, kMaxSkeletonBones,
              md5.numBones);
    return false;
  }
  if (anim.type != AT_MD5 || !anim.md5) {
    Log::Warn("RE_BuildSkeleton: bad animation '%s' with handle %i", anim.name, handle);
    return false;
  }
  if (md5.numBones != anim.md5->numChannels) {
    Log::Warn(
        "RE_CheckSkeleton: model '%s' has different number of bones than animation '%s': "
        "%d != %d",
        model.name, anim.name, md5.numBones, anim.md5->numChannels);
    return false;
  }
  for (int i = 0; i < md5.numBones; i++)
    if (T_stricmp(md5.bones[i].name, anim.md5->channels[i].name) != 0) return false;
  for (int i = 0; i < md5.numBones; i++) skeleton.bones[i].parentIndex = md5.bones[i].parentIndex;
  return true;
}

}  // namespace

void R_SkeletonSlerp(const quat_t start, const quat_t end, float fraction, quat_t out) {
  if (fraction <= 0) {
    for (int k = 0; k < 4; k++) out[k] = start[k];
    return;
  }
  if (fraction >= 1) {
    for (int k = 0; k < 4; k++) out[k] = end[k];
    return;
  }
  // Returns equal inputs exactly. Quaternions slightly short of unit length could otherwise give a
  // cosine below the linear limit and a false angle.
  if (start[0] == end[0] && start[1] == end[1] && start[2] == end[2] && start[3] == end[3]) {
    for (int k = 0; k < 4; k++) out[k] = start[k];
    return;
  }
  const float cosine =
      start[0] * end[0] + start[1] * end[1] + start[2] * end[2] + start[3] * end[3];
  float a, b;
  // The absolute cosine gives the angle of the shorter arc. From no turn to a quarter turn the
  // cosine is 0.7071 and the angle pi/4, so at fraction 0.5 both weights are sin(pi/8) / sin(pi/4)
  // = 0.5412.
  if (std::fabs(cosine) < kSlerpLinearLimit) {
    const float sine = std::sqrt(1 - cosine * cosine);
    const float angle = std::atan2(sine, std::fabs(cosine));
    a = std::sin((1 - fraction) * angle) / sine;
    b = std::sin(fraction * angle) / sine;
  } else {
    a = 1 - fraction;
    b = fraction;
  }
  // A quaternion and its negation are the same rotation, so flipping the end's weight steers
  // towards the nearer of the two.
  if (cosine < 0) b = -b;
  for (int k = 0; k < 4; k++) out[k] = a * start[k] + b * end[k];
}

bool RE_BuildSkeleton(refSkeleton_t* skeleton, int animation, int startFrame, int endFrame,
                      float fraction, bool clearOrigin) {
  return R_BuildSkeleton(*skeleton, R_GetAnimationByHandle(animation), startFrame, endFrame,
                         fraction, clearOrigin);
}

bool R_BuildSkeleton(refSkeleton_t& skeleton, const animation_t& anim, int startFrame, int endFrame,
                     float fraction, bool clearOrigin) {
  // The type and the data pointer are both tested, so an entry without loaded data falls through
  // to false before the skeleton is written.
  if (anim.type == AT_MD5 && anim.md5) {
    BuildMD5(skeleton, *anim.md5, startFrame, endFrame, fraction, clearOrigin);
    return true;
  }
  // The skeleton holds kMaxSkeletonBones; an IQM model may have more joints.
  if (anim.type == AT_IQM && anim.iqm && anim.iqm->poses &&
      anim.iqm->num_joints <= kMaxSkeletonBones) {
    BuildIQM(skeleton, *anim.iqm, startFrame, endFrame, fraction);
    return true;
  }
  return false;
}

bool RE_BlendSkeleton(refSkeleton_t* skeleton, const refSkeleton_t* other, float fraction) {
  if (skeleton->numBones != other->numBones) {
    Log::Warn("RE_BlendSkeleton: different number of bones %d != %d", skeleton->numBones,
              other->numBones);
    return false;
  }
  // Equal counts can still both be out of range, for example 300 or -1, and the loop below would
  // leave the bone arrays.
  if (skeleton->numBones < 0 || skeleton->numBones > kMaxSkeletonBones) return false;
  for (int i = 0; i < skeleton->numBones; i++) {
    // Built in a temporary because the bone is also an input. Only the transform is written back,
    // so the skeleton keeps its own parents.
    transform_t blended = {};
    TransformAccumulateWeighted(skeleton->bones[i].t, 1 - fraction, blended);
    TransformAccumulateWeighted(other->bones[i].t, fraction, blended);
    QuatNormalize(blended.rot);
    skeleton->bones[i].t = blended;
  }
  // The box grows to enclose both skeletons whatever the fraction.
  BoundsAdd(skeleton->bounds[0], skeleton->bounds[1], other->bounds[0], other->bounds[1]);
  return true;
}

bool R_CheckSkeleton(refSkeleton_t& skeleton, const skeletalModel_t& model, int animation) {
  const animation_t& anim = R_GetAnimationByHandle(animation);
  if (model.iqm) return CheckIQM(skeleton, model, anim);
  if (model.md5) return CheckMD5(skeleton, model, anim, animation);
  Log::Warn("RE_CheckSkeleton: '%s' is not a skeletal model", model.name);
  return false;
}
