// The text form of a map description, one statement per line:
//
//   # a comment, to the end of the line
//   version 46                              BSP version, 46 (default) or 47
//   walls 16                                thickness of the solid around the rooms
//   room  -256 -128 0  0 128 128  area 0    empty box (mins, maxs) in an area (default 0)
//   door  0 -32 0  16 32 96                 opening joining the two rooms it touches
//   fog   -256 -128 0  0 128 32             fog volume
//   patch 3 3  x y z  x y z ...             width, height, then width x height control points,
//                                           row after row
//   soup  x y z  x y z  x y z ...           triangles, three points each
//   worldspawn perPolyCollision 1           worldspawn key and value (the rest of the line)
//   novis                                   leave out the visibility lump
//
// Tokens are separated by blanks; a statement may not continue on the next line.
#pragma once

#include <string>

#include "MapDescription.h"

namespace MapWriter {

// Throws DescriptionError naming the line.
MapDescription ParseDescription(const std::string& text);

}  // namespace MapWriter
