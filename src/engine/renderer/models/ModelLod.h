// The arithmetic of choosing a model's level of detail for an entity, apart from the entity and
// view records that feed it.
#pragma once

// The level of n levels for a bounding sphere that fills projectedSize (0 to 1) of the view:
// larger spheres get more detailed (lower) levels. lodScale is clamped to at most 20; lodBias is
// added, and the result kept in 0 to n-1.
int R_LodFromProjectedSize(int numLods, float projectedSize, float lodScale, int lodBias);

// The frame whose bounds size the entity: its own when level 0 has it, else frame 0, as the
// front end's later frame check makes it.
int R_LodSizingFrame(int frame, int numFrames);
