// The finished shaders by name: 1024 buckets of hashNext chains, newest first.
//
// Main thread only.
#pragma once

struct shader_t;

void R_ClearShaderNameIndex();
// The first shader of the bucket the name (up to its extension) falls in.
shader_t* R_ShaderNameBucket(const char* name);
void R_AddShaderName(shader_t* shader);
