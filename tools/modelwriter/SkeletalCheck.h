// What the MD5 and IQM writers share beyond the public description.
#pragma once

#include <array>
#include <vector>

#include "SkeletalDescription.h"

namespace ModelWriter {

// Throws DescriptionError for what neither format can hold.
void CheckSkeletal(const SkeletalModel& model);
// The joints' own bind poses, in joint order.
std::vector<Pose> BindPoses(const SkeletalModel& model);
// A frame's (mins, maxs): the animation's own or the box of its joints in model space.
std::array<Vec3, 2> FrameBounds(const SkeletalModel& model, const Animation& animation,
                                std::size_t frame);

}  // namespace ModelWriter
