// The round trip of an empty synchronous call to a module thread, against a raw socketpair
// ping-pong of the same bytes, in one run; also counts heap allocations per call.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>

#include "common/ipc/Channel.h"
#include "common/ipc/Packet.h"

namespace {

// Times two round trips in each iteration, one over a bare socketpair echoed by a thread and one
// through an IPC channel answered by a second thread, and reports both with their ratio. Warm-up
// calls run first, so first-use costs stay out of the figures. The replaced operator new bumps
// this counter, which is per thread, so each side reads its own allocations without locking.
thread_local uint64_t allocations = 0;

}  // namespace

// Replaced so that the benchmark can count allocations; GCC cannot see that these pair up.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  ++allocations;
  // malloc(0) may return null, which would look like a failure here, so an empty request asks for
  // one byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using EmptyMsg = IPC::SyncMessage<IPC::Message<IPC::Id(0, 1)>>;
using ExitMsg = IPC::Message<IPC::kExitId>;

// What one empty call puts on the wire each way: header, flag byte and the 4-byte id.
constexpr std::size_t kPacketBytes = IPC::kPacketHeaderSize + 1 + 4;
constexpr int kWarmUpCalls = 100;

void RawPeer(int fd) {
  uint8_t packet[kPacketBytes];
  // SOCK_SEQPACKET keeps packet bounds, so one recv yields one whole packet. The 0 after the
  // shutdown, or -1 on an error, ends the loop.
  while (recv(fd, packet, sizeof(packet), 0) == ssize_t(kPacketBytes)) {
    send(fd, packet, sizeof(packet), MSG_NOSIGNAL);
  }
}

void ModulePeer(IPC::Socket socket, uint64_t* moduleAllocations) {
  IPC::Channel channel;
  channel.Reset(std::move(socket));
  IPC::Reader reader;
  uint64_t before = 0;
  for (int calls = 0;; ++calls) {
    // Taken before the receive of call 100, once calls 0 to 99 have been answered, to match the
    // caller's warm-up.
    if (calls == kWarmUpCalls) before = allocations;
    if (channel.GetSocket().ReceiveMessage(reader) == IPC::kExitId) break;
    channel.HandleMsg<EmptyMsg>(reader, [] {});
  }
  *moduleAllocations = allocations - before;
}

void BM_EmptySyncCallVersusRaw(benchmark::State& state) {
  int raw[2];
  socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, raw);
  std::thread rawPeer(RawPeer, raw[1]);
  auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
  uint64_t moduleAllocations = 0;
  std::thread module(ModulePeer, std::move(moduleEnd), &moduleAllocations);
  IPC::Channel channel;
  channel.Reset(std::move(engineEnd));
  auto dispatch = [](uint32_t, IPC::Reader&) { std::abort(); };

  uint8_t request[kPacketBytes] = {};
  IPC::StoreLE32(request, IPC::kPacketMagic);
  auto rawRoundTrip = [&] {
    send(raw[0], request, sizeof(request), MSG_NOSIGNAL);
    uint8_t reply[kPacketBytes];
    recv(raw[0], reply, sizeof(reply), 0);
  };
  for (int i = 0; i < kWarmUpCalls; ++i) {
    rawRoundTrip();
    channel.SendSyncMessage<EmptyMsg>(dispatch);
  }

  using Clock = std::chrono::steady_clock;
  Clock::duration rawTime{};
  Clock::duration syncTime{};
  int64_t calls = 0;
  const uint64_t allocationsBefore = allocations;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    rawRoundTrip();
    // One reading ends the raw trip and starts the synchronous one, so no time falls between them.
    Clock::time_point middle = Clock::now();
    channel.SendSyncMessage<EmptyMsg>(dispatch);
    syncTime += Clock::now() - middle;
    rawTime += middle - start;
    ++calls;
  }
  // Read before the exit message, whose allocations belong to no call.
  const uint64_t engineAllocations = allocations - allocationsBefore;

  // The module thread leaves its loop only on this message, so it must precede the join. The join
  // in turn makes moduleAllocations ready to read.
  channel.SendAsyncMessage<ExitMsg>();
  module.join();
  // Wakes the raw peer from recv. The descriptors are closed only after its join, while nobody
  // uses them.
  shutdown(raw[0], SHUT_RDWR);
  rawPeer.join();
  close(raw[0]);
  close(raw[1]);

  const double rawNs = std::chrono::duration<double, std::nano>(rawTime).count() / double(calls);
  const double syncNs = std::chrono::duration<double, std::nano>(syncTime).count() / double(calls);
  state.counters["raw_ns"] = rawNs;
  state.counters["sync_ns"] = syncNs;
  state.counters["ratio"] = syncNs / rawNs;
  state.counters["engine_allocs_per_call"] = double(engineAllocations) / double(calls);
  state.counters["module_allocs_per_call"] = double(moduleAllocations) / double(calls);
}
BENCHMARK(BM_EmptySyncCallVersusRaw)->UseRealTime();

}  // namespace
