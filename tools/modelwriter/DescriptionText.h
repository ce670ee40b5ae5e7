// The text form of a model description, one statement per line:
//
//   # a comment, to the end of the line
//   name demo                               model name in the header
//   frames 2                                frames of animation (default 1); comes first
//   tag tag_weapon                          a tag, placed by the place lines after it
//   place x y z [9 axis numbers]            the tag in the next frame (axis rows; identity)
//   surface body textures/demo/red          a surface and its shader, filled by the lines after it
//   vert s t  x y z [x y z ...]             texture coordinates, then a position per frame
//   tri 0 1 2                               a triangle of the surface's vertices
//   override header numFrames -1            after laying out: a header field set to a value
//   override surface 0 ofsEnd 0             ... or a field of a surface's header
//   truncate 200                            the file cut to this many bytes
//   unchecked                               triangles may name vertices that do not exist
//
// Normals are the smooth normals of each frame's triangles, whose front is cross(c - a, b - a).
// Tokens are separated by blanks; a statement may not continue on the next line.
#pragma once

#include <string>

#include "ModelDescription.h"

namespace ModelWriter {

// Throws DescriptionError naming the line.
ModelDescription ParseDescription(const std::string& text);

}  // namespace ModelWriter
