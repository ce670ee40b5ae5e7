/*
 * Copies a map's entity text to the hunk and serves it to two readers. R_LoadEntities parses the
 * first entity with a cursor of its own and passes each key and value to ReadKey, which stores
 * settings in the world or in rendererGlobals. R_GetEntityToken later walks the whole text through
 * world.entityParsePoint, which keeps its place between calls, so there is one walk per world and
 * callers share it.
 */
#include "engine/renderer/world/EntityText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/Hunk.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/Tokenizer.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"

namespace {

Log::Logger worldLog("renderer.world");

// All or nothing: "64 64" parses two numbers and leaves the default without a warning, while "64
// 64 0" parses but is refused with one.
void ReadGridSize(world_t& world, const char* value) {
  float size[3];
  if (std::sscanf(value, "%f %f %f", &size[0], &size[1], &size[2]) != 3) return;
  // A size that is not a finite positive number would make the grid's bounds undefined.
  for (float s : size) {
    if (!std::isfinite(s) || s <= 0) {
      worldLog.Warn("invalid worldspawn gridsize '%s', default kept", value);
      return;
    }
  }
  for (int i = 0; i < 3; ++i) world.lightGridSize[i] = size[i];
}

// A forced ambient leaves ambientLight untouched here. Two keys lead to this function, so the
// later one in the text wins.
void ReadAmbient(const char* value, const WorldLoadSettings& settings) {
  if (settings.forceAmbient > 0) return;
  float colour[3];
  if (std::sscanf(value, "%f %f %f", &colour[0], &colour[1], &colour[2]) != 3) return;
  for (int i = 0; i < 3; ++i) rendererGlobals.ambientLight[i] = colour[i] * settings.ambientScale;
}

void EnableDeluxeMapping(const WorldLoadSettings& settings) {
  worldLog.Notice("map features directional light mapping");
  // The flag follows the setting, not the map: where deluxe mapping is not available it becomes
  // false, even though the notice was given.
  rendererGlobals.worldDeluxeMapping = settings.deluxeMappingAvailable;
}

// False when the entity text is to be read no further.
bool ReadKey(world_t& world, const char* key, const char* value,
             const WorldLoadSettings& settings) {
  // Both remap keys are matched by prefix and case, so a numbered key such as "remapshader2"
  // counts too; the keys further down must match whole but in any case.
  if (std::strncmp(key, "vertexremapshader", 17) == 0) {
    if (std::strchr(value, ';') == nullptr) {
      worldLog.Warn("no semi colon in vertexshaderremap '%s'", value);
      return false;
    }
    return true;
  }
  if (std::strncmp(key, "remapshader", 11) == 0) {
    const char* semicolon = std::strchr(value, ';');
    if (semicolon == nullptr) {
      worldLog.Warn("no semi colon in shaderremap '%s'", value);
      return false;
    }
    // Split at the first semicolon: "a;b" remaps shader a to b.
    const std::string oldName(value, semicolon);
    if (settings.remapShader != nullptr) settings.remapShader(oldName.c_str(), semicolon + 1, "0");
    return true;
  }
  if (!T_stricmp(key, "gridsize")) {
    ReadGridSize(world, value);
  } else if (!T_stricmp(key, "_color") || !T_stricmp(key, "ambientColor")) {
    ReadAmbient(value, settings);
  } else if (!T_stricmp(key, "deluxeMapping") && !T_stricmp(value, "1")) {
    EnableDeluxeMapping(settings);
  } else if (!T_stricmp(key, "mapOverBrightBits") && !settings.ignoreMapOverbright) {
    const double bits = std::strtod(value, nullptr);
    // NaN is replaced first because clamp would pass it through and its conversion to int is
    // undefined. Text that is no number reads as 0, "2.7" becomes 2 and "9" becomes 3.
    rendererGlobals.mapOverBrightBits = int(std::clamp(std::isnan(bits) ? 0.0 : bits, 0.0, 3.0));
  } else if (!T_stricmp(key, "overbrightClamping") && !settings.ignoreMapOverbright) {
    if (!T_stricmp(value, "0")) {
      rendererGlobals.overbrightClamping = false;
    } else if (!T_stricmp(value, "1")) {
      rendererGlobals.overbrightClamping = true;
    } else {
      worldLog.Warn("invalid value for worldspawn key overbrightClamping");
    }
  } else if (!T_stricmp(key, "_t3map2_cmdline")) {
    if (std::strstr(value, "-deluxe") != nullptr) EnableDeluxeMapping(settings);
  } else if (!T_stricmp(key, "hdrRGBE") && !T_stricmp(value, "1")) {
    worldLog.Notice("map features HDR light mapping");
    rendererGlobals.worldHDR = true;
  } else if (!T_stricmp(key, "classname") && T_stricmp(value, "worldspawn")) {
    worldLog.Warn("expected worldspawn found '%s'", value);
  }
  return true;
}

}  // namespace

void R_LoadEntities(world_t& world, std::string_view lump, std::string_view override,
                    const WorldLoadSettings& settings) {
  worldLog.Debug("...loading entities");
  // Set before parsing, as ReadGridSize writes only when it accepts a value.
  world.lightGridSize[0] = 64;
  world.lightGridSize[1] = 64;
  world.lightGridSize[2] = 128;

  const std::string_view text = override.empty() ? lump : override;
  // One byte more than the text for the terminator the tokenizer needs, since a string_view need
  // not end in one.
  world.entityString = static_cast<char*>(Hunk_Alloc(int(text.size()) + 1));
  std::memcpy(world.entityString, text.data(), text.size());
  world.entityString[text.size()] = '\0';
  world.entityParsePoint = world.entityString;

  const char* cursor = world.entityString;
  char key[kMaxTokenChars];
  while (true) {
    const char* token = COM_ParseExt(&cursor, true);
    if (!token[0]) {
      worldLog.Warn("unexpected end of entities string while parsing worldspawn");
      return;
    }
    if (token[0] == '{') continue;
    // The first closing brace ends the load, so later entities are never read here.
    if (token[0] == '}') return;
    // The key is copied before the value is parsed, so that it does not depend on what token
    // points to after the next COM_ParseExt call.
    T_strncpyz(key, token, sizeof(key));
    // The value must stand on the key's line; a key with none, or with an empty one, is skipped.
    const char* value = COM_ParseExt(&cursor, false);
    if (!value[0]) continue;
    if (!ReadKey(world, key, value, settings)) return;
  }
}

bool R_GetEntityToken(char* buffer, int size) {
  world_t* world = rendererGlobals.world;
  // The buffer is emptied before the early return, so a caller that ignores the result finds an
  // empty string. With a size of 0 or less nothing is written, but the walk still advances.
  if (size > 0) buffer[0] = '\0';
  if (world == nullptr || world->entityString == nullptr) return false;
  const char* token = COM_ParseExt(&world->entityParsePoint, true);
  if (size > 0) T_strncpyz(buffer, token, size);
  // Only the end of the text ends the walk: a quoted empty value is a token.
  if (world->entityParsePoint == nullptr) {
    world->entityParsePoint = world->entityString;
    return false;
  }
  return true;
}
