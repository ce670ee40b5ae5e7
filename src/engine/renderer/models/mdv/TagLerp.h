// Blending a tag between two frames for an entity drawn between them.
#pragma once

#include "engine/renderer/models/mdv/Md3File.h"

// Each component of origin and axes is end x (1 - w) + start x w, w being the entity's weight of
// its previous frame (0: the current frame alone); the axes are then normalised.
void R_LerpTag(const md3Tag_t& start, const md3Tag_t& end, float w, md3Tag_t& out);
