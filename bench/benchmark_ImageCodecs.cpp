// The PNG and JPEG readers (2048² pictures, read from a package) and the JPEG encoder (a 1920×1080
// screenshot) against libpng's simplified API and libturbojpeg on the same bytes. Goal: at most
// 1.15 times the library alone.
#include <benchmark/benchmark.h>
#include <png.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/renderer/imagefiles/ImageEncoders.h"
#include "engine/renderer/imagefiles/ImageReaders.h"

namespace {

// Times the engine's PNG and JPEG readers and its JPEG encoder beside direct libpng and
// libturbojpeg calls that do the same kind of work. Generated pictures are encoded once into a
// temporary package, which the decoding benchmarks read again in every iteration, so file access
// counts on both sides. The encoding benchmarks share one picture in memory and need no package. A
// failed codec call aborts the program, so a failure never ends up as a timing.
constexpr int kTextureSize = 2048;
constexpr int kShotWidth = 1920;
constexpr int kShotHeight = 1080;
constexpr int kQuality = 90;

// RGB rows of a picture with smooth shading, fine detail and a little grain, like a texture.
std::vector<std::uint8_t> Picture(int width, int height) {
  // Three bytes a pixel without row padding, which is why the encoders below can pass 0 as the row
  // stride.
  std::vector<std::uint8_t> rgb(std::size_t(width) * std::size_t(height) * 3);
  std::uint32_t grain = 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // A linear congruential step modulo 2^32 with a fixed seed, so each run gets the same
      // picture. The noise takes the top four bits, because the low bits of such a generator
      // repeat quickly.
      grain = grain * 1664525u + 1013904223u;
      const double detail = std::sin(x * 0.09) * std::cos(y * 0.07) * 40;
      // The shift leaves 0 to 15, so the noise is -8 to 7. The first step gives 1015568748, whose
      // top bits are 3, so the noise is -5 and the first pixel becomes 0, 0, 115 after clamping.
      const int noise = int(grain >> 28) - 8;
      std::uint8_t* pixel = &rgb[3 * (std::size_t(y) * std::size_t(width) + std::size_t(x))];
      pixel[0] = std::uint8_t(std::clamp(int(x * 200 / width + detail) + noise, 0, 255));
      pixel[1] = std::uint8_t(std::clamp(int(y * 180 / height + detail / 2) + noise, 0, 255));
      pixel[2] = std::uint8_t(std::clamp(int(120 + detail) + noise, 0, 255));
    }
  }
  return rgb;
}

// Encodes a square picture, since size serves as both width and height. The simplified API is
// called twice: with a null buffer it only reports the bytes needed, then it writes into a string
// of that size.
std::string EncodePngReference(const std::vector<std::uint8_t>& rgb, int size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(size);
  image.height = png_uint_32(size);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t bytes = 0;
  if (!png_image_write_to_memory(&image, nullptr, &bytes, 0, rgb.data(), 0, nullptr)) std::abort();
  std::string png(bytes, '\0');
  if (!png_image_write_to_memory(&image, png.data(), &bytes, 0, rgb.data(), 0, nullptr)) {
    std::abort();
  }
  // The second call stores the length it really wrote, so the string is cut to that and no padding
  // follows the PNG data.
  png.resize(bytes);
  return png;
}

std::string EncodeJpegReference(const std::vector<std::uint8_t>& rgb, int size) {
  tjhandle compressor = tjInitCompress();
  // A null pointer with size 0 makes TurboJPEG allocate the output itself. The buffer is therefore
  // released with tjFree, after its bytes have been copied into the string.
  unsigned char* jpeg = nullptr;
  unsigned long bytes = 0;
  if (tjCompress2(compressor, rgb.data(), size, 0, size, TJPF_RGB, &jpeg, &bytes, TJSAMP_420,
                  kQuality, 0) != 0) {
    std::abort();
  }
  std::string file(reinterpret_cast<const char*>(jpeg), bytes);
  tjFree(jpeg);
  tjDestroy(compressor);
  return file;
}

// texture.png and texture.jpg in a package directory of a temporary home path.
struct Files {
  std::string root;

  // Builds the package on disk first and only then starts the file system and loads the package,
  // so both pictures exist by the time it is searched for.
  Files() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvex-imagebench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real directory name
    // afterwards.
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    Cvar::SetValue("logs.level.fs", "warning");
    const std::string pak = root + "/home/pkg/bench_1.cvkdir";
    std::filesystem::create_directories(pak);
    std::filesystem::create_directories(root + "/lib");
    const std::vector<std::uint8_t> texture = Picture(kTextureSize, kTextureSize);
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before the package is loaded.
    std::ofstream(pak + "/texture.png", std::ios::binary)
        << EncodePngReference(texture, kTextureSize);
    std::ofstream(pak + "/texture.jpg", std::ios::binary)
        << EncodeJpegReference(texture, kTextureSize);
    FS::Initialize(root + "/home", root + "/lib", {root + "/home/pkg"});
    FS::PakPath::LoadPak(*FS::FindPak("bench"), std::nullopt, "", true);
  }
  ~Files() { std::filesystem::remove_all(root); }
};

// The static is built by the first benchmark that asks and shared by the later ones, whichever of
// them a filter selects. Its destructor removes the directory at program exit. Callers run this
// before their timed loop.
void NeedFiles() { static Files files; }

