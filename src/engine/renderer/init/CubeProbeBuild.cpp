/*
 * Gives the loaded world its reflection cube probes, either from a saved index with one KTX cube
 * per probe or by rendering six square views from each probe's origin. R_BuildCubeMaps runs the
 * steps in order: reset the list, try the cache, otherwise place and render, mark the probes
 * ready, and last save them. The probe list, leaf map and face buffers are shared by the whole
 * file, so only one build can run at a time. Probe 0 is never saved, so cube file n belongs to
 * probe n + 1.
 */
#include "engine/renderer/init/CubeProbeBuild.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/core/Zone.h"
#include "engine/filesystem/HomePath.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/commands/Frame.h"
#include "engine/renderer/frontend/scene/Scene.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/gl/MaterialSystemHooks.h"
#include "engine/renderer/imagefiles/ImageFormats.h"
#include "engine/renderer/images/CubeImages.h"
#include "engine/renderer/images/ImageRegistry.h"
#include "engine/renderer/images/ImageUpload.h"
#include "engine/renderer/images/KtxExport.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/state/CubeProbeFaces.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/world/CubeProbeCache.h"
#include "engine/renderer/world/CubeProbeGrid.h"

namespace {

Log::Logger probeLog("renderer.world");

constexpr const char* kCacheRoot = "reflectionCubemaps";
// Far more than the index of the largest grid with a probe in every leaf.
constexpr std::uint64_t kMaxIndexBytes = 64 << 20;
// Probe views leave reflections and bloom out, and read back from the window's lower left.
constexpr int kFaceViewFlags = RDF_NOCUBEMAP | RDF_NOBLOOM;
// Six square views of 90 degrees along the cube's axes meet at their edges and cover every
// direction once.
constexpr float kFaceFov = 90;

// Probe 0 first; rendererGlobals points at it.
std::vector<cubemapProbe_t> probes;
// Filled when the probes are placed and read right after to fill the world's grid cells. A load
// from the cache leaves it empty.
CubeProbeLeafMap probeLeaves;

// What each probe's faces are rendered into, kept for the next build.
struct FaceBuffers {
  std::array<std::unique_ptr<std::uint8_t[], ZoneFree>, kCubeProbeFaces> faces;
  int size = 0;
};
FaceBuffers faceBuffers;

// The globals hold a raw pointer into the vector, so this must run again after anything that may
// grow the list and move its storage.
void PublishProbes() {
  rendererGlobals.cubeProbes = probes.data();
  rendererGlobals.numCubeProbes = int(probes.size());
}

// The list is never left empty: probe 0, at the world's origin with the white cube, is there
// before any other is added.
void StartProbeList() {
  probes.clear();
  probeLeaves.clear();
  probes.push_back({{0, 0, 0}, rendererGlobals.whiteCubeImage});
  PublishProbes();
}

// The result ends in a slash, so names can be appended directly. A world "foo" gives
// "reflectionCubemaps/foo/", and its index is "reflectionCubemaps/foo/foo.cubemapGrid".
std::string CacheDirectory(const world_t& world) {
  return Str::Format("%s/%s/", kCacheRoot, world.baseName);
}

std::string IndexPath(const world_t& world) {
  return CacheDirectory(world) + world.baseName + ".cubemapGrid";
}

std::uint32_t ProbeSize() { return std::uint32_t(r_cubeProbeSize.Get()); }

// What a saved index is matched against. The same key is made for reading and writing, so a value
// that affects the probes has to be added here to count for both.
CubeProbeGridKey KeyOf(const world_t& world) {
  return {world.bspHeader,
          ProbeSize(),
          world.cubeProbeSpacing,
          {world.cubeProbeDims[0], world.cubeProbeDims[1], world.cubeProbeDims[2]}};
}

// Always read from the file: a cube of that name hashed by an earlier load may be out of date.
image_t* LoadCachedCube(const std::string& name) {
  imageParams_t params;
  params.flags = ImageFlags::CachedCube;
  // Clamping keeps filtering at a face's border from wrapping round to its opposite side.
  params.wrapS = params.wrapT = WrapType::EDGE_CLAMP;
  const std::string fileName = name + ".ktx";
  if (!FS::HomePath::FileExists(fileName)) return nullptr;
  // The cube is created from this thread, so the render thread has to finish its queued work
  // first.
  R_SyncRenderThread();
  return R_LoadCubeMapFile(name.c_str(), fileName,
                           imageFormatTable[std::size_t(ImageFormatKind::KTX)], params);
}

// One missing cube rejects the whole cache. The world's cells and the published list are touched
// only after every cube has loaded, but probes already appended stay in the vector, so the caller
// must reset it after a false.
bool LoadFromCache(world_t& world) {
  const std::string path = IndexPath(world);
  std::error_code err;
  FS::File file = FS::HomePath::OpenFile(path, FS::OpenMode::MODE_READ, err);
  if (err == FS::filesystem_error::no_such_file) {
    probeLog.Warn("Failed to open cubemap probe grid file %s: %s", path, err.message());
    return false;
  }
  if (err) {
    probeLog.Notice("No saved cubemap grid found for %s", path);
    return false;
  }
  const std::string text = file.ReadAll(kMaxIndexBytes, err);
  if (err) {
    probeLog.Notice("Failed to read cubemap probe grid file %s: %s", path, err.message());
    return false;
  }
  std::optional<CubeProbeIndex> index = R_ReadCubeProbeIndex(text, KeyOf(world), path);
  if (!index) return false;
  const std::string directory = CacheDirectory(world);
  // Probe 0 is already in the list, so entry 0 of the index, with the cube named "0", becomes
  // probe 1.
  for (std::size_t i = 0; i < index->origins.size(); ++i) {
    const std::string name = Str::Format("%s%u", directory, std::uint32_t(i));
    image_t* cube = LoadCachedCube(name);
    if (cube == nullptr) {
      probeLog.Warn("Failed to load cubemap %s", name);
      return false;
    }
    const auto& origin = index->origins[i];
    probes.push_back({{origin[0], origin[1], origin[2]}, cube});
  }
  std::ranges::copy(index->cells, world.cubeProbeCells);
  PublishProbes();
  probeLog.Notice("Loaded cubemap probe grid from %s", path);
  return true;
}

// Buffers are reused while the size stays the same. At size 128 a face takes 128 * 128 * 4 = 65536
// bytes, six of them 393216.
void AllocateFaceBuffers(int size) {
  if (faceBuffers.size == size) return;
  const std::size_t bytes = std::size_t(size) * std::size_t(size) * 4;
  for (auto& face : faceBuffers.faces) {
    face.reset(static_cast<std::uint8_t*>(Z_Malloc(bytes)));
  }
  faceBuffers.size = size;
}

// Scenes rendered while it lives copy their view into the buffer; a drop clears it too.
class ReadBackTarget {
 public:
  ReadBackTarget(std::uint8_t* buffer, int size) {
    rendererGlobals.readBackTarget = buffer;
    rendererGlobals.readBackSize = size;
  }
  ~ReadBackTarget() {
    rendererGlobals.readBackTarget = nullptr;
    rendererGlobals.readBackSize = 0;
  }
  ReadBackTarget(const ReadBackTarget&) = delete;
  ReadBackTarget& operator=(const ReadBackTarget&) = delete;
};

// One face into its buffer. With r_smp the back end fills it on the render thread: the sync
// makes it complete before it is read and before the target moves on.
void RenderFace(const vec3_t origin, int face, int size) {
  refdef_t view{};
  view.width = view.height = size;
  view.fovX = view.fovY = kFaceFov;
  view.flags = kFaceViewFlags;
  VectorCopy(origin, view.viewOrigin);
  for (int i = 0; i < 3; ++i) VectorCopy(kCubeProbeFaceAxes[face][i], view.viewAxis[i]);
  std::uint8_t* buffer = faceBuffers.faces[std::size_t(face)].get();
  // The buffer starts out opaque white, so no texels of the previous probe remain in it.
  std::memset(buffer, 0xff, std::size_t(size) * std::size_t(size) * 4);
  // This extra view is issued before the target is set, so it is not copied into the buffer.
  if (glConfigExt.usingMaterialSystem) RE_RenderScene(&view);
  {
    // The scope closes before RE_EndFrame, so no scene other than this one can pick up the target.
    const ReadBackTarget target(buffer, size);
    RE_BeginFrame();
    RE_RenderScene(&view);
  }
  RE_EndFrame(nullptr, nullptr);
  R_SyncRenderThread();
}

// Brighter texels reflect more.
void AlphaFromColour(std::uint8_t* rgba, int size) {
  const std::size_t texels = std::size_t(size) * std::size_t(size);
  for (std::size_t i = 0; i < texels; ++i, rgba += 4) {
    // A texel of 10, 200, 30 gets an alpha of 200. What the view left in alpha is overwritten.
    rgba[3] = std::max({rgba[0], rgba[1], rgba[2]});
  }
}

// The pixels come from the shared face buffers, which the next probe renders over, so the upload
// must be done with them on return.
image_t* CubeFromFaces(int probe, int size) {
  imageParams_t params;
  params.flags = ImageFlags::NoPicmip;
  params.filter = FilterType::LINEAR;
  params.wrapS = params.wrapT = WrapType::EDGE_CLAMP;
  const std::string name = Str::Format("_autoCube%d", probe);
  image_t* image = R_AllocImage(name.c_str(), false);
  // R_AllocImage is given only a name, so the target, size and sampling are filled in by hand
  // before the upload needs them.
  image->glTarget = image->texture->glTarget = GL_TEXTURE_CUBE_MAP;
  image->width = image->height = std::uint16_t(size);
  image->layerCount = kCubeProbeFaces;
  image->flags = params.flags;
  image->filter = params.filter;
  image->wrapS = params.wrapS;
  image->wrapT = params.wrapT;
  const std::uint8_t* faces[kCubeProbeFaces];
  for (int face = 0; face < kCubeProbeFaces; ++face) {
    faces[face] = faceBuffers.faces[std::size_t(face)].get();
  }
  // One level of six layers is passed, which suits the linear filter chosen above: it samples no
  // mip levels.
  R_UploadImage(name.c_str(), faces, kCubeProbeFaces, 1, image, params);
  return image;
}

// Settings that would change what a probe sees are held for the build.
class ProbeViewSettings {
 public:
  // Both values are saved before the body changes them. The gamma is copied as a string, since the
  // cvar's own text is replaced by Cvar_Set.
  ProbeViewSettings() : occlusionCulling_(r_gpuOcclusionCulling.Get()), gamma_(r_gamma->string) {
    r_gpuOcclusionCulling.Set(false);
    Cvar_Set("r_gamma", "1");
  }
  // Runs when a drop unwinds the build as well, so the user's values come back even then.
  ~ProbeViewSettings() {
    r_gpuOcclusionCulling.Set(occlusionCulling_);
    Cvar_Set("r_gamma", gamma_.c_str());
  }
  ProbeViewSettings(const ProbeViewSettings&) = delete;
  ProbeViewSettings& operator=(const ProbeViewSettings&) = delete;

