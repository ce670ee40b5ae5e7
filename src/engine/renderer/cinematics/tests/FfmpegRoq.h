// RoQ files made by ffmpeg's encoder, and ffmpeg's own decoding of them as the reference: its
// yuvj444p pixels put through R_YUVToRGBA. ffmpeg only makes and checks fixtures; the engine
// never runs it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/renderer/cinematics/RoqVideo.h"

namespace RoqTest {

inline bool HaveFfmpeg() {
  return std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0;
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Encodes frames of a moving test pattern at 15 frames per second, with a RoQ DPCM sound track
// when asked. Returns the file's bytes, empty when ffmpeg failed.
inline std::string EncodeRoq(const std::string& path, int width, int height, int frames,
                             bool sound) {
  std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::string command =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + size + ":rate=15";
  if (sound) command += " -f lavfi -i sine=frequency=440:sample_rate=22050";
  command += " -frames:v " + std::to_string(frames) + " -c:v roqvideo";
  if (sound) command += " -c:a roq_dpcm -ac 1 -shortest";
  command += " -r 15 -f roq '" + path + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return "";
  return ReadWhole(path);
}

// ffmpeg's frames of the file, one per frame chunk, as RGBA rows.
inline std::vector<std::vector<uint8_t>> ReferenceFrames(const std::string& path, int width,
                                                         int height) {
  std::string raw = path + ".yuv";
  std::string command = "ffmpeg -hide_banner -loglevel error -y -i '" + path +
                        "' -an -fps_mode passthrough -f rawvideo -pix_fmt yuvj444p '" + raw +
                        "' >/dev/null 2>&1";
  std::vector<std::vector<uint8_t>> frames;
  if (std::system(command.c_str()) != 0) return frames;
  std::string planes = ReadWhole(raw);
  std::size_t pixels = std::size_t(width) * std::size_t(height);
  for (std::size_t start = 0; start + 3 * pixels <= planes.size(); start += 3 * pixels) {
    std::vector<uint8_t>& frame = frames.emplace_back(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
      uint32_t rgba = R_YUVToRGBA(uint8_t(planes[start + i]), uint8_t(planes[start + pixels + i]),
                                  uint8_t(planes[start + 2 * pixels + i]));
      for (int byte = 0; byte < 4; ++byte)
        frame[4 * i + std::size_t(byte)] = uint8_t(rgba >> (8 * byte));
    }
  }
  return frames;
}

}  // namespace RoqTest
