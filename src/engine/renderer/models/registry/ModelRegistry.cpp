/*
 * Turns a model name into a handle, loading the files behind it on first use. RE_RegisterModel
 * returns the known handle for a repeated name; otherwise it allocates a record, waits for the
 * render thread and tries the skeletal loaders for names that suggest them. If those don't take
 * the file, LoadMD3Levels collects the MD3 levels and fills the gaps between them. Failed models
 * stay in the registry as MODEL_BAD, so asking again returns 0 without reading files.
 */
#include "engine/renderer/models/registry/ModelRegistry.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/filesystem/FileHandles.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/models/registry/Md3Loader.h"
#include "engine/renderer/models/registry/SkeletalLoaders.h"

namespace {

constexpr std::string_view kMd5Magic = "MD5Version";
constexpr std::string_view kIqmMagic = "INTERQUAKEMODEL";  // the format's 16, less the NUL

// A whole file, released however the load ends (a loader may drop the game).
class WholeFile {
 public:
  // data_ is declared before length_, so it is set to null first and then filled by the read. With
  // the members swapped, the null would overwrite the pointer.
  explicit WholeFile(const char* name) : length_(FS_ReadFile(name, &data_)) {}
  ~WholeFile() {
    if (data_ != nullptr) FS_FreeFile(data_);
  }
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Has to be checked before Bytes or Text, where a negative length would turn into a huge size.
  bool Readable() const { return length_ >= 0 && data_ != nullptr; }
  std::span<const uint8_t> Bytes() const {
    return {static_cast<const uint8_t*>(data_), static_cast<std::size_t>(length_)};
  }
  std::string_view Text() const { return {static_cast<const char*>(data_), std::size_t(length_)}; }

 private:
  void* data_ = nullptr;
  int length_;
};

// True when a skeletal loader took the file.
bool LoadSkeletal(model_t* mod, const char* name) {
  const WholeFile file(name);
  if (!file.Readable()) return false;
  if (Str::IsIPrefix(kMd5Magic, file.Text())) return R_LoadMD5(mod, file.Bytes(), name);
  if (Str::IsIPrefix(kIqmMagic, file.Text())) return R_LoadIQModel(mod, file.Bytes(), name);
  return false;
}

// head.md3 is level 0; head_1.md3 to head_3.md3 are the less detailed ones. The last character
// always becomes "3", so x.md5mesh is tried as x.md5mes3.
void LevelFileName(const char* name, int lod, char (&fileName)[1024]) {
  T_strncpyz(fileName, name, sizeof fileName);
  if (lod > 0) {
    if (char* dot = std::strrchr(fileName, '.')) *dot = '\0';
    char suffix[80];
    Com_sprintf(suffix, sizeof suffix, "_%d.md3", lod);
    T_strcat(fileName, sizeof fileName, suffix);
  }
  // Needs a name that isn't empty, which RE_RegisterModel ensures.
  fileName[std::strlen(fileName) - 1] = '3';
}

// The front end draws every slot below numLods; a slot without its own level takes the nearest
// loaded one, the less detailed on a tie.
void FillEmptyLevels(model_t* mod) {
  mdvModel_t* loaded[kMaxModelLods];
  // The search looks at this copy, so a slot filled on the way doesn't pass for a loaded level.
  // With levels 0 and 2 loaded, numLods is 2 and slot 1 takes level 2.
  std::memcpy(loaded, mod->mdv, sizeof loaded);
  for (int slot = 0; slot < mod->numLods; slot++) {
    if (loaded[slot] != nullptr) continue;
    for (int distance = 1; distance < kMaxModelLods; distance++) {
      const int lessDetailed = slot + distance, moreDetailed = slot - distance;
      if (lessDetailed < kMaxModelLods && loaded[lessDetailed] != nullptr) {
        mod->mdv[slot] = loaded[lessDetailed];
        break;
      }
      if (moreDetailed >= 0 && loaded[moreDetailed] != nullptr) {
        mod->mdv[slot] = loaded[moreDetailed];
        break;
      }
    }
  }
}

int Bad(model_t* mod) {
  mod->type = MODEL_BAD;
  return 0;
}

// Goes from the least detailed level to level 0 and skips files that can't be read, so numLods
// counts loaded levels and is not the highest slot in use.
int LoadMD3Levels(model_t* mod, const char* name) {
  for (int lod = kMaxModelLods - 1; lod >= 0; lod--) {
    char fileName[1024];
    LevelFileName(name, lod, fileName);
    const WholeFile file(fileName);
    if (!file.Readable()) continue;
    if (!file.Text().starts_with("IDP3")) {
      Log::Warn("RE_RegisterModel: unknown fileid for %s", name);
      return Bad(mod);
    }
    if (R_LoadMD3(mod, lod, file.Bytes(), name)) {
      mod->numLods++;
      continue;
    }
    // A failure above level 0 is tolerated once a less detailed level has loaded. The loop then
    // stops, and the more detailed slots are filled from what is there.
    if (lod == 0 || mod->numLods == 0) return Bad(mod);
    break;
  }
  if (mod->numLods == 0) return Bad(mod);
  FillEmptyLevels(mod);
  return mod->index;
}

}  // namespace

int RE_RegisterModel(const char* name) {
  if (name == nullptr || name[0] == '\0') {
    Log::Notice("RE_RegisterModel: NULL name");
    return 0;
  }
  // A shortened name would never equal the full one in the search below, so long names are refused
  // instead of cut.
  if (std::strlen(name) >= kMaxModelName) {
    Log::Notice("Model name exceeds MAX_QPATH");
    return 0;
  }
  for (int h = 1; h < R_NumModels(); h++) {
    const model_t* known = R_GetModelByHandle(h);
    if (std::strcmp(known->name, name) == 0) return known->type == MODEL_BAD ? 0 : h;
  }
  model_t* mod = R_AllocModel();
  if (mod == nullptr) {
    Log::Warn("RE_RegisterModel: R_AllocModel() failed for '%s'", name);
    return 0;
  }
  // Set before loading, so that a model that fails is also found by name next time.
  T_strncpyz(mod->name, name, sizeof mod->name);
  // The loaders make buffers.
  R_SyncRenderThread();
  if ((std::strstr(name, ".iqm") != nullptr || std::strstr(name, ".md5mesh") != nullptr) &&
      LoadSkeletal(mod, name))
    return mod->index;
  return LoadMD3Levels(mod, name);
}
