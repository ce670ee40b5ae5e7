#include "engine/renderer/images/ImageLoading.h"

#include <optional>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/filesystem/PakPath.h"

namespace {

// Names are cut like this when their extension is stripped.
constexpr int kMaxStrippedName = 1024;
constexpr const char* kDDSDirectory = "dds/";

// The position of the package that holds a file in the load order, or nothing.
std::optional<std::size_t> PakPosition(const std::string& fileName) {
  const FS::LoadedPakInfo* pak = FS::PakPath::LocateFile(fileName);
  if (pak == nullptr) return std::nullopt;
  return std::size_t(pak - FS::PakPath::GetLoadedPaks().data());
}

const imageFormat_t* FindLoader(const std::string& name, bool cubeFilesOnly, std::string* prefix) {
  const imageFormat_t* best = nullptr;
  // None for a "dds/" candidate: any later row found replaces it.
  std::optional<std::size_t> bestPosition;
  if (prefix != nullptr) *prefix = "";
  for (const imageFormat_t& format : imageFormatTable) {
    if (cubeFilesOnly && !format.cubeFile) continue;
    std::optional<std::size_t> position = PakPosition(name + "." + format.ext);
    if (position) {
      if (!bestPosition || *position < *bestPosition) {
        best = &format;
        bestPosition = position;
        if (prefix != nullptr) *prefix = "";
      }
    } else if (best == nullptr && prefix != nullptr && format.kind == ImageFormatKind::DDS &&
               FS::PakPath::FileExists(kDDSDirectory + name + ".dds")) {
      best = &format;
      *prefix = kDDSDirectory;
    }
  }
  return best;
}

}  // namespace

std::string R_StripImageExtension(const char* name) {
  char stripped[kMaxStrippedName];
  COM_StripExtension(name, stripped, sizeof(stripped));
  return stripped;
}

namespace {

// Keeps what a reader gave, and the flags it added, when it gave a picture.
bool Keep(ImagePixels& pixels, int layers, int mips, int bits, imageParams_t& params) {
  pixels.block.reset(pixels.pic[0]);
  if (!pixels.Loaded()) return false;
  pixels.numLayers = layers;
  pixels.numMips = mips;
  params.flags = uint32_t(bits);
  return true;
}

}  // namespace

bool R_ReadImageFile(const char* requestedName, const std::string& fileName,
                     const imageFormat_t& format, ImagePixels& pixels, imageParams_t& params) {
  int bits = int(params.flags), layers = 0, mips = 0;
  R_TryImageReader(requestedName, fileName, format, pixels.pic, &pixels.width, &pixels.height,
                   &layers, &mips, &bits);
  return Keep(pixels, layers, mips, bits, params);
}

bool R_ReadCubeMapFile(const std::string& fileName, const imageFormat_t& format,
                       ImagePixels& pixels, imageParams_t& params) {
  int bits = int(params.flags), layers = 0, mips = 0;
  format.reader(fileName, pixels.pic, &pixels.width, &pixels.height, &layers, &mips, &bits, 0);
  return Keep(pixels, layers, mips, bits, params);
}

const imageFormat_t* R_FormatOfExtension(const char* name, bool cubeFilesOnly) {
  const char* extension = COM_FileExtension(name);
  if (*extension == '\0') return nullptr;
  for (const imageFormat_t& format : imageFormatTable) {
    if ((!cubeFilesOnly || format.cubeFile) && Str::IsIEqual(format.ext, extension)) {
      return &format;
    }
  }
  return nullptr;
}

void R_LoadImage(const char* name, ImagePixels& pixels, imageParams_t& params) {
  if (name == nullptr) {
    Log::Warn("NULL parameter for R_LoadImage");
    return;
  }
  const imageFormat_t* named = R_FormatOfExtension(name, false);
  if (named != nullptr && FS::PakPath::FileExists(name) &&
      R_ReadImageFile(name, name, *named, pixels, params)) {
    return;
  }
  std::string prefix;
  if (const imageFormat_t* format = R_FindImageLoader(name, prefix)) {
    R_ReadImageFile(name, prefix + name + "." + format->ext, *format, pixels, params);
    return;
  }
  if (*COM_FileExtension(name) == '\0') return;
  const std::string stripped = R_StripImageExtension(name);
  if (const imageFormat_t* format = R_FindImageLoader(stripped, prefix)) {
    R_ReadImageFile(name, prefix + stripped + "." + format->ext, *format, pixels, params);
  }
}

const imageFormat_t* R_FindImageLoader(const std::string& name, std::string& prefix) {
  return FindLoader(name, false, &prefix);
}

const imageFormat_t* R_FindCubeImageLoader(const std::string& name) {
  return FindLoader(name, true, nullptr);
}