 private:
  bool occlusionCulling_;
  std::string gamma_;
};

void RenderProbes(world_t& world) {
  const auto start = std::chrono::steady_clock::now();
  const int size = r_cubeProbeSize.Get();
  AllocateFaceBuffers(size);
  R_PlaceCubeProbes(world, probes, probeLeaves);
  // Placement adds to the vector and may move it, so the pointer published by StartProbeList could
  // be stale by now.
  PublishProbes();
  probeLog.Notice("Using cube probe grid size: %u %u %u", world.cubeProbeDims[0],
                  world.cubeProbeDims[1], world.cubeProbeDims[2]);
  // Needs the leaf map that R_PlaceCubeProbes has just filled.
  R_FillCubeProbeCells(world, probeLeaves);
  probeLog.Notice("...pre-rendering %d cubemaps", int(probes.size()));
  {
    ProbeViewSettings settings;
    // Starts from an empty scene, so that entities or lights queued earlier do not end up in the
    // reflections.
    RE_ClearScene();
    for (std::size_t i = 0; i < probes.size(); ++i) {
      for (int face = 0; face < kCubeProbeFaces; ++face) {
        RenderFace(probes[i].origin, face, size);
        // Only possible here because RenderFace returns after its sync, when the buffer is
        // complete.
        AlphaFromColour(faceBuffers.faces[std::size_t(face)].get(), size);
      }
      probes[i].cubemap = CubeFromFaces(int(i), size);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  probeLog.Notice("Cubemap probes pre-rendering time of %d cubes = %5.2f seconds",
                  int(probes.size()), seconds);
}

// The flush brings out errors that buffered writing would hide. Either failure ends in a drop,
// with the index still under its temporary name.
void WriteOrDrop(const FS::File& file, const std::string& text, const std::string& path) {
  std::error_code err;
  file.Write(text.data(), text.size(), err);
  if (!err) file.Flush(err);
  if (err) Sys::Drop("Failed to write cubemap probe grid: %s %s", path, err.message());
}

// The index goes in place only when complete: a torn write leaves the old one or none.
void SaveToCache(const world_t& world) {
  const std::string path = IndexPath(world);
  const std::string partial = path + ".tmp";
  std::error_code err;
  FS::File file = FS::HomePath::OpenWrite(partial, err);
  // Failing to open costs only the cache: the rendered probes stay usable, so this warns and
  // returns, while later errors drop.
  if (err) {
    probeLog.Warn("Failed to open cubemap grid file %s: %s", path, err.message());
    return;
  }
  const std::span<const std::uint32_t> cells(world.cubeProbeCells, world.numCubeProbeCells);
  WriteOrDrop(file, R_WriteCubeProbeIndex(KeyOf(world), probes, cells), path);
  const std::string directory = CacheDirectory(world);
  // Probe 1 is written as "0.ktx", probe 2 as "1.ktx", the numbering LoadFromCache expects.
  for (std::size_t i = 1; i < probes.size(); ++i) {
    SaveImageKTX(Str::Format("%s%u.ktx", directory, std::uint32_t(i - 1)), probes[i].cubemap);
  }
  file.Close(err);
  // The destination comes first. The move follows the close, so an error in the last buffered
  // bytes keeps the partial file from replacing the index.
  if (!err) FS::HomePath::MoveFile(path, partial, err);
  if (err) Sys::Drop("Failed to write cubemap probe grid: %s %s", path, err.message());
  probeLog.Notice("Saved cubemap probe grid %s", path);
}

// The faces are read from the window: a larger face would read past it.
bool ProbeSizeFits(int size) {
  if (size > glConfigExt.maxCubeMapTextureSize) {
    probeLog.Warn("Cube probe size exceeds max cubemap texture size (%i/%i)", size,
                  glConfigExt.maxCubeMapTextureSize);
    return false;
  }
  if (size > glConfig.vidWidth || size > glConfig.vidHeight) {
    probeLog.Warn("Cube probe size exceeds the window size (%i/%ix%i)", size, glConfig.vidWidth,
                  glConfig.vidHeight);
    return false;
  }
  return true;
}

// The material records written before (the world's materials are generated by the first probe
// view) hold the probes' former images.
void ProbesReady() {
  glConfigExt.reflectionCubeMapsBuilt = true;
  // The render thread may still be using the old records, so it has to be idle before they are
  // rewritten.
  R_SyncRenderThread();
  if (materialSystemHooks.rewriteRecords != nullptr) materialSystemHooks.rewriteRecords();
}

}  // namespace

void R_BuildCubeMaps() {
  world_t* world = rendererGlobals.world;
  if (world == nullptr || !glConfigExt.reflectionMapping) return;
  // Returns before anything is reset, so the probes of an earlier build stay in use when the new
  // size does not fit.
  if (!ProbeSizeFits(r_cubeProbeSize.Get())) return;
  // The shading must not use probes half replaced.
  glConfigExt.reflectionCubeMapsBuilt = false;
  StartProbeList();
  // Only the value 1 uses the cache. With any other value the probes are rendered anew and not
  // saved.
  const bool cached = r_autoBuildCubeMaps.Get() == 1;
  if (cached && LoadFromCache(*world)) {
    ProbesReady();
    return;
  }
  // A cache that failed part of the way leaves probes behind.
  StartProbeList();
  RenderProbes(*world);
  ProbesReady();
  // Saving comes last, so a drop while writing leaves the finished probes already in use.
  if (cached) SaveToCache(*world);
}
