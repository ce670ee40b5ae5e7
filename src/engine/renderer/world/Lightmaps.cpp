/*
 * Fills the renderer's lightmap and deluxe map lists for a new world. R_LoadLightmaps clears the
 * lists, sets the lightmapping flag and picks one source: a lump that is not empty wins, else the
 * directory named after the map is read, as RGBE files in HDR mode or as image files. The light
 * mode, HDR, deluxe mapping and overbright values are read from rendererGlobals, so they must be
 * set before the call. Finding no files turns both mapping flags off.
 */
#include "engine/renderer/world/Lightmaps.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string>

#include "engine/bsp/BspFormat.h"
#include "engine/bsp/MapError.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/images/pixels/LightingShift.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/world/InternalLightmaps.h"
#include "engine/renderer/world/RgbeLightmap.h"

namespace {

Log::Logger lightmapLog("renderer.world");

constexpr std::array<const char*, 6> kLightmapExtensions = {".png", ".tga", ".webp",
                                                            ".crn", ".jpg", ".jpeg"};

// Letters fold to upper case, which sorts '_' after them instead of before lower-case ones.
char FoldName(char c) {
  if (c == ':' || c == '\\') return '/';
  return char(std::toupper(static_cast<unsigned char>(c)));
}

// The length test comes first, as the subtraction would wrap for a short name. T_stricmp needs
// terminated strings, hence the copies.
bool EndsWithNoCase(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() &&
         !T_stricmp(std::string(name.substr(name.size() - suffix.size())).c_str(),
                    std::string(suffix).c_str());
}

// Callers put a null result in the list too, so list positions keep matching page or file numbers.
image_t* Create(const WorldLoadSettings& settings, const std::string& name,
                const std::uint8_t* rgba, int width, int height, WorldImageKind kind) {
  if (settings.images.create == nullptr) return nullptr;
  return settings.images.create(name.c_str(), rgba, width, height, 1, kind);
}

image_t* Find(const WorldLoadSettings& settings, const std::string& name, WorldImageKind kind) {
  if (settings.images.find == nullptr) return nullptr;
  return settings.images.find(name.c_str(), kind);
}

void NoLightmapFiles() {
  lightmapLog.Warn("no lightmap files found");
  rendererGlobals.worldLightMapping = false;
  rendererGlobals.worldDeluxeMapping = false;
}

// With overbright clamping the colours are shifted here, at load, instead of in the shaders.
void ShiftTexels(std::vector<std::uint8_t>& rgba) {
  if (!rendererGlobals.overbrightClamping) return;
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    R_ColorShiftLightingBytes(rgba.data() + i, rendererGlobals.mapOverBrightBits);
  }
}

void LoadInternal(std::string_view lump, const WorldLoadSettings& settings) {
  // With deluxe mapping on, the pages come back already parted into two lists. Deluxe pages are
  // not shifted below because they hold directions, not colours.
  InternalLightmaps pages = R_SplitInternalLightmaps(lump, rendererGlobals.worldDeluxeMapping);
  for (std::size_t i = 0; i < pages.lightmaps.size(); ++i) {
    ShiftTexels(pages.lightmaps[i]);
    rendererGlobals.lightmaps.push_back(
        Create(settings, "_internalLightMap" + std::to_string(i), pages.lightmaps[i].data(),
               Bsp::kLightmapSide, Bsp::kLightmapSide, WorldImageKind::InternalLightmap));
  }
  for (std::size_t i = 0; i < pages.deluxeMaps.size(); ++i) {
    rendererGlobals.deluxemaps.push_back(
        Create(settings, "_internalDeluxeMap" + std::to_string(i), pages.deluxeMaps[i].data(),
               Bsp::kLightmapSide, Bsp::kLightmapSide, WorldImageKind::InternalDeluxeMap));
  }
}

