// The shader registry: every finished shader by handle, in sort order and by name; finding or
// building a shader by name and kind from its script definition or from an image of that name.
// Shaders live in the hunk until the renderer shuts down; handles stay valid until then.
//
// Main thread only; building a shader first waits for the render thread when r_smp is on.
#pragma once

#include <cstdint>

#include "engine/renderer/state/ViewRecords.h"

struct image_t;
struct shader_t;
enum class shaderKind_t : int32_t;

// Registration flags: the whole value is kept in whenShaders[0].index of the shader.
namespace ShaderFlags {
constexpr int NoPicMip = 0x4;
constexpr int FitScreen = 0x8;
constexpr int Light = 0x10;  // RE_RegisterShader only: kind LIGHT instead of 2D
constexpr int SpriteFacesView = 0x40;
}  // namespace ShaderFlags

// Renderer start-up: the internal shaders, the script index and the default light shaders.
void R_InitShaders();

// Finds or builds a shader; never null. A default shader found by name matches any kind.
shader_t* R_FindShader(const char* name, shaderKind_t kind, int flags);
// 0 for a name too long or a default shader, else the handle of R_FindShader's shader (kind LIGHT
// with ShaderFlags::Light, else 2D).
qhandle_t RE_RegisterShader(const char* name, int flags);
// A 2D shader drawing the image; the name is not stripped of its extension.
qhandle_t RE_RegisterShaderFromImage(const char* name, image_t* image);
// The name of the shader R_GetShaderByHandle gives.
const char* RE_GetShaderName(qhandle_t handle);
// The first shader of that name (extension stripped, any case, any kind), else the default one.
shader_t* R_FindShaderByName(const char* name);
// Makes every shader of the old name draw as the new one; the time offset is ignored.
void R_RemapShader(const char* oldName, const char* newName, const char* timeOffset);

// True when name and suffix fit a shader name; else warns, naming the caller.
bool CheckShaderNameLength(const char* caller, const char* name, const char* suffix);

// Copies the working records into the hunk and registers the copy; the default shader when the
// registry is full.
shader_t* MakeShaderPermanent();
