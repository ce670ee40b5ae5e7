// The text form of a map description, one statement per line:
//
//   # a comment, to the end of the line
//   version 46                              BSP version, 46 (default) or 47
//   walls 16                                thickness of the solid around the rooms
//   room  -256 -128 0  0 128 128  area 0    empty box (mins, maxs) in an area (default 0)
//   door  0 -32 0  16 32 96                 opening joining the two rooms it touches
//   fog   -256 -128 0  0 128 32  side 5     fog volume, its visible side (0..5: -x +x -y +y
//                                           -z +z; default none)
//   fog   global                            fog of the whole world, without a brush
//   patch 3 3  x y z  x y z ...             width, height, then width x height control points,
//                                           row after row
//   soup  x y z  x y z  x y z ...           triangles, three points each
//   face  x y z  x y z  x y z  x y z        one quad, corners in order around it
//   flare x y z  normal 0 0 1  colour 1 1 1 a flare (normal and colour optional)
//   light x y z  300  1 0.8 0.6             point light: origin, radius, colour (also an entity)
//   solid -64 -16 0  -32 16 128             solid box inside one room (a pillar), faces out
//   entity light_dynamic origin 0 0 64 radius 300 colour 1 0.8 0.6 flags 1 key target t1
//                                           point entity: classname, then the keys origin,
//                                           radius, colour and flags as needed, then any
//                                           "key <name> <value>" (one word each)
//   ambient 0.1 0.1 0.1                     ambient colour of every lit surface and grid point
//   gridpoint 64 64 64 160 160 160 32 0     one grid record (ambient, directed, latitude,
//                                           longitude), in lump order; replaces the grid
//   lightmaps tga deluxe                    lightmaps in the lump ("internal", the default),
//                                           as TGA or as RGBE ".hdr" files ("rgbe") in the
//                                           map's directory, with deluxe maps ("deluxe")
//   worldspawn perPolyCollision 1           worldspawn key and value (the rest of the line)
//   novis                                   leave out the visibility lump
//
// Every surface statement (room, door, solid, fog, patch, soup, face, flare) may end in "shader
// <name>"; without it the surface takes the writer's own shader of its kind. "light", "ambient",
// "lightmaps" or a deluxe map light the map: its faces and patches get lightmaps of their own.
//
// Tokens are separated by blanks; a statement may not continue on the next line.
#pragma once

#include <string>

#include "MapDescription.h"

namespace MapWriter {

// Throws DescriptionError naming the line.
MapDescription ParseDescription(const std::string& text);

}  // namespace MapWriter
