// The client's side of the snapshots: 1000 delta snapshots of the snapshot benchmark's world (1024
// entities, a quarter of them moving every frame), as the server sent them to one client, parsed
// by CL_PacketEvent, against Huffman-decoding the same bytes. Counts the heap allocations of the
// parse once the snapshot ring is warm, which should be none.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "SnapshotWorld.h"
#include "engine/client/connection/ServerPackets.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/tests/AllocationCounter.h"
#include "engine/network/UdpSockets.h"

namespace {

constexpr int kDeltaSnapshots = 1000;

netadr_t Loopback() {
  netadr_t address{};
  address.type = NA_LOOPBACK;
  return address;
}

void TakeDatagrams(std::vector<std::vector<uint8_t>>& datagrams) {
  static uint8_t buffer[Net::kNetchanReceiveSize];
  msg_t message;
  MSG_Init(&message, buffer, sizeof(buffer));
  netadr_t from{};
  while (NET_GetLoopPacket(NS_CLIENT, &from, &message)) {
    datagrams.emplace_back(message.data, message.data + message.cursize);
    MSG_Init(&message, buffer, sizeof(buffer));
  }
}

// A full snapshot, then the delta snapshots, as the datagrams the server sent one client. The
// full one is taken fragment by fragment: its fragments outnumber the loopback queue's slots.
std::vector<std::vector<uint8_t>> ServerDatagrams() {
  SnapshotBench::World world;
  world.Frame(false);
  client_t& client = *svs.clients[0];
  client.netchan.remoteAddress = Loopback();
  client.deltaMessage = -1;
  std::vector<std::vector<uint8_t>> datagrams;
  SV_SendClientSnapshot(client);
  TakeDatagrams(datagrams);
  while (client.netchan.unsentFragments) {
    Netchan_TransmitNextFragment(&client.netchan);
    TakeDatagrams(datagrams);
  }
  for (int frame = 0; frame < kDeltaSnapshots; ++frame) {
    world.Frame(true);
    TakeDatagrams(datagrams);
  }
  return datagrams;
}

// The client, connected again at the first message.
void Reconnect() {
  CL_SetState(CA_ACTIVE);
  clc.serverAddress = Loopback();
  Netchan_Setup(&clc.netchan, NS_CLIENT, Loopback(), 0);
}

// A datagram as the event loop hands it over; past the netchan header when asked, as a message
// ready to be read.
msg_t Received(const std::vector<uint8_t>& datagram, bool pastHeader) {
  static uint8_t storage[Net::kNetchanReceiveSize];
  msg_t message;
  MSG_Init(&message, storage, sizeof(storage));
  std::memcpy(storage, datagram.data(), datagram.size());
  message.cursize = int(datagram.size());
  if (pastHeader) {
    message.readcount = Net::kNetchanHeaderLength;
    message.bit = Net::kNetchanHeaderLength * 8;
  }
  return message;
}

// Per snapshot, as every benchmark here counts.
benchmark::Counter PerSnapshot() {
  return benchmark::Counter(kDeltaSnapshots + 1, benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

std::size_t Bytes(const std::vector<std::vector<uint8_t>>& datagrams) {
  std::size_t bytes = 0;
  for (const auto& datagram : datagrams) bytes += datagram.size();
  return bytes;
}

void BM_ParseClientSnapshots(benchmark::State& state) {
  const std::vector<std::vector<uint8_t>> datagrams = ServerDatagrams();
  auto parseAll = [&] {
    Reconnect();
    for (const auto& datagram : datagrams) {
      msg_t message = Received(datagram, false);
      CL_PacketEvent(Loopback(), &message);
    }
  };
  parseAll();
  const long long allocationsBefore = TestSupport::Allocations();
  for (auto _ : state) parseAll();
  const long long made = TestSupport::Allocations() - allocationsBefore;
  state.counters["snapshot"] = PerSnapshot();
  state.counters["entities"] = double(
      cl.snapshots[Client::RingSlot<Net::kPacketBackup>(cl.snap.messageNum)].entities.size());
  state.counters["bytes_per_snapshot"] = double(Bytes(datagrams)) / (kDeltaSnapshots + 1);
  state.counters["allocs_per_snapshot"] =
      double(made) / (double(state.iterations()) * (kDeltaSnapshots + 1));
}
BENCHMARK(BM_ParseClientSnapshots)->Unit(benchmark::kMillisecond);

// Every byte after the netchan header read through the message code one at a time, as a parser
// reads its fields.
void BM_HuffmanDecodeSameBytes(benchmark::State& state) {
  const std::vector<std::vector<uint8_t>> datagrams = ServerDatagrams();
  for (auto _ : state) {
    int sum = 0;
    for (const auto& datagram : datagrams) {
      msg_t message = Received(datagram, true);
      while (message.readcount < message.cursize) sum += MSG_ReadByte(&message);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["snapshot"] = PerSnapshot();
}
BENCHMARK(BM_HuffmanDecodeSameBytes)->Unit(benchmark::kMillisecond);

// The same bytes decoded in bulk, as MSG_ReadData decodes a block: the fastest the message code
// reads, which no parser of bit fields can use.
void BM_HuffmanDecodeSameBytesInBulk(benchmark::State& state) {
  const std::vector<std::vector<uint8_t>> datagrams = ServerDatagrams();
  static uint8_t decoded[Net::kNetchanReceiveSize];
  for (auto _ : state) {
    for (const auto& datagram : datagrams) {
      msg_t message = Received(datagram, true);
      MSG_ReadData(&message, decoded, message.cursize - Net::kNetchanHeaderLength);
    }
    benchmark::DoNotOptimize(decoded);
    benchmark::ClobberMemory();
  }
  state.counters["snapshot"] = PerSnapshot();
}
BENCHMARK(BM_HuffmanDecodeSameBytesInBulk)->Unit(benchmark::kMillisecond);

}  // namespace
