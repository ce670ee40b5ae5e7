// Decoding a 512 × 512 RoQ file of 300 frames made by ffmpeg, against plain memcpy of the same
// rows in the same block order (goal: at most twice the time, no heap call per frame).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HeapCallCounter.h"
#include "engine/renderer/cinematics/RoqVideo.h"
#include "engine/renderer/cinematics/tests/FfmpegRoq.h"
#include "engine/renderer/cinematics/tests/RoqWriter.h"

namespace {

constexpr int kSize = 512;
constexpr int kFrames = 300;

// ffmpeg's encoder takes minutes over this file: it is made once per build tree.
const std::string& FileBytes() {
  static const std::string bytes = [] {
    std::string path = std::string(CORVEX_BINARY_DIR) + "/bench_roq_512.roq";
    if (std::filesystem::exists(path)) return RoqTest::ReadWhole(path);
    return RoqTest::EncodeRoq(path, kSize, kSize, kFrames, false);
  }();
  return bytes;
}

std::unique_ptr<RoqVideo> LoadedVideo(benchmark::State& state) {
  auto video = RoqTest::PlayingRecord(FileBytes());
  if (video->fileData.size() <= kRoqHeaderSize) state.SkipWithError("ffmpeg made no RoQ file");
  return video;
}

// One pass from the first chunk to the end, as the restart leaves the record.
int DecodePass(RoqVideo& video) {
  video.readPos = kRoqHeaderSize;
  video.state = RoqVideo::PLAYING;
  video.frameNum = -1;
  while (video.state == RoqVideo::PLAYING) R_HandleVideoChunk(video);
  return video.frameNum;
}

void BM_RoqDecode(benchmark::State& state) {
  auto video = LoadedVideo(state);
  if (video->fileData.size() <= kRoqHeaderSize) return;
  DecodePass(*video);  // sizes the frames
  long frames = 0;
  Bench::heapCalls = 0;
  for (auto _ : state) {
    Bench::countingHeapCalls = true;
    frames += DecodePass(*video);
    Bench::countingHeapCalls = false;
    benchmark::DoNotOptimize(video->currentFrame.data());
  }
  state.counters["frames"] = double(frames);
  state.counters["heapCallsPerFrame"] = double(Bench::heapCalls) / double(frames);
}
BENCHMARK(BM_RoqDecode)->Unit(benchmark::kMillisecond);

// The same 8×8 block rows moved from one frame to the other by memcpy, frames swapped after each.
void BM_RoqRowsMemcpy(benchmark::State& state) {
  auto video = LoadedVideo(state);
  if (video->fileData.size() <= kRoqHeaderSize) return;
  DecodePass(*video);
  std::vector<uint8_t>& from = video->currentFrame;
  std::vector<uint8_t>& to = video->nextFrame;
  const std::size_t stride = std::size_t(video->stride);
  for (auto _ : state) {
    for (int frame = 0; frame < kFrames; ++frame) {
      for (std::size_t i = 0; i < video->blockOffsets.size(); i += kRoqOffsetsPerBlock) {
        std::size_t block = std::size_t(video->blockOffsets[i]);
        for (std::size_t row = 0; row < 8; ++row) {
          std::memcpy(to.data() + block + row * stride, from.data() + block + row * stride, 32);
        }
      }
      from.swap(to);
      benchmark::ClobberMemory();
    }
  }
}
BENCHMARK(BM_RoqRowsMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace
