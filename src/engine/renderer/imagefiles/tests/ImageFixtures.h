// Image files written byte by byte, for the cases ImageMagick does not write: chosen headers,
// both KTX byte orders, hostile sizes. Shared by the tests and the seed writer of the fuzz targets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ImageFixtures {

inline void PutLE16(std::string& out, std::uint32_t value) {
  out += char(value & 0xff);
  out += char((value >> 8) & 0xff);
}
inline void PutLE32(std::string& out, std::uint32_t value) {
  PutLE16(out, value & 0xffff);
  PutLE16(out, value >> 16);
}
inline void PutBE32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char((value >> shift) & 0xff);
}
inline void SetLE32(std::string& data, std::size_t offset, std::uint32_t value) {
  std::string word;
  PutLE32(word, value);
  data.replace(offset, 4, word);
}

struct Tga {
  int type = 2;
  int width = 1;
  int height = 1;
  int pixelSize = 24;
  int attributes = 0;
  int colorMapType = 0;
  std::string id = {};
  std::string pixels = {};  // as stored after the header and the ID
};

inline std::string TgaFile(const Tga& tga) {
  std::string out;
  out += char(tga.id.size());
  out += char(tga.colorMapType);
  out += char(tga.type);
  out.append(9, '\0');  // colour-map fields, x and y origin
  PutLE16(out, std::uint32_t(tga.width));
  PutLE16(out, std::uint32_t(tga.height));
  out += char(tga.pixelSize);
  out += char(tga.attributes);
  return out + tga.id + tga.pixels;
}

constexpr std::uint32_t kDdsMipCountFlag = 0x20000;
constexpr std::uint32_t kDdsDepthFlag = 0x800000;
constexpr std::uint32_t kDdsFourCC = 0x4;
constexpr std::uint32_t kDdsRGB = 0x40;
constexpr std::uint32_t kDdsCubeMap = 0x200;
constexpr std::uint32_t kDdsVolume = 0x200000;

struct Dds {
  std::uint32_t width = 4;
  std::uint32_t height = 4;
  std::uint32_t depth = 0;
  std::uint32_t flags = 0x1007;  // caps, height, width, pixel format
  std::uint32_t mipCount = 0;
  std::uint32_t pixelFlags = kDdsFourCC;
  std::string fourCC = "DXT1";
  std::uint32_t bitCount = 0;
  std::uint32_t caps2 = 0;
  std::string data = {};
};

// The DDS_HEADER layout: magic, header (size 124) with its pixel format (size 32), then data.
inline std::string DdsFile(const Dds& dds) {
  std::string out = "DDS ";
  PutLE32(out, 124);
  PutLE32(out, dds.flags);
  PutLE32(out, dds.height);
  PutLE32(out, dds.width);
  PutLE32(out, 0);  // pitch or linear size
  PutLE32(out, dds.depth);
  PutLE32(out, dds.mipCount);
  out.append(44, '\0');  // reserved
  PutLE32(out, 32);
  PutLE32(out, dds.pixelFlags);
  out += (dds.fourCC + std::string(4, '\0')).substr(0, 4);
  PutLE32(out, dds.bitCount);
  for (std::uint32_t mask : {0xff0000u, 0xff00u, 0xffu, 0xff000000u}) PutLE32(out, mask);
  PutLE32(out, 0x1000);  // caps: texture
  PutLE32(out, dds.caps2);
  out.append(12, '\0');  // caps 3, caps 4, reserved
  return out + dds.data;
}

constexpr std::uint32_t GL_UNSIGNED_BYTE = 0x1401;
constexpr std::uint32_t GL_RGB = 0x1907;
constexpr std::uint32_t GL_RGBA = 0x1908;
constexpr std::uint32_t GL_RGB8 = 0x8051;
constexpr std::uint32_t GL_RGBA8 = 0x8058;
constexpr std::uint32_t GL_COMPRESSED_RGB_S3TC_DXT1_EXT = 0x83F0;
constexpr std::uint32_t GL_COMPRESSED_RGBA_S3TC_DXT1_EXT = 0x83F1;
constexpr std::uint32_t GL_COMPRESSED_RGBA_S3TC_DXT3_EXT = 0x83F2;
constexpr std::uint32_t GL_COMPRESSED_RGBA_S3TC_DXT5_EXT = 0x83F3;
constexpr std::uint32_t GL_COMPRESSED_RED_RGTC1 = 0x8DBB;
constexpr std::uint32_t GL_COMPRESSED_RG_RGTC2 = 0x8DBD;

struct Ktx {
  bool bigEndian = false;
  std::uint32_t glType = GL_UNSIGNED_BYTE;
  std::uint32_t glTypeSize = 1;
  std::uint32_t glFormat = GL_RGBA;
  std::uint32_t glInternalFormat = GL_RGBA8;
  std::uint32_t glBaseInternalFormat = GL_RGBA;
  std::uint32_t width = 2;
  std::uint32_t height = 2;
  std::uint32_t depth = 0;
  std::uint32_t arrayElements = 0;
  std::uint32_t faces = 1;
  std::uint32_t levels = 1;  // the header's count
  std::string keyValue = {};
  // images[level][face]; a face is padded to 4 bytes when written.
  std::vector<std::vector<std::string>> images = {};
  // The imageSize word of each level when given, else the size of its first face.
  std::vector<std::uint32_t> imageSizes = {};
};

inline std::string KtxFile(const Ktx& ktx) {
  auto put = [&](std::string& out, std::uint32_t value) {
    ktx.bigEndian ? PutBE32(out, value) : PutLE32(out, value);
  };
  std::string out = "\xABKTX 11\xBB\r\n\x1A\n";
  for (std::uint32_t value :
       {0x04030201u, ktx.glType, ktx.glTypeSize, ktx.glFormat, ktx.glInternalFormat,
        ktx.glBaseInternalFormat, ktx.width, ktx.height, ktx.depth, ktx.arrayElements, ktx.faces,
        ktx.levels, std::uint32_t(ktx.keyValue.size())}) {
    put(out, value);
  }
  out += ktx.keyValue;
  for (std::size_t level = 0; level < ktx.images.size(); ++level) {
    const std::vector<std::string>& faces = ktx.images[level];
    put(out, level < ktx.imageSizes.size() ? ktx.imageSizes[level]
                                           : std::uint32_t(faces.empty() ? 0 : faces[0].size()));
    for (const std::string& face : faces) {
      out += face;
      out.append((4 - face.size() % 4) % 4, '\0');
    }
  }
  return out;
}

// A picture of bytes counting up from first, so that every level and face differs.
inline std::string Counting(std::size_t size, int first) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = char((first + int(i)) & 0xff);
  return bytes;
}

}  // namespace ImageFixtures
