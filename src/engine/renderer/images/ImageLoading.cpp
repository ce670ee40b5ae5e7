/*
 * Turns an image name into a file and the file into pixels. R_LoadImage hands R_TryImageFiles a
 * callback that reads one candidate, and the walk ends with the first candidate that succeeds or
 * with the file the package search settled on. FindLoader makes that choice by comparing package
 * positions across the rows of imageFormatTable. Readers work on copies of the flags, and Keep
 * stores their results only when a picture came out.
 */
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
  // LocateFile's result points into the array of loaded packages, so the difference is an index,
  // and a smaller one means an earlier package.
  return std::size_t(pak - FS::PakPath::GetLoadedPaks().data());
}

// With a .tga in package 3 and a .png in package 1, the .png wins wherever its row stands in the
// table. A null prefix switches the "dds/" fall-back off.
const imageFormat_t* FindLoader(const std::string& name, bool cubeFilesOnly, std::string* prefix) {
  const imageFormat_t* best = nullptr;
  // None for a "dds/" candidate: any later row found replaces it.
  std::optional<std::size_t> bestPosition;
  if (prefix != nullptr) *prefix = "";
  for (const imageFormat_t& format : imageFormatTable) {
    if (cubeFilesOnly && !format.cubeFile) continue;
    std::optional<std::size_t> position = PakPosition(name + "." + format.ext);
    if (position) {
      // Strictly less, so that of two files in the same package the earlier table row stays
      // chosen.
      if (!bestPosition || *position < *bestPosition) {
        best = &format;
        bestPosition = position;
        // A "dds/" candidate from an earlier row may have set the prefix, which does not belong to
        // this file.
        if (prefix != nullptr) *prefix = "";
      }
    } else if (best == nullptr && prefix != nullptr && format.kind == ImageFormatKind::DDS &&
               FS::PakPath::FileExists(kDDSDirectory + name + ".dds")) {
      // bestPosition stays empty here, and that is what lets a later row found in a package take
      // over.
      best = &format;
      *prefix = kDDSDirectory;
    }
  }
  return best;
}

// The name without its extension, cut to 1023 characters.
std::string StripExtension(const char* name) {
  char stripped[kMaxStrippedName];
  COM_StripExtension(name, stripped, sizeof(stripped));
  return stripped;
}

// The row of a format by the extension of name (any case), or null.
const imageFormat_t* FormatOfExtension(const char* name, bool cubeFilesOnly) {
  const char* extension = COM_FileExtension(name);
  if (*extension == '\0') return nullptr;
  for (const imageFormat_t& format : imageFormatTable) {
    if ((!cubeFilesOnly || format.cubeFile) && Str::IsIEqual(format.ext, extension)) {
      return &format;
    }
  }
  return nullptr;
}

// Keeps what a reader gave, and the flags it added, when it gave a picture.
bool Keep(ImagePixels& pixels, int layers, int mips, int bits, imageParams_t& params) {
  // Ownership is taken before the check, so a picture is released with the record; after a failed
  // read the block holds null.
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

// The caller learns of a failure only from pixels.Loaded(), since the result of the walk is
// dropped. After a failure params.flags is as the caller passed it.
void R_LoadImage(const char* name, ImagePixels& pixels, imageParams_t& params) {
  if (name == nullptr) {
    Log::Warn("NULL parameter for R_LoadImage");
    return;
  }
  R_TryImageFiles(name, false, [&](const std::string& fileName, const imageFormat_t& format) {
    return R_ReadImageFile(name, fileName, format, pixels, params);
  });
}

// For "wall.tga" the candidates are "wall.tga" itself, then "wall.tga" plus a format's extension,
// then "wall" plus a format's extension. The name must not be null.
bool R_TryImageFiles(const char* name, bool cubeFilesOnly, const ImageFileAttempt& attempt) {
  const imageFormat_t* named = FormatOfExtension(name, cubeFilesOnly);
  if (named != nullptr && FS::PakPath::FileExists(name) && attempt(name, *named)) return true;
  std::string prefix;
  std::string* prefixOut = cubeFilesOnly ? nullptr : &prefix;
  if (const imageFormat_t* format = FindLoader(name, cubeFilesOnly, prefixOut)) {
    // The result is final: when this file exists but cannot be read, the stripped name is not
    // tried.
    return attempt(prefix + name + "." + format->ext, *format);
  }
  // Without an extension to strip, the second search would repeat the first.
  if (*COM_FileExtension(name) == '\0') return false;
  const std::string stripped = StripExtension(name);
  if (const imageFormat_t* format = FindLoader(stripped, cubeFilesOnly, prefixOut)) {
    return attempt(prefix + stripped + "." + format->ext, *format);
  }
  return false;
}

const imageFormat_t* R_FindImageLoader(const std::string& name, std::string& prefix) {
  return FindLoader(name, false, &prefix);
}
