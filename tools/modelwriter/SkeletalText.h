// The text form of a skeletal model, one statement per line:
//
//   # a comment, to the end of the line
//   joint spine 0  0 0 8  [qx qy qz qw]     a joint, its parent (-1 for a root) and bind pose
//   mesh body models/skel/body              a mesh and its material, filled by the lines after it
//   vert x y z s t  nx ny nz  0 0.25 1 0.75 position, texture coordinates, normal, then up to
//                                           four pairs of joint and weight
//   tri 0 1 2                               a triangle of the mesh's vertices
//   anim wave 10 loop                       an animation, its frame rate, "loop" or "once"
//   frame                                   a frame of it, every joint in its bind pose ...
//   pose 1  0 0 8  qx qy qz qw              ... but those posed here (relative to the parent)
//
// Tokens are separated by blanks; a statement may not continue on the next line.
#pragma once

#include <string>

#include "SkeletalDescription.h"

namespace ModelWriter {

// Throws DescriptionError naming the line.
SkeletalModel ParseSkeletalDescription(const std::string& text);

}  // namespace ModelWriter
