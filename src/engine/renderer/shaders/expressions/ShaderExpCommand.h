// "shaderexp <words>": compiles the words as an expression and prints its operation count and
// value.
#pragma once

void R_ShaderExp_f();
