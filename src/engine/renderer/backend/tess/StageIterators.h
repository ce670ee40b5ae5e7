// The stage iterators Tess_End runs for a batch: each prepares the batch's shared GL state once
// and draws it once per active stage.
//
// Back-end thread only.
#pragma once

class GLShader_generic;

// The generic program with the macros of a plain surface (no skinning, animation or depth fade)
// and the given texture-coordinate generators, for binding.
GLShader_generic& Tess_SelectGenericProgram(bool tcGenEnvironment, bool tcGenLightmap);

// Ordinary surfaces, and 2D while the back end is in 2D mode.
void Tess_StageIteratorColor();
// Portal surfaces: every active stage drawn as it is, without polygon offset.
void Tess_StageIteratorPortal();
// For batches drawn by hand: it runs only when such a batch overflowed.
void Tess_StageIteratorNonDrawing();
