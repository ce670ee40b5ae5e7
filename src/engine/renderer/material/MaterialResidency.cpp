/*
 * Keeps the bindless texture handles of materials resident while they draw, and makes room when
 * the GL refuses one. A material's texturesResident flag is the shortcut for the whole set; each
 * texture's own flag and the residentTextures list follow the single handles. Eviction clears the
 * flag of every material that holds the texture, which sends that material through the full check
 * the next time.
 */
#include "engine/renderer/material/MaterialResidency.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/gl/MaterialSystemHooks.h"
#include "engine/renderer/material/MaterialSystem.h"

namespace {

// True when the GL then reports it resident.
bool MakeResident(Texture& texture) {
  if (!texture.hasBindlessHandle) texture.GenBindlessHandle();
  glMakeTextureHandleResidentARB(texture.bindlessHandle);
  // A retry after an eviction can come here with the flag already set; the test keeps the texture
  // from being listed twice.
  if (!texture.resident) {
    texture.resident = true;
    residentTextures.push_back(&texture);
  }
  return glIsTextureHandleResidentARB(texture.bindlessHandle);
}

void MakeNonResident(MaterialSystem& system, Texture& texture) {
  glMakeTextureHandleNonResidentARB(texture.bindlessHandle);
  texture.resident = false;
  std::erase(residentTextures, &texture);
  R_MaterialTextureEvicted(system, &texture);
}

void EvictRenderedMaterials(MaterialSystem& system) {
  for (Material* rendered : system.renderedMaterials) {
    Log::Warn("Making material %u textures non-resident (%u)", rendered->id,
              uint32_t(rendered->textures.size()));
    for (Texture* texture : rendered->textures) {
      // Rendered materials can share textures. The first one to release a texture clears its flag,
      // so the handle is not released a second time.
      if (texture->resident) MakeNonResident(system, *texture);
    }
    rendered->texturesResident = false;
  }
}

[[maybe_unused]] const bool hooked = [] {
  // Lets code that knows only the hooks report a texture it evicted itself.
  materialSystemHooks.textureEvicted = [](const Texture* texture) {
    R_MaterialTextureEvicted(materialSystem, texture);
  };
  return true;
}();

}  // namespace

void R_MakeMaterialTexturesResident(MaterialSystem& system, Material& material) {
  if (material.texturesResident) return;
  bool evicted = false;
  for (Texture* texture : material.textures) {
    if (texture->resident || MakeResident(*texture)) continue;
    // Eviction happens at most once per call: a second failure means that even the freed room was
    // not enough, and the loop gives up.
    if (!evicted) {
      EvictRenderedMaterials(system);
      evicted = true;
      if (MakeResident(*texture)) continue;
    }
    Log::Warn("Not enough texture space! Some textures may be missing");
    break;
  }
  // The eviction may have taken textures this material shares with those drawn before it.
  if (evicted) {
    for (Texture* texture : material.textures) {
      if (!texture->resident) MakeResident(*texture);
    }
  }
  material.texturesResident = true;
}

void R_MaterialTextureEvicted(MaterialSystem& system, const Texture* texture) {
  for (MaterialPack& pack : system.materialPacks) {
    for (Material& material : pack.materials) {
      // The flag is tested first, so materials already due for a new check skip the linear search.
      if (material.texturesResident && std::ranges::find(material.textures, texture) !=
                                           material.textures.end()) {
        material.texturesResident = false;
      }
    }
  }
}
