// The registry's name hash: 4096 buckets of records linked newest first, shared by the 2D and
// cube-map lookups. A record is found by name and GL target together, so that a cube map and a 2D
// image of one name stay apart.
//
// Main thread only.
#pragma once

#include <cstdint>

struct image_t;

constexpr int kImageHashSize = 4096;

// The bucket of a name: letters folded to lower case and '\' to '/', each byte times its
// position plus 119, summed.
uint32_t R_ImageNameHash(const char* name);

void R_LinkImageIntoHash(image_t* image);
// The record of that name (ASCII case and '\' against '/' ignored) and GL target, or null.
image_t* R_FindImage(const char* name, uint32_t glTarget);
void R_ClearImageHash();
