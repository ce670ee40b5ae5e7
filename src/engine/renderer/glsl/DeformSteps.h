// The deform vertex shaders: one vertex shader object per distinct list of a material's deform
// stages, linked into every permutation of that deform index. Index 0 is the empty list.
#pragma once

#include <string>

#include "engine/renderer/glsl/VertexDeform.h"

// "#define DEFORM_STEPS " and one macro sequence per stage; stages of other kinds add nothing.
std::string GLSL_DeformStepText(const vertexDeform_t* deforms, int count);

// The deform index of the list, compiling its shader ("deformVertexes") the first time the list
// is seen. Throws ShaderException when it does not compile.
int GLSL_BuildDeformSteps(const vertexDeform_t* deforms, int count);
