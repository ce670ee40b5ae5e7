/*
 * Measures the engine's SHA-256 and MD5 helpers over one shared mebibyte of fixed bytes, and the
 * same SHA-256 through nettle directly for comparison. The input is built on first use, before the
 * timed loop starts, so only hashing is timed. Every benchmark reports iterations times input size
 * as bytes processed, which makes their throughputs comparable with each other.
 */
#include <benchmark/benchmark.h>
#include <nettle/md5.h>
#include <nettle/sha2.h>

#include <cstdint>

#include "engine/core/Crypto.h"
#include "engine/core/Md5.h"

namespace {

constexpr std::size_t kMiB = 1 << 20;

const Crypto::Data& Megabyte() {
  static const Crypto::Data data = [] {
    Crypto::Data bytes(kMiB);
    // The cast keeps the low eight bits, so byte 9 is 279 - 256 = 23. The pattern repeats every
    // 256 bytes and is the same on every run.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
    return bytes;
  }();
  return data;
}

// The wrapper must cost no more than the plain nettle calls below.
void BM_SHA256(benchmark::State& state) {
  const Crypto::Data& data = Megabyte();
  for (auto _ : state) benchmark::DoNotOptimize(Crypto::SHA256(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_SHA256);

void BM_SHA256PlainNettle(benchmark::State& state) {
  const Crypto::Data& data = Megabyte();
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  for (auto _ : state) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, data.size(), data.data());
    sha256_digest(&context, sizeof(digest), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_SHA256PlainNettle);

void BM_MD5Fold32(benchmark::State& state) {
  const Crypto::Data& data = Megabyte();
  for (auto _ : state) benchmark::DoNotOptimize(Com_MD5Fold32(data.data(), data.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_MD5Fold32);

void BM_MD5HexString(benchmark::State& state) {
  const Crypto::Data& data = Megabyte();
  for (auto _ : state) {
    // Room for the 32 hex digits of an MD5 digest and the terminating zero.
    char text[33] = "";
    Com_MD5HexString(data.data(), data.size(), text, sizeof(text));
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_MD5HexString);

}  // namespace