// Lightmaps come from the .hdr files and deluxe maps from the ordinary image files beside them, so
// here the image files do not alternate: each one is a deluxe map.
void LoadRgbe(const std::string& directory, const WorldLoadSettings& settings) {
  std::vector<std::string> names;
  for (const std::string& name : FS::PakPath::ListFiles(directory)) {
    if (EndsWithNoCase(name, ".hdr")) names.push_back(name);
  }
  if (names.empty()) {
    NoLightmapFiles();
    return;
  }
  // A file's place in the sorted list becomes its lightmap index, whatever order the listing had.
  // The order is textual, so "lm_10" comes before "lm_2".
  std::sort(names.begin(), names.end(), LightmapNameLess);
  for (const std::string& name : names) {
    const std::string path = directory + "/" + name;
    lightmapLog.Debug("...loading external lightmap as RGB8 LDR '%s'", path);
    std::error_code err;
    const std::string bytes = FS::PakPath::ReadFile(path, err);
    if (err) Bsp::Fail("RGBE image '%s' is not found", path);
    RgbeLightmap image = R_ParseRgbeLightmap(path, bytes);
    ShiftTexels(image.rgba);
    rendererGlobals.lightmaps.push_back(Create(settings, path, image.rgba.data(), image.width,
                                               image.height, WorldImageKind::RgbeLightmap));
  }
  if (!rendererGlobals.worldDeluxeMapping) return;
  const std::vector<std::string> deluxe = R_GetLightmapFiles(directory);
  if (deluxe.empty()) {
    NoLightmapFiles();
    return;
  }
  lightmapLog.Debug("...loading %i deluxemaps", int(deluxe.size()));
  for (const std::string& name : deluxe) {
    const std::string path = directory + "/" + name;
    lightmapLog.Debug("...loading external lightmap '%s'", path);
    rendererGlobals.deluxemaps.push_back(Find(settings, path, WorldImageKind::RgbeDeluxeMap));
  }
}

void LoadImageFiles(const std::string& directory, const WorldLoadSettings& settings) {
  const std::vector<std::string> names = R_GetLightmapFiles(directory);
  if (names.empty()) {
    NoLightmapFiles();
    return;
  }
  lightmapLog.Debug("...loading %i lightmaps", int(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string path = directory + "/" + names[i];
    lightmapLog.Debug("...loading external lightmap '%s'", path);
    // Deluxe maps sit between the lightmaps: lightmap 0, deluxe map 0, lightmap 1, ...
    if (rendererGlobals.worldDeluxeMapping && i % 2 == 1) {
      // Four files thus give lightmaps from files 0 and 2 and deluxe maps from files 1 and 3.
      rendererGlobals.deluxemaps.push_back(Find(settings, path, WorldImageKind::FileDeluxeMap));
    } else {
      rendererGlobals.lightmaps.push_back(Find(settings, path, WorldImageKind::FileLightmap));
    }
  }
}

}  // namespace

bool LightmapNameLess(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char x = FoldName(a[i]), y = FoldName(b[i]);
    if (x != y) return x < y;
  }
  // Names that are equal after folding compare false both ways, as std::sort needs.
  return a.size() < b.size();
}

std::vector<std::string> R_GetLightmapFiles(std::string_view directory) {
  // One list for each extension, in order of preference, so a single pass over the directory is
  // enough. With two .tga and ten .jpg files the .tga list is returned and the .jpg files are
  // ignored.
  std::array<std::vector<std::string>, kLightmapExtensions.size()> groups;
  for (const std::string& name : FS::PakPath::ListFiles(directory)) {
    for (std::size_t k = 0; k < kLightmapExtensions.size(); ++k) {
      if (EndsWithNoCase(name, kLightmapExtensions[k])) {
        groups[k].push_back(name);
        break;
      }
    }
  }
  for (std::vector<std::string>& group : groups) {
    if (group.empty()) continue;
    std::sort(group.begin(), group.end(), LightmapNameLess);
    return group;
  }
  return {};
}

void R_LoadLightmaps(const world_t& world, std::string_view lump,
                     const WorldLoadSettings& settings) {
  // Emptied before the early return, so a world without lightmaps keeps none from the one before.
  rendererGlobals.lightmaps.clear();
  rendererGlobals.deluxemaps.clear();
  rendererGlobals.worldLightMapping =
      settings.precomputedLighting && rendererGlobals.lightMode == 3;
  // With deluxe mapping on, the maps are loaded even if lightmapping is off.
  if (!rendererGlobals.worldLightMapping && !rendererGlobals.worldDeluxeMapping) return;
  if (!lump.empty()) {
    LoadInternal(lump, settings);
    return;
  }
  std::string directory(world.name);
  // A name without a dot is kept whole, since rfind then gives npos.
  directory = directory.substr(0, directory.rfind('.'));
  if (rendererGlobals.worldHDR) {
    LoadRgbe(directory, settings);
  } else {
    LoadImageFiles(directory, settings);
  }
}
