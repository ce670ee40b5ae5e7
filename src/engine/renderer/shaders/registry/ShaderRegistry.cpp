/*
 * Finds shaders by name and builds the ones not yet known in the shared working records. A lookup
 * strips the extension and searches the name's hash bucket; on a miss the working records are
 * reset and filled from the script definition, or else from an image of the same name. Both ways
 * end in FinishShader, and so do broken definitions and images that are not found, which are
 * flagged as default. There is one set of working records, so a shader must be finished before the
 * next one is begun. Remapping walks the same buckets and only sets a target on shaders that
 * already exist.
 */
#include "engine/renderer/shaders/registry/ShaderRegistry.h"

#include <cstring>

#include "engine/core/Hunk.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/Tokenizer.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/images/ImageRegistry.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderNameHash.h"
#include "engine/renderer/shaders/registry/ShaderCompletion.h"
#include "engine/renderer/shaders/registry/ShaderNameIndex.h"
#include "engine/renderer/shaders/registry/ShaderParser.h"
#include "engine/renderer/shaders/registry/StageMaps.h"
#include "engine/renderer/shaders/registry/WorkingShader.h"
#include "engine/renderer/shaders/scripts/ScriptIndex.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

void SyncForGLWork() {
  if (r_smp->integer != 0) R_SyncRenderThread();
}

// Taking the array by reference keeps its size, so sizeof gives the buffer's length and not that
// of a pointer.
void StripName(const char* name, char (&stripped)[kMaxShaderName]) {
  COM_StripExtension(name, stripped, int(sizeof(stripped)));
}

// Starts the working records for a shader of that name and kind.
void BeginShader(const char* name, shaderKind_t kind, int flags) {
  // The wait comes before anything is touched, and the clearing before the fields below are set,
  // since it would wipe them.
  SyncForGLWork();
  ClearGlobalShader();
  shader_t& shader = workingShader.shader;
  shader.whenShaders[0].index = flags;
  T_strncpyz(shader.name, name, int(sizeof(shader.name)));
  shader.type = kind;
  // Kept apart from shader.cull: FinishImageShader applies it only when the shader draws an
  // implicit image.
  workingShader.implicitCullType =
      kind == shaderKind_t::SHADER_2D ? faceCull_t::TWO_SIDED : faceCull_t::FRONT_SIDED;
  workingShader.implicitMap[0] = '\0';
  workingShader.implicitStateBits = GLS_DEPTHMASK_TRUE;
  if (flags & ShaderFlags::NoPicMip) shader.noPicMip = true;
  if (flags & ShaderFlags::FitScreen) shader.fitScreen = true;
  if (flags & ShaderFlags::SpriteFacesView) shader.spriteFacesView = true;
}

// Finishes whatever the working records hold. The flag makes RE_RegisterShader give 0 and lets
// FindRegistered match the shader for any kind.
shader_t* FinishAsDefault() {
  workingShader.shader.isDefault = true;
  return FinishShader();
}

imageParams_t ImplicitImageParams(int flags) {
  imageParams_t params;
  if (flags & ShaderFlags::NoPicMip) params.flags |= ImageFlags::NoPicmip;
  // A picture stretched over the screen is clamped, as wrapping with linear filtering would blend
  // the opposite edge into its border.
  if (flags & ShaderFlags::FitScreen) {
    params.flags |= ImageFlags::FitScreen;
    params.filter = FilterType::LINEAR;
    params.wrapS = params.wrapT = WrapType::CLAMP;
  }
  return params;
}

