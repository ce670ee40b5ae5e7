// The stage iterators Tess_End runs for a batch: each prepares the batch's shared GL state once
// and draws it once per active stage.
//
// Back-end thread only.
#pragma once

class GLShader_generic;
struct shaderStage_t;

// The generic program with the batch's vertex deforms, no depth fade and the given
// texture-coordinate generators, for binding.
GLShader_generic& Tess_SelectGenericProgram(bool tcGenEnvironment, bool tcGenLightmap);

// What every drawing iterator does first: upload what the batch wrote unless it draws from
// static buffers, and set the shader's culling.
void Tess_BatchSetUp();
// The iterator's trace line: its name, the shader and the batch's size.
void Tess_LogIterator(const char* name);

// True when the stage's condition (default 1) holds at the view time.
bool Tess_StageIsActive(const shaderStage_t& stage);

// Ordinary surfaces, and 2D while the back end is in 2D mode.
void Tess_StageIteratorColor();
// Portal surfaces: every active stage drawn as it is, without polygon offset (with the stage
// renderers, in renderers/).
void Tess_StageIteratorPortal();
// Shadow maps: each active stage that casts shadows drawn with Render_shadowFill (in
// renderers/).
void Tess_StageIteratorShadowFill();
// One real-time light (backEnd.currentLight, the batch's light shader) on the lit stages of the
// batch: added, or taken away for an inverse light, once per active attenuation stage of the light
// shader (with the forward-lighting renderers, in renderers/).
void Tess_StageIteratorLighting();
// Sky shaders, whatever the batch was begun with: the sky box about the viewer (nothing before a
// world with a sky built it, or with r_drawSky off), its outer box image and its cloud stages.
void Tess_StageIteratorSky();
// For batches drawn by hand: it runs only when such a batch overflowed.
void Tess_StageIteratorNonDrawing();
