/*
 * Finds a cube map by name and makes it when the registry has none. A request flagged CachedCube
 * looks just at a KTX file in the home path; others try the face-file conventions in table order
 * and then single files that hold six layers. For face files, LoadFaces reads all six,
 * FromFaceFiles takes the longest side as the cube size, and SquareAndTurn brings each face to
 * that size and orientation before the cube is created. A convention that fails yields null, which
 * sends the search on to the next source.
 */
#include "engine/renderer/images/CubeImages.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/core/Log.h"
#include "engine/filesystem/HomePath.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/images/ImageCreation.h"
#include "engine/renderer/images/ImageLoading.h"
#include "engine/renderer/images/ImageRegistry.h"
#include "engine/renderer/images/TempBuffer.h"
#include "engine/renderer/images/pixels/CubeFaces.h"
#include "engine/renderer/images/pixels/Resample.h"

namespace {

constexpr int kFaces = 6;

// A file name is the cube's name, separator and suffix: 'sky' gives 'sky_px', 'sky_rt' or 'skypx'.
// The arrays share one index, the face in the order R_CreateCubeImage expects. SquareAndTurn
// mirrors first and rotates last, so the values hold for that order of steps.
struct SuffixSet {
  const char* name;
  const char* separator;
  std::array<const char*, kFaces> suffixes;
  std::array<bool, kFaces> mirrorLeftRight;
  std::array<bool, kFaces> mirrorTopBottom;
  std::array<int, kFaces> rotation;
};

constexpr SuffixSet kSuffixSets[] = {
    {"OpenGL", "_", {"px", "nx", "py", "ny", "pz", "nz"}, {}, {}, {}},
    {"Tarsk",
     "_",
     {"rt", "lf", "bk", "ft", "up", "dn"},
     {true, true, false, true, true, false},
     {false, false, true, false, false, true},
     {90, -90, 0, 0, 90, -90}},
    {"DarkPlaces", "", {"px", "nx", "py", "ny", "pz", "nz"}, {}, {}, {}},
};

const imageFormat_t& KtxFormat() { return imageFormatTable[std::size_t(ImageFormatKind::KTX)]; }

// One face as read, then squared and turned in its own buffer.
struct Face {
  ImagePixels pixels;
  std::vector<std::uint8_t> resized;
  // Points into pixels or, after a resize, into resized; it owns nothing.
  std::uint8_t* data = nullptr;
  int width = 0, height = 0;
};

// False when the set cannot give a cube: a face missing, compressed or layered.
bool LoadFaces(const char* name, const SuffixSet& set, const imageParams_t& params,
               std::array<Face, kFaces>& faces) {
  for (int i = 0; i < kFaces; ++i) {
    const std::string fileName = std::string(name) + set.separator + set.suffixes[std::size_t(i)];
    Log::Debug("Looking for %s cube map face '%s'", set.name, fileName);
    Face& face = faces[std::size_t(i)];
    // Every face starts from the caller's flags: a compressed face must not mark the next.
    imageParams_t faceParams = params;
    R_LoadImage(fileName.c_str(), face.pixels, faceParams);
    // No warning here: a missing face is normal while the conventions are tried in turn.
    if (!face.pixels.Loaded()) return false;
    if (faceParams.flags & ImageFlags::Compressed) {
      Log::Warn("Cube map face '%s' has DXTn compression, cube map unusable", fileName);
      return false;
    }
    // A plain 2D picture has 0 layers, so even a single layer is refused.
    if (face.pixels.numLayers >= 1) {
      Log::Warn("Cubemap face '%s' is a multilayer image with %d layer(s), cube map unusable",
                fileName, face.pixels.numLayers);
      return false;
    }
    face.data = face.pixels.pic[0];
    face.width = face.pixels.width;
    face.height = face.pixels.height;
  }
  return true;
}

void SquareAndTurn(const char* name, const SuffixSet& set, int i, int size, Face& face) {
  const char* suffix = set.suffixes[std::size_t(i)];
  bool resize = false;
  // A face that is not square always falls short of size on one side too, so it logs both
  // warnings. With a longest side of 128, a 128×64 face and a 64×64 face are both resampled to
  // 128×128.
  if (face.width != face.height) {
    Log::Warn("Cubemap face '%s%s%s' is not a square with %d×%d dimension, resizing to %d×%d", name,
              set.separator, suffix, face.width, face.height, size, size);
    resize = true;
  }
  if (face.width < size || face.height < size) {
    Log::Warn("Cubemap face '%s%s%s' is too small with %d×%d dimension, resizing to %d×%d", name,
              set.separator, suffix, face.width, face.height, size, size);
    resize = true;
  }
  if (set.mirrorLeftRight[std::size_t(i)]) R_MirrorLeftRight(face.data, face.width, face.height);
  if (set.mirrorTopBottom[std::size_t(i)] && face.height >= 2) {
    R_MirrorTopBottom(face.data, face.width, face.height);
  }
  if (resize) {
    face.resized.resize(std::size_t(size) * std::size_t(size) * 4);
    R_ResampleTexture(face.data, face.width, face.height, face.resized.data(), size, size, false);
    // Must follow the resampling, which still reads the old pixels through data; from here on data
    // points at the new buffer.
    face.pixels = {};
    face.data = face.resized.data();
    face.width = face.height = size;
  }
  const int rotation = set.rotation[std::size_t(i)];
  if (rotation == 0) return;
  // The face is size × size by now, resized or not, which the rotation relies on. The result is
  // copied back because turned goes away on return, while the face's own buffer lives until the
  // cube is created.
  const std::size_t bytes = std::size_t(size) * std::size_t(size) * 4;
  TempBuffer turned(bytes);
  R_RotateFace(face.data, turned.Data(), size, rotation);
  std::memcpy(face.data, turned.Data(), bytes);
}

image_t* FromFaceFiles(const char* name, const SuffixSet& set, const imageParams_t& params) {
  // Holds the pixels behind the data pointers until R_CreateCubeImage returns.
  std::array<Face, kFaces> faces;
  if (!LoadFaces(name, set, params, faces)) return nullptr;
  int size = 0;
  for (const Face& face : faces) size = std::max({size, face.width, face.height});
  for (int i = 0; i < kFaces; ++i) SquareAndTurn(name, set, i, size, faces[std::size_t(i)]);
  Log::Debug("Found %d×%d×6 %s multifile cube map '%s'", size, size, set.name, name);
  const std::uint8_t* data[kFaces];
  for (int i = 0; i < kFaces; ++i) data[i] = faces[std::size_t(i)].data;
  return R_CreateCubeImage(name, data, size, size, params);
}

}  // namespace

