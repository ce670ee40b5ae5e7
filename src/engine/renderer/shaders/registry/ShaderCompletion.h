// Completing the working shader into a finished one: light shaders repaired, every stage checked
// against its kind, the sort and the fog pass decided, stages folded and switched by the
// renderer's features, the lighting features and the stage operations chosen; then the shader is
// made permanent with its fog shader, its depth pre-pass companion and its alternatives.
//
// Main thread only.
#pragma once

struct shader_t;

// Completes the working shader and returns its finished copy.
shader_t* FinishShader();
// The GLSL deform variant of every registered shader again, after "glsl_restart" rebuilt them.
void R_ReindexDeformVariants();
