// Message coding speed: the static message code and whole-message Huffman coding against zlib on
// the same bytes, delta coding of a full snapshot, field reading of snapshot messages against
// inflating the same field bytes (goal: at least as fast), and the cost of growing the tree.
//
// Every benchmark counts heap allocations inside its timed loop ("allocs/iter"); the engine's
// coding paths must show 0 and fail the run otherwise.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "engine/core/tests/AllocationCounter.h"
#include "engine/network/Delta.h"
#include "engine/network/FieldReader.h"
#include "engine/network/Huffman.h"
#include "engine/network/HuffmanCode.h"
#include "engine/network/Message.h"
#include "engine/network/NetFields.h"

namespace {

// Runs the timed loop of `state` around `body` and reports its allocations per iteration;
// `mustNotAllocate` turns any allocation into a failed benchmark.
template <typename Body>
void Measure(benchmark::State& state, bool mustNotAllocate, Body body) {
  // The counter is read right before and right after the loop, so buffers that a benchmark sets up
  // before calling Measure do not count, and neither does the insertion of the counter below.
  long long before = TestSupport::Allocations();
  for (auto _ : state) body();
  long long count = TestSupport::Allocations() - before;
  // The divisor is at least 1, so a run that made no iterations reports 0 and does not divide by
  // zero.
  state.counters["allocs/iter"] =
      benchmark::Counter(double(count) / double(std::max<int64_t>(state.iterations(), 1)));
  // The total is tested, not the average: a single allocation in the first of a million iterations
  // still fails the run.
  if (mustNotAllocate && count > 0) state.SkipWithError("allocated on a hot path");
}

constexpr int kEntities = 256;
constexpr int kClients = 64;
constexpr int kPlayerStateSize = 320;

// A busy scene: players and missiles in motion, items at rest, and the small integers and
// integral coordinates that game states are full of.
std::vector<entityState_t> SceneEntities(std::mt19937& random,
                                         const std::vector<entityState_t>* previous) {
  // With `previous` null this builds a fresh scene; otherwise it copies that scene and advances
  // the movers by one step, which gives a matching old and new state for delta coding.
  std::vector<entityState_t> entities(kEntities);
  for (int i = 0; i < kEntities; ++i) {
    entityState_t& e = entities[size_t(i)];
    if (previous != nullptr) {
      e = (*previous)[size_t(i)];
    } else {
      e.number = i * 3;
      e.eType = int(random() % 8);
      e.modelindex = int(random() % 200);
      // About half the entities get a nonzero value here, the rest 0.
      e.solid = random() % 2 ? 0x1F1F10 : 0;
      // The remainder is made an int before 2000 is taken off, because the subtraction would wrap
      // around in the generator's unsigned type. The results are whole numbers from -2000 to 1999.
      for (int k = 0; k < 3; ++k) e.origin[k] = float(int(random() % 4000) - 2000);
      e.clientNum = i < 32 ? i : 0;
    }
    // Indexes divisible by 3 stay at rest, 86 of the 256. In a scene made from `previous` these
    // equal their old state exactly, while the other 170 change.
    bool moving = i % 3 != 0;
    if (!moving) continue;
    e.pos.trType = 2;
    e.pos.trTime += 50;
    for (int k = 0; k < 3; ++k) {
      // The offset is a multiple of an eighth, from 0 to 124.875, so about seven in eight of these
      // values have a fraction, unlike the whole numbers in origin and trDelta. Both forms of
      // float are thus in the scene.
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

// Installs the field table that the player state coding works from, so it has to run before any
// player state is written or read. Each benchmark that needs it installs the same table, so their
// order does not matter.
void InstallPlayerStateTable() {
  std::vector<netField_t> table;
  for (int offset = 0; offset < 160; offset += 4) {
    // Makes 40 four-byte fields. Those below offset 48 have width 0 and cover the bytes that
    // ScenePlayer fills with floats. Of the rest, offsets 48, 64, 80 and so on up to 144 have
    // width -16 and the others 8, enough for ScenePlayer's integers, which are below 100.
    table.push_back(netField_t{"word", offset, offset < 48 ? 0 : (offset % 16 == 0 ? -16 : 8), 0});
  }
  // Each array spans 64 bytes, 16 four-byte elements: stats from 160 to 223 and ammo from 224 to
  // 287. That gives one element for each bit of the 16-bit mask that FieldRecorder reads for an
  // array.
  table.push_back(netField_t{"stats", 160, 99, 0});
  table.push_back(netField_t{"ammo", 224, 99, 0});
  MSG_SetPlayerStateNetcodeTable(table, kPlayerStateSize);
}

// Fills a player state to match the table: floats below offset 48, small integers from there to
// 287, and zeros after that from the initialiser.
playerState_t ScenePlayer(std::mt19937& random) {
  playerState_t ps{};
  for (int offset = 0; offset < 48; offset += 4) {
    // Offsets divisible by 8 get an extra half, so whole and fractional floats alternate: offset 0
    // may hold 17.5 and offset 4 then holds a value such as 17.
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
  // Built on first use from a fixed seed and then shared, so each coder works on identical bytes
  // and the ratios and speeds can be compared.
  static const std::vector<uint8_t> payload = [] {
    std::mt19937 random(1);
    std::vector<entityState_t> entities = SceneEntities(random, nullptr);
    playerState_t ps = ScenePlayer(random);
    std::vector<uint8_t> bytes(entities.size() * sizeof(entityState_t));
    std::memcpy(bytes.data(), entities.data(), bytes.size());
    // Just the first kPlayerStateSize bytes of the player state follow the entities, the size the
    // field table is installed with.
    bytes.insert(bytes.end(), ps.bytes, ps.bytes + kPlayerStateSize);
    return bytes;
  }();
  return payload;
}

// Throughput counts plain bytes for encoders and decoders alike, so a coder does not look faster
// for producing more output. The ratio is coded over plain: 600 coded bytes for 1,000 plain ones
// give 0.6.
void ReportThroughput(benchmark::State& state, size_t plainBytes, size_t codedBytes) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plainBytes));
  state.counters["ratio"] = double(codedBytes) / double(plainBytes);
}

void BM_StaticCodeEncode(benchmark::State& state) {
  const std::vector<uint8_t>& payload = SnapshotPayload();
  // Twice the plain size leaves room for an average of 16 bits per coded byte.
  std::vector<uint8_t> storage(payload.size() * 2);
  msg_t msg;
  Measure(state, true, [&] {
    // Starting the message again in each iteration makes every pass write the whole payload from
    // the beginning of the same buffer.
    MSG_Init(&msg, storage.data(), int(storage.size()));
    MSG_WriteData(&msg, payload.data(), int(payload.size()));
    benchmark::DoNotOptimize(storage.data());
  });
  // An overflowed message would not hold the whole payload, so its time and ratio would mean
  // nothing.
  if (msg.overflowed) state.SkipWithError("overflowed");
  ReportThroughput(state, payload.size(), size_t(msg.cursize));
}
BENCHMARK(BM_StaticCodeEncode);

// The message is coded once outside the timed loop; each iteration then decodes the same coded
// bytes.
void BM_StaticCodeDecode(benchmark::State& state) {
  const std::vector<uint8_t>& payload = SnapshotPayload();
  std::vector<uint8_t> storage(payload.size() * 2);
  msg_t msg;
  MSG_Init(&msg, storage.data(), int(storage.size()));
  MSG_WriteData(&msg, payload.data(), int(payload.size()));
  std::vector<uint8_t> decoded(payload.size());
  Measure(state, true, [&] {
    // Both read positions go back to the start. Resetting one alone would leave the next pass out
    // of step with the coded bits.
    msg.readcount = 0;
    msg.bit = 0;
    MSG_ReadData(&msg, decoded.data(), int(decoded.size()));
    benchmark::DoNotOptimize(decoded.data());
  });
  // Compared after the loop to keep the check out of the timing; it sees the result of the last
  // iteration.
  if (decoded != payload) state.SkipWithError("decoded bytes differ");
  ReportThroughput(state, payload.size(), size_t(msg.cursize));
}
BENCHMARK(BM_StaticCodeDecode);

// Huff_Compress works in place and replaces the plain bytes, so each iteration copies the payload
// in again. That copy is part of the measured time.
void BM_HuffCompress(benchmark::State& state) {
  const std::vector<uint8_t>& payload = SnapshotPayload();
  std::vector<uint8_t> storage(payload.size() * 2 + Huff::kPlainPrefix);
  msg_t msg;
  Measure(state, true, [&] {
    MSG_Init(&msg, storage.data(), int(storage.size()));
    std::memcpy(storage.data() + Huff::kPlainPrefix, payload.data(), payload.size());
    // The size covers the prefix as well as the payload, both here and after compression, which is
    // why the prefix is taken off again before the ratio is reported.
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
  // Kept apart from `msg`, which the loop sets up again and whose size decompression changes.
  const int codedSize = msg.cursize;
  std::vector<uint8_t> storage(coded.size());
  Measure(state, true, [&] {
    // Decompression also overwrites its input, so each iteration starts from a fresh copy of the
    // coded message. `storage` is as large as the compression buffer because the output grows back
    // to the full payload.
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
  // The stream is set up once and only reset in the loop, so zlib's own set-up allocations are not
  // in the figures.
  deflateInit(&stream, 1);
  uLong codedSize = 0;
  Measure(state, false, [&] {
    deflateReset(&stream);
    stream.next_in = const_cast<Bytef*>(payload.data());
    stream.avail_in = uInt(payload.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    // One call with Z_FINISH is enough to complete the stream, because the output buffer has the
    // size compressBound gives for this input.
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
  // `codedSize` goes in as the capacity of the buffer and comes out as the number of bytes
  // written. Level 1 matches the deflate benchmark.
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
  // Each client has its own full-size buffer, allocated before the timing, so the loop writes to
  // 64 separate memory areas as it goes through the clients.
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
      // The reserved entity number ends the list; a reader stops there and needs no count.
      MSG_WriteBits(msg, Net::kRemovedEntityNumber, Net::kEntityNumberBits);
    }
  });
  // All clients are sent the same states, so the first message stands for the other 63.
  if (messages[0].overflowed) state.SkipWithError("overflowed");
  // An item is one entity for one client: 64 × 256 = 16,384 in each iteration.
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
    // The last argument is true here, unlike in the write benchmark, because the read loop expects
    // one record for each of the 256 entities, the 86 at rest included. It also stops by count, so
    // no end marker is written.
    MSG_WriteDeltaEntity(&msg, &previous[size_t(i)], &current[size_t(i)], true);
  }
  std::vector<entityState_t> read(kEntities);
  Measure(state, true, [&] {
    msg.readcount = 0;
    msg.bit = 0;
    for (int i = 0; i < kEntities; ++i) {
      int number = MSG_ReadBits(&msg, Net::kEntityNumberBits);
      // The caller reads the entity number first and hands it on. The base must be the same old
      // state the record was written against, or the unchanged fields would come out wrong.
      MSG_ReadDeltaEntity(&msg, &previous[size_t(i)], &read[size_t(i)], number);
    }
  });
  if (std::memcmp(read.data(), current.data(), read.size() * sizeof(entityState_t)) != 0) {
    state.SkipWithError("decoded states differ");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kEntities);
}
BENCHMARK(BM_DeltaSnapshotRead);

// Snapshot messages as the snapshot benchmark's world sends them: a grid of entities of which a
// quarter move each frame, each message delta-coded against the one before.
constexpr int kGridEntities = 1024;
// A quarter of the grid moves per frame, so eight frames move each entity twice.
constexpr int kGridFrames = 8;

struct SnapshotRun {
  std::vector<std::vector<entityState_t>> frames;  // kGridFrames + 1 sets of states
  // In step with `frames`: players[f] belongs to frames[f], and message f is decoded against both.
  std::vector<playerState_t> players;
  std::vector<std::vector<uint8_t>> messages;    // message f goes from frame f to frame f + 1
  std::vector<std::vector<uint8_t>> fieldBytes;  // each message's fields, bit-packed without code
};

// Bit-packs the values of a message's reads, as they would travel without the message code.
class PlainBits {
 public:
  // Appends the low `bits` bits of `value`, lowest first, and opens a new byte whenever the count
  // reaches a multiple of 8. Adding 5 in 3 bits gives 0x05; adding 1 in 1 bit then gives 0x0D.
  // `bits` must not exceed 32.
  void Add(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i, ++count_) {
      if ((count_ & 7) == 0) bytes_.push_back(0);
      bytes_.back() |= uint8_t(((value >> i) & 1) << (count_ & 7));
    }
  }
  int Count() const { return count_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int count_ = 0;
};

// Reads a snapshot message field by field the way the delta decoders do, recording every value.
class FieldRecorder {
 public:
  explicit FieldRecorder(msg_t* msg) : reader_(msg) {}
  uint32_t Read(int bits) {
    uint32_t value = uint32_t(reader_.ReadBits(bits));
    // A negative width goes to the reader unchanged, but the plain stream takes its magnitude: a
    // field of width -16 adds the low 16 bits of the value.
    plain_.Add(value, bits < 0 ? -bits : bits);
    return value;
  }
  // Follows the layout of WriteSnapshotMessage step by step. A change to the order or width of
  // anything written there needs the same change here, since one wrong width puts all later reads
  // out of step.
  void Snapshot() {
    for (int bits : {8, 32, 8, 8}) Read(bits);
    for (int areabytes = int(Read(8)); areabytes > 0; --areabytes) Read(8);
    const std::vector<netField_t>& fields = MSG_PlayerStateFields();
    // The count says how many fields from the start of the table are covered; later ones have no
    // bits at all. Each covered field starts with one bit, and 0 means that nothing more follows
    // for it.
    for (int i = 0, count = int(Read(8)); i < count; ++i) {
      if (Read(1) == 0) continue;
      const netField_t& field = fields[size_t(i)];
      if (field.bits == Net::kFloatField) {
        // The inner read comes first: its bit selects between the short form of a float and the
        // full 32 bits.
        Read(Read(1) == 0 ? Net::kFloatIntBits : 32);
      } else if (field.bits == Net::kArrayField) {
        // `mask & (mask - 1)` clears the lowest set bit, so one 16-bit value is read per set bit:
        // 0x0005 becomes 0x0004 and then 0, after two reads.
        for (uint32_t mask = Read(16); mask != 0; mask &= mask - 1) Read(16);
      } else {
        Read(field.bits);
      }
    }
    // The entity count is recorded but not used; the loop below runs to the reserved number.
    Read(16);
    while (Read(Net::kEntityNumberBits) != uint32_t(Net::kRemovedEntityNumber)) {
      // The second bit is read only if the first is 0. A first bit of 1 or a second bit of 0 ends
      // this entity's record, and the next entity number follows.
      if (Read(1) == 1 || Read(1) == 0) continue;
      for (int i = 0, count = int(Read(8)); i < count; ++i) {
        // Entity fields have two leading bits where player fields have one. If either is 0, no
        // value bits follow for the field.
        if (Read(1) == 0 || Read(1) == 0) continue;
        const netField_t& field = entityStateFields[size_t(i)];
        if (field.bits != Net::kFloatField) {
          Read(field.bits);
        } else {
          Read(Read(1) == 0 ? Net::kFloatIntBits : 32);
        }
      }
    }
    Read(8);
  }
  const PlainBits& Plain() const { return plain_; }

 private:
  FieldReader reader_;
  PlainBits plain_;
};

void WriteSnapshotMessage(msg_t* msg, int time, const playerState_t& fromPlayer,
                          const playerState_t& toPlayer, const std::vector<entityState_t>& from,
                          const std::vector<entityState_t>& to) {
  static const uint8_t areabits[1] = {0xFE};
  MSG_WriteByte(msg, svc_snapshot);
  MSG_WriteLong(msg, time);
  MSG_WriteByte(msg, 1);
  MSG_WriteByte(msg, 0);
  MSG_WriteByte(msg, int(sizeof(areabits)));
  MSG_WriteData(msg, areabits, int(sizeof(areabits)));
  MSG_WriteDeltaPlayerstate(msg, &fromPlayer, &toPlayer);
  MSG_WriteShort(msg, int(to.size()));
  // Both vectors must hold the same entity at the same index, as each state is coded against its
  // partner in `from`.
  for (size_t i = 0; i < to.size(); ++i) MSG_WriteDeltaEntity(msg, &from[i], &to[i], false);
  MSG_WriteBits(msg, Net::kRemovedEntityNumber, Net::kEntityNumberBits);
  MSG_WriteByte(msg, svc_EOF);
}

const SnapshotRun& GridSnapshots() {
  static const SnapshotRun run = [] {
    InstallPlayerStateTable();
    std::mt19937 random(4);
    SnapshotRun made;
    std::vector<entityState_t> states(kGridEntities);
    for (int i = 0; i < kGridEntities; ++i) {
      entityState_t& e = states[size_t(i)];
      // ReadSnapshotMessage takes the 64 off again to find the index, so the two places must
      // agree.
      e.number = 64 + i;
      e.eType = i % 5;
      e.modelindex = i % 17;
      // The grid is 32 by 32 with a spacing of 60, so both coordinates run from -960 to 900.
      e.origin[0] = float(i % 32) * 60 - 960;
      e.origin[1] = float(i / 32) * 60 - 960;
      e.origin[2] = 24;
      std::memcpy(e.pos.trBase, e.origin, sizeof(e.origin));
    }
    playerState_t player = ScenePlayer(random);
    made.frames.push_back(states);
    made.players.push_back(player);
    std::vector<uint8_t> buffer(Net::kMaxMessageLength);
    for (int f = 0; f < kGridFrames; ++f) {
      // Frame f moves every fourth entity from f % 4 on: frame 1 moves 1, 5, 9 and so on to 1021,
      // 256 in all.
      for (int i = f % 4; i < kGridEntities; i += 4) {
        entityState_t& e = states[size_t(i)];
        e.origin[0] += 1;
        e.pos.trBase[0] = e.origin[0];
      }
      for (int offset = 0; offset < 12; offset += 4) {
        float value;
        std::memcpy(&value, player.bytes + offset, 4);
        // Adding 1.5 turns a whole value into one with a half and back again, so each of these
        // three floats changes form from frame to frame.
        value += 1.5f;
        std::memcpy(player.bytes + offset, &value, 4);
      }
      msg_t msg;
      MSG_Init(&msg, buffer.data());
      // The last stored frame and player are still the old ones here. The new states must be
      // stored after the message is written, or it would be coded against itself.
      WriteSnapshotMessage(&msg, 1000 + 50 * f, made.players.back(), player, made.frames.back(),
                           states);
      made.messages.emplace_back(buffer.begin(), buffer.begin() + msg.cursize);
      made.frames.push_back(states);
      made.players.push_back(player);

      msg_t copy;
      MSG_Init(&copy, made.messages.back().data(), int(made.messages.back().size()));
      // A message set up for reading needs its size filled in by hand, since the bytes were not
      // written through it.
      copy.cursize = int(made.messages.back().size());
      FieldRecorder recorder(&copy);
      recorder.Snapshot();
      made.fieldBytes.push_back(recorder.Plain().Bytes());
      // The recorder reads exactly what the writer wrote.
      if (recorder.Plain().Count() != msg.uncompsize) std::abort();
    }
    return made;
  }();
  return run;
}

// A client's parse of one message: every entity it names decoded against the previous frame.
void ReadSnapshotMessage(const std::vector<uint8_t>& bytes, const std::vector<entityState_t>& from,
                         const playerState_t& fromPlayer, entityState_t* to,
                         playerState_t* player) {
  msg_t msg;
  MSG_Init(&msg, const_cast<uint8_t*>(bytes.data()), int(bytes.size()));
  msg.cursize = int(bytes.size());
  FieldReader reader(&msg);
  reader.ReadByte();
  reader.ReadLong();
  reader.ReadByte();
  reader.ReadByte();
  uint8_t areabits[32];
  // The clamp keeps the count within the 32-byte array whatever the message says.
  reader.ReadData(areabits, std::clamp(reader.ReadByte(), 0, int(sizeof(areabits))));
  reader.ReadDeltaPlayerstate(&fromPlayer, player);
  reader.ReadShort();
  for (;;) {
    int number = reader.ReadBits(Net::kEntityNumberBits);
    // The second test ends the loop for a message that runs out before the reserved number
    // appears.
    if (number == Net::kRemovedEntityNumber || reader.PastEnd()) break;
    // Keeps the index inside both arrays, even for an entity number outside the grid.
    int index = std::clamp(number - 64, 0, kGridEntities - 1);
    reader.ReadDeltaEntity(&from[size_t(index)], &to[index], number);
  }
  reader.ReadByte();
}

// Field reading of the grid's messages (the timed figure) against inflating each message's field
// bytes, deflated at level 1, in the same loop; "vs_inflate" is the inflate time over the read
// time.
void BM_SnapshotFieldsVsInflate(benchmark::State& state) {
  const SnapshotRun& run = GridSnapshots();
  std::vector<std::vector<uint8_t>> deflated;
  size_t fieldBytes = 0;
  for (const std::vector<uint8_t>& plain : run.fieldBytes) {
    std::vector<uint8_t> coded(compressBound(uLong(plain.size())));
    uLongf size = uLongf(coded.size());
    compress2(coded.data(), &size, plain.data(), uLong(plain.size()), 1);
    coded.resize(size);
    deflated.push_back(std::move(coded));
    fieldBytes += plain.size();
  }
  std::vector<entityState_t> decoded(kGridEntities);
  playerState_t player;
  std::vector<uint8_t> inflated(Net::kMaxMessageLength);
  z_stream stream{};
  inflateInit(&stream);
  using Clock = std::chrono::steady_clock;
  double readSeconds = 0;
  double inflateSeconds = 0;
  // Both sides run in every iteration, so a change in processor speed during the run affects the
  // two times alike. Allocations are reported but do not fail the run.
  Measure(state, false, [&] {
    auto start = Clock::now();
    for (int f = 0; f < kGridFrames; ++f) {
      ReadSnapshotMessage(run.messages[size_t(f)], run.frames[size_t(f)], run.players[size_t(f)],
                          decoded.data(), &player);
    }
    auto middle = Clock::now();
    for (const std::vector<uint8_t>& coded : deflated) {
      inflateReset(&stream);
      stream.next_in = const_cast<Bytef*>(coded.data());
      stream.avail_in = uInt(coded.size());
      stream.next_out = inflated.data();
      stream.avail_out = uInt(inflated.size());
      inflate(&stream, Z_FINISH);
    }
    auto end = Clock::now();
    double read = std::chrono::duration<double>(middle - start).count();
    readSeconds += read;
    inflateSeconds += std::chrono::duration<double>(end - middle).count();
    // The benchmark's own time is the field reading alone. UseManualTime in the registration makes
    // the library use this value, and it has to be set in each iteration.
    state.SetIterationTime(read);
  });
  inflateEnd(&stream);
  // `decoded` is carried through all eight messages. Each entity last moves in one of the frames 4
  // to 7, so at the end the array must equal the final frame.
  if (std::memcmp(decoded.data(), run.frames.back().data(),
                  decoded.size() * sizeof(entityState_t)) != 0) {
    state.SkipWithError("decoded states differ");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fieldBytes));
  state.counters["message_bytes"] = double(run.messages[0].size());
  // An average over the eight messages, while message_bytes above is the size of the first one.
  state.counters["field_bytes"] = double(fieldBytes) / kGridFrames;
  const double messages = double(state.iterations()) * kGridFrames;
  state.counters["read_us"] = readSeconds * 1e6 / messages;
  state.counters["inflate_us"] = inflateSeconds * 1e6 / messages;
  // Above 1 means that field reading is the faster: 30 ms of inflating against 20 ms of reading
  // gives 1.5.
  state.counters["vs_inflate"] = inflateSeconds / readSeconds;
}
BENCHMARK(BM_SnapshotFieldsVsInflate)->UseManualTime()->Unit(benchmark::kMicrosecond);

// What the build does once to make the static message code: growing the tree from the frequency
// table. The engine no longer pays for it at start-up.
void BM_GrowMessageTree(benchmark::State& state) {
  // The tree is allocated once before the loop, so the time covers the growing and not this
  // allocation.
  auto tree = std::make_unique<huffTree_t>();
  Measure(state, false, [&] {
    Huff::GrowMessageTree(tree.get());
    benchmark::DoNotOptimize(tree->root);
  });
}
BENCHMARK(BM_GrowMessageTree)->Unit(benchmark::kMillisecond);

}  // namespace
