/*
 * Keeps a table of skins in which the index is the handle, and answers which shader a skin gives a
 * surface. Registration searches the table by name, and for a new name reads the file, copies the
 * parsed entries into hunk records and looks up their shaders. R_InitSkins has to run first,
 * because slot 0 is the fallback for bad handles, and it needs the default shader to exist
 * already.
 */
#include "engine/renderer/models/registry/SkinRegistry.h"

#include <array>
#include <cstring>

#include "engine/core/Hunk.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/filesystem/FileHandles.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/state/ModelSurfaces.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// Model surfaces take the shader's default registration.
constexpr int kModelShaderFlags = 1;

std::array<skin_t*, kMaxSkins> skins;
int numSkins;

template <typename T>
T* HunkNew() {
  // No constructor runs. RE_RegisterSkin counts numSurfaces and numModels up without setting them
  // first, so it relies on the memory arriving zeroed.
  return static_cast<T*>(Hunk_Alloc(sizeof(T)));
}

}  // namespace

void R_InitSkins() {
  numSkins = 1;
  skin_t* skin = skins[0] = HunkNew<skin_t>();
  T_strncpyz(skin->name, "<default skin>", sizeof skin->name);
  skin->numSurfaces = 1;
  skin->surfaces[0] = HunkNew<skinSurface_t>();
  skin->surfaces[0]->shader = rendererGlobals.defaultShader;
}

int RE_RegisterSkin(const char* name) {
  if (name == nullptr || name[0] == '\0') {
    Log::Notice("Empty name passed to RE_RegisterSkin");
    return 0;
  }
  // The name must fit with its terminator: 63 characters pass, 64 are refused.
  if (std::strlen(name) >= sizeof skin_t::name) {
    Log::Notice("Skin name exceeds MAX_QPATH");
    return 0;
  }
  // Starts at 1, so the default skin cannot be found by name. A skin without surfaces keeps its
  // slot and answers 0 from here without another read, while a file that could not be read has no
  // slot and is tried again.
  for (int h = 1; h < numSkins; h++)
    if (T_stricmp(skins[h]->name, name) == 0) return skins[h]->numSurfaces > 0 ? h : 0;
  // Checked after the search, so known names still answer when the table is full.
  if (numSkins == kMaxSkins) {
    Log::Warn("RE_RegisterSkin( '%s' ) MAX_SKINS hit", name);
    return 0;
  }

  R_SyncRenderThread();
  void* text = nullptr;
  if (FS_ReadFile(name, &text) < 0 || text == nullptr) return 0;
  // Used after the file's text is freed, so it must hold its own strings.
  skinText_t parsed;
  R_ParseSkinText(static_cast<const char*>(text), name, parsed);
  FS_FreeFile(text);

  const int handle = numSkins++;
  skin_t* skin = skins[handle] = HunkNew<skin_t>();
  T_strncpyz(skin->name, name, sizeof skin->name);
  for (const skinTextSurface_t& from : parsed.surfaces) {
    skinSurface_t* surface = skin->surfaces[skin->numSurfaces++] = HunkNew<skinSurface_t>();
    T_strncpyz(surface->name, from.name.c_str(), sizeof surface->name);
    surface->shader =
        R_FindShader(from.shader.c_str(), shaderKind_t::SHADER_3D_DYNAMIC, kModelShaderFlags);
  }
  for (const skinTextModel_t& from : parsed.models) {
    skinModel_t* model = skin->models[skin->numModels++] = HunkNew<skinModel_t>();
    T_strncpyz(model->type, from.type.c_str(), sizeof model->type);
    T_strncpyz(model->model, from.model.c_str(), sizeof model->model);
    model->hash = from.hash;
  }
  return skin->numSurfaces > 0 ? handle : 0;
}

skin_t* R_GetSkinByHandle(int handle) {
  if (handle < 0 || handle >= numSkins) {
    Log::Warn("R_GetSkinByHandle: hSkin=%d out of range", handle);
    return skins[0];
  }
  return skins[handle];
}

const skin_t* R_SkinOfHandle(int handle) {
  return handle >= 1 && handle < numSkins ? skins[handle] : nullptr;
}

shader_t* R_SkinShaderForSurface(int skinHandle, const mdvSurface_t* surface) {
  if (skinHandle < 1 || skinHandle >= numSkins) return surface->shader;
  const skin_t* skin = skins[skinHandle];
  for (int s = 0; s < skin->numSurfaces; s++) {
    shader_t* shader = skin->surfaces[s]->shader;
    // An exact comparison, so it counts on the surface name being lower-cased like the skin's.
    if (std::strcmp(skin->surfaces[s]->name, surface->name) != 0) continue;
    // An entry that resolved to the global default shader counts as none and ends in the warning
    // below. Another shader marked isDefault is still returned, after its own warning.
    if (shader == rendererGlobals.defaultShader) break;
    if (shader->isDefault) Log::Warn("shader %s in skin %s not found", shader->name, skin->name);
    return shader;
  }
  Log::Warn("no shader for surface %s in skin %s", surface->name, skin->name);
  return rendererGlobals.defaultShader;
}

void R_ListSkins_f() {
  Log::Notice("------------------");
  for (int i = 0; i < numSkins; i++) {
    const skin_t* skin = skins[i];
    Log::Notice("%3i:%s", i, skin->name);
    for (int s = 0; s < skin->numSurfaces; s++)
      Log::Notice("       %s = %s", skin->surfaces[s]->name, skin->surfaces[s]->shader->name);
  }
  Log::Notice("------------------");
}
