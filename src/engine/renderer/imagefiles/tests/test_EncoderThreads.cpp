// The encoders on threads of their own beside the main thread, as the render thread runs them:
// they share nothing, so every thread gets what one thread alone gets.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/renderer/imagefiles/ImageEncoders.h"

namespace {

// The seed shifts the byte pattern, starting it at 0, 31, 62 and 93 for seeds 0 to 3, so a result
// that ended up with the wrong thread would not match.
std::string Picture(int seed, int width, int height) {
  std::string rgb(std::size_t(width) * std::size_t(height) * 3, '\0');
  for (std::size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = char((i * 7 + std::size_t(seed) * 31) % 251);
  return rgb;
}

struct Encoded {
  std::string jpeg;
  std::string png;
};

Encoded Encode(const std::string& rgb, int width, int height) {
  const auto* pixels = reinterpret_cast<const std::uint8_t*>(rgb.data());
  std::vector<std::uint8_t> buffer(rgb.size() + 4096);
  const int size = SaveJPGToBuffer(buffer.data(), int(buffer.size()), width, height, pixels);
  const EncodedPNG png = EncodePNG(pixels, width, height);
  return {std::string(reinterpret_cast<const char*>(buffer.data()), std::size_t(size)),
          std::string(reinterpret_cast<const char*>(png.bytes.get()), png.size)};
}

TEST(EncoderThreads, EveryThreadGetsItsOwnResult) {
  constexpr int kThreads = 4;
  constexpr int kWidth = 96;
  constexpr int kHeight = 64;
  // The reference results are made before any thread starts.
  std::vector<Encoded> alone;
  for (int i = 0; i < kThreads; ++i)
    alone.push_back(Encode(Picture(i, kWidth, kHeight), kWidth, kHeight));

  // Sized up front: each thread assigns to its own element, and the vector never reallocates under
  // them.
  std::vector<Encoded> together(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      // Repeating lengthens the time the encoders overlap; the last round's result is the one
      // compared.
      for (int round = 0; round < 3; ++round) {
        together[std::size_t(i)] = Encode(Picture(i, kWidth, kHeight), kWidth, kHeight);
      }
    });
  }
  // The results may be read only after every thread has been joined.
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    // Two empty JPEGs would compare equal, so the reference must have content.
    EXPECT_FALSE(alone[std::size_t(i)].jpeg.empty());
    EXPECT_EQ(together[std::size_t(i)].jpeg, alone[std::size_t(i)].jpeg);
    EXPECT_EQ(together[std::size_t(i)].png, alone[std::size_t(i)].png);
  }
}

}  // namespace
