// Completing the working shader into a finished one.
//
// FIXME: for now compaction and MakeShaderPermanent only; the checks of stages, the sort, fog,
// collapsing, the lighting features, the stage renderers and the companion and alternative
// shaders come with the shader keywords.
#pragma once

struct shader_t;

// Moves the active working stages down over the inactive ones, keeping their order.
void CompactStages();
// Completes the working shader and returns its finished copy.
shader_t* FinishShader();
