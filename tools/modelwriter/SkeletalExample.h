// A small skeletal model for tests, seeds and demo content: a root, a spine and a head joint, a
// body mesh bound to the root and the spine and a hat bound to the head, and one animation
// "wave" of three frames in which the root slides along x and the spine bends about x.
#pragma once

#include "SkeletalDescription.h"

namespace ModelWriter {

SkeletalModel ExampleSkeletalModel();

// The unit quaternion of a rotation by degrees about a unit axis.
Vec4 AxisAngle(const Vec3& axis, float degrees);

}  // namespace ModelWriter
