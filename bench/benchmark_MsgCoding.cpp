// Message coding speed: the static message code and whole-message Huffman coding against zlib on
// the same bytes, delta coding of a full snapshot, and the start-up cost of growing the tree.
//
// Every benchmark counts heap allocations inside its timed loop ("allocs/iter"); the engine's
// coding paths must show 0 and fail the run otherwise.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "engine/core/tests/AllocationCounter.h"
#include "engine/network/Delta.h"
#include "engine/network/Huffman.h"
#include "engine/network/HuffmanCode.h"
#include "engine/network/Message.h"
#include "engine/network/NetFields.h"

namespace {

// Runs the timed loop of `state` around `body` and reports its allocations per iteration;
// `mustNotAllocate` turns any allocation into a failed benchmark.
template <typename Body>
void Measure(benchmark::State& state, bool mustNotAllocate, Body body) {
  long long before = TestSupport::Allocations();
  for (auto _ : state) body();
  long long count = TestSupport::Allocations() - before;
  state.counters["allocs/iter"] =
      benchmark::Counter(double(count) / double(std::max<int64_t>(state.iterations(), 1)));
  if (mustNotAllocate && count > 0) state.SkipWithError("allocated on a hot path");
}

constexpr int kEntities = 256;
constexpr int kClients = 64;
constexpr int kPlayerStateSize = 320;

// A busy scene: players and missiles in motion, items at rest, and the small integers and
// integral coordinates that game states are full of.
std::vector<entityState_t> SceneEntities(std::mt19937& random,
                                         const std::vector<entityState_t>* previous) {
  std::vector<entityState_t> entities(kEntities);
  for (int i = 0; i < kEntities; ++i) {
    entityState_t& e = entities[size_t(i)];
    if (previous != nullptr) {
      e = (*previous)[size_t(i)];
    } else {
      e.number = i * 3;
      e.eType = int(random() % 8);
      e.modelindex = int(random() % 200);
      e.solid = random() % 2 ? 0x1F1F10 : 0;
      for (int k = 0; k < 3; ++k) e.origin[k] = float(int(random() % 4000) - 2000);
      e.clientNum = i < 32 ? i : 0;
    }
    bool moving = i % 3 != 0;
    if (!moving) continue;
    e.pos.trType = 2;
    e.pos.trTime += 50;
    for (int k = 0; k < 3; ++k) {
      e.pos.trBase[k] = e.origin[k] + float(random() % 1000) / 8.0f;
      e.pos.trDelta[k] = float(int(random() % 640) - 320);
    }
    e.apos.trBase[1] = float(random() % 360);
    e.legsAnim = int(random() % 1024);
    e.torsoAnim = int(random() % 1024);
    if (random() % 8 == 0) e.event = int(random() % 256);
    if (random() % 4 == 0) e.time = int(random());
  }
  return entities;
}

void InstallPlayerStateTable() {
  std::vector<netField_t> table;
  for (int offset = 0; offset < 160; offset += 4) {
    table.push_back(netField_t{"word", offset, offset < 48 ? 0 : (offset % 16 == 0 ? -16 : 8), 0});
  }
  table.push_back(netField_t{"stats", 160, 99, 0});
  table.push_back(netField_t{"ammo", 224, 99, 0});
  MSG_SetPlayerStateNetcodeTable(table, kPlayerStateSize);
}

playerState_t ScenePlayer(std::mt19937& random) {
  playerState_t ps{};
  for (int offset = 0; offset < 48; offset += 4) {
    float value = float(int(random() % 4000) - 2000) + (offset % 8 == 0 ? 0.5f : 0.0f);
    std::memcpy(ps.bytes + offset, &value, 4);
  }
  for (int offset = 48; offset < 288; offset += 4) {
    int32_t value = int32_t(random() % 100);
    std::memcpy(ps.bytes + offset, &value, 4);
  }
  return ps;
}

// The bytes of a full snapshot's records, as both coders see them (below the 16-bit length limit
// of whole-message coding).
const std::vector<uint8_t>& SnapshotPayload() {
  static const std::vector<uint8_t> payload = [] {
    std::mt19937 random(1);
    std::vector<entityState_t> entities = SceneEntities(random, nullptr);
    playerState_t ps = ScenePlayer(random);
    std::vector<uint8_t> bytes(entities.size() * sizeof(entityState_t));
    std::memcpy(bytes.data(), entities.data(), bytes.size());
    bytes.insert(bytes.end(), ps.bytes, ps.bytes + kPlayerStateSize);
    return bytes;
  }();
  return payload;
}

void ReportThroughput(benchmark::State& state, size_t plainBytes, size_t codedBytes) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plainBytes));
  state.counters["ratio"] = double(codedBytes) / double(plainBytes);
}

void BM_StaticCodeEncode(benchmark::State& state) {
  const std::vector<uint8_t>& payload = SnapshotPayload();
  std::vector<uint8_t> storage(payload.size() * 2);
  msg_t msg;
  Measure(state, true, [&] {
    MSG_Init(&msg, storage.data(), int(storage.size()));
    MSG_WriteData(&msg, payload.data(), int(payload.size()));
    benchmark::DoNotOptimize(storage.data());
  });
  if (msg.overflowed) state.SkipWithError("overflowed");
  ReportThroughput(state, payload.size(), size_t(msg.cursize));
}
BENCHMARK(BM_StaticCodeEncode);

void BM_StaticCodeDecode(benchmark::State& state) {
  const std::vector<uint8_t>& payload = SnapshotPayload();
  std::vector<uint8_t> storage(payload.size() * 2);
  msg_t msg;
  MSG_Init(&msg, storage.data(), int(storage.size()));
  MSG_WriteData(&msg, payload.data(), int(payload.size()));
  std::vector<uint8_t> decoded(payload.size());
  Measure(state, true, [&] {
    msg.readcount = 0;
    msg.bit = 0;
    MSG_ReadData(&msg, decoded.data(), int(decoded.size()));
    benchmark::DoNotOptimize(decoded.data());
  });
  if (decoded != payload) state.SkipWithError("decoded bytes differ");
  ReportThroughput(state, payload.size(), size_t(msg.cursize));
}
BENCHMARK(BM_StaticCodeDecode);

void BM_HuffCompress(benchmark::State& state) {
  const std::vector<uint8_t>& payload = SnapshotPayload();
  std::vector<uint8_t> storage(payload.size() * 2 + Huff::kPlainPrefix);
  msg_t msg;
  Measure(state, true, [&] {
    MSG_Init(&msg, storage.data(), int(storage.size()));
    std::memcpy(storage.data() + Huff::kPlainPrefix, payload.data(), payload.size());
    msg.cursize = int(payload.size()) + Huff::kPlainPrefix;
    Huff_Compress(&msg);
  });
  if (msg.overflowed) state.SkipWithError("overflowed");
  ReportThroughput(state, payload.size(), size_t(msg.cursize - Huff::kPlainPrefix));
}
BENCHMARK(BM_HuffCompress);

void BM_HuffDecompress(benchmark::State& state) {
  const std::vector<uint8_t>& payload = SnapshotPayload();
  std::vector<uint8_t> coded(payload.size() * 2 + Huff::kPlainPrefix);
  std::memcpy(coded.data() + Huff::kPlainPrefix, payload.data(), payload.size());
  msg_t msg;
  MSG_Init(&msg, coded.data(), int(coded.size()));
  msg.cursize = int(payload.size()) + Huff::kPlainPrefix;
  Huff_Compress(&msg);
  const int codedSize = msg.cursize;
  std::vector<uint8_t> storage(coded.size());
  Measure(state, true, [&] {
    std::memcpy(storage.data(), coded.data(), size_t(codedSize));
    MSG_Init(&msg, storage.data(), int(storage.size()));
    msg.cursize = codedSize;
    Huff_Decompress(&msg);
  });
  if (std::memcmp(storage.data() + Huff::kPlainPrefix, payload.data(), payload.size()) != 0) {
    state.SkipWithError("decoded bytes differ");
  }
  ReportThroughput(state, payload.size(), size_t(codedSize - Huff::kPlainPrefix));
}
BENCHMARK(BM_HuffDecompress);

void BM_ZlibDeflateLevel1(benchmark::State& state) {
  const std::vector<uint8_t>& payload = SnapshotPayload();
  std::vector<uint8_t> out(compressBound(uLong(payload.size())));
  z_stream stream{};
  deflateInit(&stream, 1);
  uLong codedSize = 0;
  Measure(state, false, [&] {
    deflateReset(&stream);
    stream.next_in = const_cast<Bytef*>(payload.data());
    stream.avail_in = uInt(payload.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    codedSize = stream.total_out;
  });
  deflateEnd(&stream);
  ReportThroughput(state, payload.size(), size_t(codedSize));
}
BENCHMARK(BM_ZlibDeflateLevel1);

void BM_ZlibInflate(benchmark::State& state) {
  const std::vector<uint8_t>& payload = SnapshotPayload();
  std::vector<uint8_t> coded(compressBound(uLong(payload.size())));
  uLongf codedSize = uLongf(coded.size());
  compress2(coded.data(), &codedSize, payload.data(), uLong(payload.size()), 1);
  std::vector<uint8_t> decoded(payload.size());
  z_stream stream{};
  inflateInit(&stream);
  Measure(state, false, [&] {
    inflateReset(&stream);
    stream.next_in = coded.data();
    stream.avail_in = uInt(codedSize);
    stream.next_out = decoded.data();
    stream.avail_out = uInt(decoded.size());
    inflate(&stream, Z_FINISH);
  });
  inflateEnd(&stream);
  if (decoded != payload) state.SkipWithError("decoded bytes differ");
  ReportThroughput(state, payload.size(), size_t(codedSize));
}
BENCHMARK(BM_ZlibInflate);

// One server frame: 256 entities and a player state delta-coded for each of 64 clients.
void BM_DeltaSnapshotFor64Clients(benchmark::State& state) {
  InstallPlayerStateTable();
  std::mt19937 random(2);
  std::vector<entityState_t> previous = SceneEntities(random, nullptr);
  std::vector<entityState_t> current = SceneEntities(random, &previous);
  playerState_t oldPlayer = ScenePlayer(random);
  playerState_t newPlayer = ScenePlayer(random);
  std::vector<std::vector<uint8_t>> storage(kClients, std::vector<uint8_t>(Net::kMaxMessageLength));
  std::vector<msg_t> messages(kClients);
  Measure(state, true, [&] {
    for (int c = 0; c < kClients; ++c) {
      msg_t* msg = &messages[size_t(c)];
      MSG_Init(msg, storage[size_t(c)].data());
      MSG_WriteDeltaPlayerstate(msg, &oldPlayer, &newPlayer);
      for (int i = 0; i < kEntities; ++i) {
        MSG_WriteDeltaEntity(msg, &previous[size_t(i)], &current[size_t(i)], false);
      }
      MSG_WriteBits(msg, Net::kRemovedEntityNumber, Net::kEntityNumberBits);
    }
  });
  if (messages[0].overflowed) state.SkipWithError("overflowed");
  state.SetItemsProcessed(int64_t(state.iterations()) * kClients * kEntities);
  state.counters["bytes/client"] = double(messages[0].cursize);
}
BENCHMARK(BM_DeltaSnapshotFor64Clients)->Unit(benchmark::kMicrosecond);

void BM_DeltaSnapshotRead(benchmark::State& state) {
  InstallPlayerStateTable();
  std::mt19937 random(3);
  std::vector<entityState_t> previous = SceneEntities(random, nullptr);
  std::vector<entityState_t> current = SceneEntities(random, &previous);
  std::vector<uint8_t> storage(Net::kMaxMessageLength);
  msg_t msg;
  MSG_Init(&msg, storage.data());
  for (int i = 0; i < kEntities; ++i) {
    MSG_WriteDeltaEntity(&msg, &previous[size_t(i)], &current[size_t(i)], true);
  }
  std::vector<entityState_t> read(kEntities);
  Measure(state, true, [&] {
    msg.readcount = 0;
    msg.bit = 0;
    for (int i = 0; i < kEntities; ++i) {
      int number = MSG_ReadBits(&msg, Net::kEntityNumberBits);
      MSG_ReadDeltaEntity(&msg, &previous[size_t(i)], &read[size_t(i)], number);
    }
  });
  if (std::memcmp(read.data(), current.data(), read.size() * sizeof(entityState_t)) != 0) {
    state.SkipWithError("decoded states differ");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kEntities);
}
BENCHMARK(BM_DeltaSnapshotRead);

// What the build does once to make the static message code: growing the tree from the frequency
// table. The engine no longer pays for it at start-up.
void BM_GrowMessageTree(benchmark::State& state) {
  auto tree = std::make_unique<huffTree_t>();
  Measure(state, false, [&] {
    Huff::GrowMessageTree(tree.get());
    benchmark::DoNotOptimize(tree->root);
  });
}
BENCHMARK(BM_GrowMessageTree)->Unit(benchmark::kMillisecond);

}  // namespace