// Sets up the stages by the shader's kind. All kinds but the light one use stage 0 alone and share
// the last two lines, which switch it on and give it the image.
void FillImageStages(image_t* image) {
  shaderStage_t* stages = workingShader.stages;
  switch (workingShader.shader.type) {
    case shaderKind_t::SHADER_2D:
      stages[0].rgbGen = colorSource_t::VERTEX;
      stages[0].alphaGen = alphaSource_t::VERTEX;
      stages[0].glState = GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
      break;
    case shaderKind_t::SHADER_3D_DYNAMIC:
      stages[0].type = stageKind_t::COLLAPSE_DIFFUSEMAP;
      stages[0].rgbGen = colorSource_t::IDENTITY_LIGHTING;
      stages[0].glState = workingShader.implicitStateBits;
      break;
    case shaderKind_t::SHADER_3D_STATIC:
      stages[0].type = stageKind_t::COLLAPSE_DIFFUSEMAP;
      stages[0].rgbGen = colorSource_t::IDENTITY;
      stages[0].glState = workingShader.implicitStateBits;
      break;
    // A light needs two stages: stage 0 holds the falloff along its depth, here the image without
    // falloff, and stage 1 the given image across it. It returns early because the shared ending
    // would put the image into stage 0.
    case shaderKind_t::SHADER_LIGHT:
      stages[0].type = stageKind_t::ATTENUATIONMAP_XZ;
      stages[0].active = true;
      stages[0].bundles[TB_COLORMAP].images[0] = rendererGlobals.noFalloffImage;
      stages[0].rgbGen = colorSource_t::IDENTITY;
      stages[0].glState = GLS_DEPTHMASK_TRUE;
      stages[1].type = stageKind_t::ATTENUATIONMAP_XY;
      stages[1].active = true;
      stages[1].bundles[TB_COLORMAP].images[0] = image;
      stages[1].rgbGen = colorSource_t::IDENTITY;
      stages[1].glState = GLS_DEPTHMASK_TRUE;
      return;
  }
  stages[0].active = true;
  stages[0].bundles[TB_COLORMAP].images[0] = image;
}

// Finishes the working shader as one drawing the image.
shader_t* FinishImageShader(image_t* image) {
  shader_t& shader = workingShader.shader;
  // Only a shader still front sided takes the implicit cull, so another cull set by the script is
  // kept.
  if (workingShader.implicitCullType != faceCull_t::FRONT_SIDED &&
      shader.cull == faceCull_t::FRONT_SIDED) {
    shader.cull = workingShader.implicitCullType;
  }
  FillImageStages(image);
  return FinishShader();
}

// A shader drawing the image of that name; callerName is the name as the caller gave it.
shader_t* BuildImageShader(const char* imageName, const char* callerName, int flags) {
  Log::Debug("loading '%s' image as shader", imageName);
  // Runs on stage 0 ahead of FillImageStages, which sets only the colour map image there and
  // leaves the other bundles as they are.
  if (!(flags & ShaderFlags::FitScreen)) {
    LoadDarkPlacesExtraMaps(workingShader.stages[0], imageName);
  }
  image_t* image = R_FindImageFile(imageName, ImplicitImageParams(flags));
  if (image == nullptr) {
    Log::Warn("Couldn't find image file '%s'", callerName);
    return FinishAsDefault();
  }
  return FinishImageShader(image);
}

// Parses the definition at the script position and finishes the shader, from its implicit image
// when it names one.
shader_t* BuildScriptShader(const char* definition, const char* callerName, int flags) {
  shader_t& shader = workingShader.shader;
  if (r_printShaders->integer != 0) Log::Notice("loading explicit shader '%s'", shader.name);
  const char* cursor = definition;
  // Drops the one token ahead of the opening brace, where ParseShaderBlock starts to read.
  COM_ParseExt(&cursor, true);
  if (!ParseShaderBlock(&cursor)) return FinishAsDefault();
  // A block without stages can still be meant: an opaque, sky or fog shader counts as drawable.
  // Without any of these and without an implicit image the shader becomes a default one.
  bool drawable = workingShader.numStages > 0 || shader.forceOpaque || shader.skyShader ||
                  (shader.contentFlags & kContentsFog) != 0;
  if (workingShader.implicitMap[0] == '\0') {
    if (!drawable) shader.isDefault = true;
    return FinishShader();
  }
  char imageName[kMaxShaderName];
  // An implicit map of "-" stands for the shader's own name: shader textures/a with "-" loads the
  // image textures/a.
  T_strncpyz(
      imageName,
      std::strcmp(workingShader.implicitMap, "-") == 0 ? shader.name : workingShader.implicitMap,
      int(sizeof(imageName)));
  return BuildImageShader(imageName, callerName, flags);
}

// The newest shader of that name for the kind; a default shader stands in for any kind.
shader_t* FindRegistered(const char* name, shaderKind_t kind) {
  for (shader_t* shader = R_ShaderNameBucket(name); shader != nullptr; shader = shader->hashNext) {
    // The kind is compared too, so one name can have a 2D and a light shader side by side.
    if (T_stricmp(shader->name, name) == 0 && (shader->type == kind || shader->isDefault)) {
      return shader;
    }
  }
  return nullptr;
}

}  // namespace

