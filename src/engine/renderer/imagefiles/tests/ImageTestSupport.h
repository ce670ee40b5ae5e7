// Fixtures for the image reader tests: the files write-fixtures.sh made at build time, and
// packages in a temporary home path to read them from.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/filesystem/tests/FsTestSupport.h"
#include "engine/renderer/imagefiles/DecodedImage.h"
#include "engine/renderer/imagefiles/ImageFormats.h"

namespace ImageTest {

// The sizes of write-fixtures.sh's pictures.
constexpr int kPatternWidth = 17;
constexpr int kPatternHeight = 11;
constexpr int kSquareWidth = 16;
constexpr int kSquareHeight = 8;
constexpr int kSmoothWidth = 40;
constexpr int kSmoothHeight = 24;
constexpr int kNoiseSize = 64;

// A file of the build's fixture directory.
inline std::string Fixture(const std::string& name) {
  std::string data = FsTest::ReadDiskFile(std::string(CORVEX_IMAGE_FIXTURES) + "/" + name);
  if (data.empty()) ADD_FAILURE() << "missing fixture " << name;
  return data;
}

// RGB pixels with alpha added.
inline std::string WithAlpha(const std::string& rgb, std::uint8_t alpha) {
  std::string rgba;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) rgba += rgb.substr(i, 3) + char(alpha);
  return rgba;
}

// Grey values as RGBA pixels.
inline std::string GreyToRGBA(const std::string& grey, std::uint8_t alpha) {
  std::string rgba;
  for (char value : grey) rgba += std::string(3, value) + char(alpha);
  return rgba;
}

inline std::string PatternWithAlpha(std::uint8_t alpha) {
  std::string rgba = Fixture("pattern.rgba");
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = char(alpha);
  return rgba;
}

// The largest difference of corresponding bytes.
inline int MaxDifference(const std::string& a, const std::string& b) {
  int largest = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    largest = std::max(largest, std::abs(int(std::uint8_t(a[i])) - int(std::uint8_t(b[i]))));
  }
  return largest;
}

// What a reader gave back; owns the picture block.
struct Loaded {
  std::uint8_t* pic[kMaxImagePictures] = {};
  int width = -1;
  int height = -1;
  int numLayers = -1;
  int numMips = -1;
  int bits = 0;
  HeapBlock block;

  bool HasPicture() const { return pic[0] != nullptr; }
  std::string Bytes(int index, std::size_t size) const {
    return {reinterpret_cast<const char*>(pic[index]), size};
  }
  // The RGBA picture of a plain reader.
  std::string Picture() const { return Bytes(0, std::size_t(width) * std::size_t(height) * 4); }
};

// A home path with one package of image files in it, loaded, and every log line kept.
class ImageReaderTest : public FsTest::FilesystemTest {
 protected:
  // Replaces the loaded package by a newer version holding members.
  void Pack(const std::vector<FsTest::ZipMember>& members) {
    FS::PakPath::UnloadAll();
    FsTest::WriteZip(HomePak("images_" + std::to_string(++packages_) + ".cvk"), members);
    FS::RefreshPaks();
    std::error_code err;
    Load("images", err);
    ASSERT_FALSE(err) << err.message();
  }

  static Loaded Read(imageReader_t reader, const std::string& name, int bits = 0,
                     std::uint8_t alphaByte = 255) {
    Loaded loaded;
    loaded.bits = bits;
    reader(name, loaded.pic, &loaded.width, &loaded.height, &loaded.numLayers, &loaded.numMips,
           &loaded.bits, alphaByte);
    loaded.block.reset(loaded.pic[0]);
    return loaded;
  }

  // Packs file alone under name and reads it with reader.
  Loaded ReadPacked(imageReader_t reader, const std::string& name, const std::string& file,
                    int bits = 0, std::uint8_t alphaByte = 255) {
    Pack({{name, file}});
    return Read(reader, name, bits, alphaByte);
  }

  static Loaded Try(const imageFormat_t& format, const std::string& requested,
                    const std::string& file) {
    Loaded loaded;
    R_TryImageReader(requested, file, format, loaded.pic, &loaded.width, &loaded.height,
                     &loaded.numLayers, &loaded.numMips, &loaded.bits);
    loaded.block.reset(loaded.pic[0]);
    return loaded;
  }

  // Whether a warning line contains text.
  bool Warned(const std::string& text) {
    for (const std::string& line : capture_.Lines()) {
      if (line.rfind("^3Warn: ", 0) == 0 && line.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  int Warnings() { return capture_.CountContaining("^3Warn: "); }

 private:
  int packages_ = 0;
};

}  // namespace ImageTest