image_t* R_LoadCubeMapFile(const char* name, const std::string& fileName,
                           const imageFormat_t& format, const imageParams_t& params) {
  Log::Debug("Found %s cube map '%s' candidate: %s", format.name, name, fileName);
  ImagePixels pixels;
  // A copy, because reading can change the parameters; the cube is then created with what the
  // reader left in it.
  imageParams_t fileParams = params;
  if (!R_ReadCubeMapFile(fileName, format, pixels, fileParams) || pixels.numLayers != kFaces) {
    return nullptr;
  }
  Log::Debug("Found %d×%d×6 %s cube map '%s': %s", pixels.width, pixels.height, format.name, name,
             fileName);
  return R_CreateCubeImage(name, pixels.pic, pixels.width, pixels.height, fileParams);
}

image_t* R_FindCubeImage(const char* name, const imageParams_t& params) {
  if (name == nullptr) return nullptr;
  // The target is part of the lookup, so a 2D image of the same name is not returned.
  if (image_t* image = R_FindImage(name, GL_TEXTURE_CUBE_MAP)) return image;
  if (params.flags & ImageFlags::CachedCube) {
    const std::string candidate = std::string(name) + ".ktx";
    Log::Debug("Looking for cached %s cube map '%s' candidate: %s", KtxFormat().name, name,
               candidate);
    // A missing probe ends the search: face files and single files are not tried for it.
    if (!FS::HomePath::FileExists(candidate)) return nullptr;
    return R_LoadCubeMapFile(name, candidate, KtxFormat(), params);
  }
  for (const SuffixSet& set : kSuffixSets) {
    if (image_t* image = FromFaceFiles(name, set, params)) return image;
  }
  image_t* image = nullptr;
  // The callback answers whether the candidate gave a cube, and the cube itself leaves through the
  // captured image.
  R_TryImageFiles(name, true, [&](const std::string& fileName, const imageFormat_t& format) {
    image = R_LoadCubeMapFile(name, fileName, format, params);
    return image != nullptr;
  });
  return image;
}