bool CheckShaderNameLength(const char* caller, const char* name, const char* suffix) {
  // The sum must be strictly less than the limit, which leaves one byte for the terminating zero.
  if (std::strlen(name) + std::strlen(suffix) < std::size_t(kMaxShaderName)) return true;
  Log::Warn("%s Shader name %s%s length longer than MAX_QPATH %d", caller, name, suffix,
            kMaxShaderName);
  return false;
}

// The flags count only when the shader is built: a known one comes back as it was first made,
// whatever flags are passed now. The name as given is handed on for warnings, while the search
// uses the stripped one.
shader_t* R_FindShader(const char* name, shaderKind_t kind, int flags) {
  if (name == nullptr || name[0] == '\0') return rendererGlobals.defaultShader;
  char stripped[kMaxShaderName];
  StripName(name, stripped);
  if (shader_t* known = FindRegistered(stripped, kind)) return known;
  BeginShader(stripped, kind, flags);
  if (const char* definition = R_FindShaderDefinition(stripped)) {
    return BuildScriptShader(definition, name, flags);
  }
  return BuildImageShader(stripped, name, flags);
}

qhandle_t RE_RegisterShader(const char* name, int flags) {
  if (!CheckShaderNameLength("RE_RegisterShader", name, "")) return 0;
  shaderKind_t kind =
      (flags & ShaderFlags::Light) ? shaderKind_t::SHADER_LIGHT : shaderKind_t::SHADER_2D;
  const shader_t* shader = R_FindShader(name, kind, flags);
  // A default shader gives 0 and not its own index, so a caller can test for failure.
  return shader->isDefault ? 0 : shader->index;
}

qhandle_t RE_RegisterShaderFromImage(const char* name, image_t* image) {
  // A 2D or default shader already known by this name wins, and the image passed in is then
  // ignored. Its index is returned even when it is a default one.
  if (const shader_t* known = FindRegistered(name, shaderKind_t::SHADER_2D)) return known->index;
  BeginShader(name, shaderKind_t::SHADER_2D, 0);
  return FinishImageShader(image)->index;
}

const char* RE_GetShaderName(qhandle_t handle) { return R_GetShaderByHandle(handle)->name; }

shader_t* R_FindShaderByName(const char* name) {
  char stripped[kMaxShaderName];
  StripName(name, stripped);
  for (shader_t* shader = R_ShaderNameBucket(stripped); shader != nullptr;
       shader = shader->hashNext) {
    if (T_stricmp(shader->name, stripped) == 0) return shader;
  }
  return rendererGlobals.defaultShader;
}

void R_RemapShader(const char* oldName, const char* newName, const char*) {
  // A name not registered yet is built here as a 2D shader. Null means that even this gave the
  // default shader.
  auto find = [](const char* name) {
    shader_t* shader = name[0] != '\0' ? R_FindShaderByName(name) : rendererGlobals.defaultShader;
    if (shader == rendererGlobals.defaultShader) {
      shader = R_GetShaderByHandle(RE_RegisterShader(name, 1));
    }
    return shader == rendererGlobals.defaultShader ? nullptr : shader;
  };
  shader_t* oldShader = find(oldName);
  if (oldShader == nullptr) {
    Log::Warn("R_RemapShader: shader %s not found", oldName);
    return;
  }
  shader_t* newShader = find(newName);
  if (newShader == nullptr) {
    Log::Warn("R_RemapShader: new shader %s not found", newName);
    return;
  }
  // Checked before any shader is changed, so a refused remap leaves earlier remaps as they were.
  if (oldShader->autoSpriteMode != newShader->autoSpriteMode) {
    Log::Warn("R_RemapShader: shaders %s and %s have different autoSprite modes", oldName, newName);
    return;
  }
  char stripped[kMaxShaderName];
  StripName(oldName, stripped);
  // One name can have shaders of several kinds, so the walk goes on after the first match. The
  // names are compared because other names may share the bucket.
  for (shader_t* shader = R_ShaderNameBucket(stripped); shader != nullptr;
       shader = shader->hashNext) {
    if (T_stricmp(shader->name, stripped) == 0) {
      // A shader never targets itself: remapping a name back to itself clears its remap.
      shader->remapTarget = shader == newShader ? nullptr : newShader;
    }
  }
}