using Reader = void (*)(std::string_view, std::uint8_t**, int*, int*, int*, int*, int*,
                        std::uint8_t);

// Runs one engine reader per iteration, package read included. The reader hands back a malloc'd
// RGBA picture that is freed here each time; a null picture counts as failure.
void Load(benchmark::State& state, Reader reader, const char* name) {
  NeedFiles();
  for (auto _ : state) {
    std::uint8_t* pic[1] = {};
    int width = 0, height = 0, layers = 0, mips = 0, bits = 0;
    reader(name, pic, &width, &height, &layers, &mips, &bits, 255);
    if (pic[0] == nullptr) std::abort();
    // Uses the last byte of the picture, index 16777215 for 2048 by 2048 pixels of four bytes, so
    // the decoding can't be optimized away.
    benchmark::DoNotOptimize(pic[0][std::size_t(width) * std::size_t(height) * 4 - 1]);
    std::free(pic[0]);
  }
}

void BM_LoadPNG(benchmark::State& state) { Load(state, LoadPNG, "texture.png"); }
BENCHMARK(BM_LoadPNG)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_LibpngSimplified(benchmark::State& state) {
  NeedFiles();
  for (auto _ : state) {
    // Read inside the loop because the engine's reader also fetches its file on every call. The
    // string must live until the read is finished, as libpng reads from its memory.
    const std::string file = FS::PakPath::ReadFile("texture.png");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) std::abort();
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it. It asks libpng for four channels though the file has
    // three.
    image.format = PNG_FORMAT_RGBA;
    auto* pixels = static_cast<std::uint8_t*>(std::malloc(PNG_IMAGE_SIZE(image)));
    if (!png_image_finish_read(&image, nullptr, pixels, 0, nullptr)) std::abort();
    benchmark::DoNotOptimize(pixels[PNG_IMAGE_SIZE(image) - 1]);
    std::free(pixels);
  }
}
BENCHMARK(BM_LibpngSimplified)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_LoadJPG(benchmark::State& state) { Load(state, LoadJPG, "texture.jpg"); }
BENCHMARK(BM_LoadJPG)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_TurboJpegDecompress(benchmark::State& state) {
  NeedFiles();
  // One handle serves all iterations, so its creation is not timed.
  tjhandle decompressor = tjInitDecompress();
  for (auto _ : state) {
    const std::string file = FS::PakPath::ReadFile("texture.jpg");
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    // The header comes first because the pixel buffer is sized from it.
    if (tjDecompressHeader3(decompressor, bytes, file.size(), &width, &height, &subsampling,
                            &colorspace) != 0) {
      std::abort();
    }
    const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
    auto* pixels = static_cast<unsigned char*>(std::malloc(size));
    if (tjDecompress2(decompressor, bytes, file.size(), pixels, width, 0, height, TJPF_RGBA, 0) !=
        0) {
      std::abort();
    }
    benchmark::DoNotOptimize(pixels[size - 1]);
    std::free(pixels);
  }
  tjDestroy(decompressor);
}
BENCHMARK(BM_TurboJpegDecompress)->Unit(benchmark::kMillisecond)->MinTime(2);

// Made on first use and kept until exit, so both encoders compress the same pixels and may hold
// the reference.
const std::vector<std::uint8_t>& Screenshot() {
  static const std::vector<std::uint8_t> shot = Picture(kShotWidth, kShotHeight);
  return shot;
}

void BM_SaveJPGToBuffer(benchmark::State& state) {
  const std::vector<std::uint8_t>& shot = Screenshot();
  // As large as the raw picture, 1920 × 1080 × 3 = 6220800 bytes. The encoder is told this
  // capacity, and a returned size of 0 is treated as failure.
  std::vector<std::uint8_t> buffer(shot.size());
  for (auto _ : state) {
    const int size =
        SaveJPGToBuffer(buffer.data(), int(buffer.size()), kShotWidth, kShotHeight, shot.data());
    if (size == 0) std::abort();
    benchmark::DoNotOptimize(buffer[std::size_t(size) - 1]);
  }
}
BENCHMARK(BM_SaveJPGToBuffer)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_TurboJpegCompress(benchmark::State& state) {
  const std::vector<std::uint8_t>& shot = Screenshot();
  tjhandle compressor = tjInitCompress();
  // The worst-case size for this picture and subsampling. TJFLAG_NOREALLOC stops TurboJPEG from
  // growing the buffer, so it must be big enough from the start.
  std::vector<std::uint8_t> buffer(tjBufSize(kShotWidth, kShotHeight, TJSAMP_444));
  for (auto _ : state) {
    unsigned char* out = buffer.data();
    // Set again each time, because the call replaces the capacity with the compressed length.
    unsigned long size = buffer.size();
    if (tjCompress2(compressor, shot.data(), kShotWidth, 0, kShotHeight, TJPF_RGB, &out, &size,
                    TJSAMP_444, kQuality, TJFLAG_BOTTOMUP | TJFLAG_NOREALLOC) != 0) {
      std::abort();
    }
    benchmark::DoNotOptimize(buffer[size - 1]);
  }
  tjDestroy(compressor);
}
BENCHMARK(BM_TurboJpegCompress)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
