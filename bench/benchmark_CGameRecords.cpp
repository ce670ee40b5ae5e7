// One frame of the cgame module's command-buffer records consumed by the client's host: 1000
// entities without bones, 20 with 128 bones, 200 pictures and one view, decoded and handed to a
// renderer table that does nothing. Records and bytes per second, and the heap calls per record
// (goal: none once the host's storage has grown to the frame).
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <cstring>

#include "HeapCallCounter.h"
#include "common/ipc/LittleEndian.h"
#include "common/vm/CommandBufferWriter.h"
#include "common/vm/ServiceMessages.h"
#include "engine/client/cgame/CGameSyscalls.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/cgamecalls/CGameCalls.h"
#include "engine/client/state/ClientState.h"
#include "engine/vm/CommandBufferHost.h"

namespace {

using namespace CGame;

// One mebibyte. The whole frame is written before anything reads the ring, so all its records must
// fit at once; Add aborts if they do not.
constexpr uint32_t kRingSize = 1 << 20;
constexpr int kPlainEntities = 1000;
constexpr int kBonedEntities = 20;
constexpr int kBones = 128;
constexpr int kPictures = 200;

void Nothing() {}
void AddEntity(const refEntity_t*) {}
void RenderScene(const refdef_t*) {}
void Picture(float, float, float, float, float, float, float, float, qhandle_t) {}
void Color(const float*) {}

// The constructor writes the frame's records once and notes where they end. Each pass then calls
// HandOver, which presents the same ring as unread, and after it Consume, which makes the host go
// through the records.
class Frame {
 public:
  Frame() {
    CL_InstallCGameCalls();
    re.ClearScene = Nothing;
    re.AddRefEntityToScene = AddEntity;
    re.RenderScene = RenderScene;
    re.DrawStretchPic = Picture;
    re.SetColor = Color;
    auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
    channel_.Reset(std::move(engineEnd));
    peer_ = std::move(moduleEnd);

    fd_ = IPC::SharedMemory::Create(kRingSize);
    // The mapping takes over the descriptor it is given, so it gets a duplicate and fd_ stays open
    // for HandOver to duplicate again.
    IPC::UniqueFd copy(fcntl(fd_.Get(), F_DUPFD_CLOEXEC, 0));
    writer_.Attach(IPC::SharedMemory::Map(std::move(copy), kRingSize));
    Add<ClearSceneMsg>();
    static RefEntity entity{};
    for (int i = 0; i < kPlainEntities; ++i) Add<AddRefEntityToSceneMsg>(entity);
    entity.skeleton.numBones = kBones;
    for (int i = 0; i < kBonedEntities; ++i) Add<AddRefEntityToSceneMsg>(entity);
    Add<SetColorMsg>(Color4{1, 1, 1, 1});
    for (int i = 0; i < kPictures; ++i) {
      Add<DrawStretchPicMsg>(float(i), 0.0f, 8.0f, 16.0f, 0.0f, 0.0f, 0.0625f, 0.0625f, int32_t(1));
    }
    Add<RenderSceneMsg>(RefDef{});
    const auto* base = static_cast<const uint8_t*>(writer_.Memory().Base());
    // Read after the last Add, so it marks the end of the filled part.
    writerOffset_ = IPC::LoadLE32(base + IPC::kCommandBufferWriterOffsetAt);
  }

  // Hands the filled ring over again, as the module's fresh ring of the same contents.
  void HandOver() {
    IPC::Reader reader;
    IPC::UniqueFd copy(fcntl(fd_.Get(), F_DUPFD_CLOEXEC, 0));
    reader.AppendHandle(IPC::Descriptor{std::move(copy), IPC::kSharedMemoryTag, kRingSize, 0});
    Call(VM::CommandBufferInitMsg::id & 0xFFFF, reader);
    auto* base = static_cast<uint8_t*>(const_cast<void*>(writer_.Memory().Base()));
    // Stored only after the init call: whatever that call leaves in the header, the host then
    // finds the offset at the end of the records.
    IPC::StoreLE32(base + IPC::kCommandBufferWriterOffsetAt, writerOffset_);
  }
  void Consume() {
    IPC::Reader reader;
    Call(VM::CommandBufferConsumeMsg::id & 0xFFFF, reader);
  }

  // Counted by Add: 1 + 1000 + 20 + 1 + 200 + 1 = 1223 records for the frame.
  int records = 0;
  uint32_t bytes = 0;

 private:
  // Appends a message made of the id and then the arguments. The byte count takes 4 more than the
  // message for each record: ClearSceneMsg, an id without arguments, adds 4 + 4 = 8.
  template <typename Msg, typename... Args>
  void Add(const Args&... args) {
    IPC::Writer message;
    message.Write<uint32_t>(Msg::id);
    IPC::WriteMembers<typename Msg::Arguments>(message, args...);
    if (!writer_.Append(message)) std::abort();
    ++records;
    bytes += uint32_t(4 + message.Data().size());
  }
  // Takes the reply off the other end of the socket after each call, so that replies do not pile
  // up there over many passes. It expects one message per call.
  void Call(uint32_t minor, IPC::Reader& reader) {
    buffer_.Syscall(minor, reader, channel_);
    peer_.ReceiveMessage(reply_);
  }

  CGameVM::CmdBuffer buffer_{cgvm};
  IPC::Channel channel_;
  IPC::Socket peer_;
  IPC::Reader reply_;
  IPC::UniqueFd fd_;
  IPC::CommandBufferWriter writer_;
  uint32_t writerOffset_ = 0;
};

void BM_CGameFrameRecords(benchmark::State& state) {
  // Static, since the library may call this function several times to settle on an iteration
  // count; the host's grown storage then carries over.
  static Frame frame;
  // The first frame grows the host's storage.
  frame.HandOver();
  frame.Consume();
  long heapCalls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    frame.HandOver();
    state.ResumeTiming();
    const long before = Bench::heapCalls;
    Bench::countingHeapCalls = true;
    frame.Consume();
    Bench::countingHeapCalls = false;
    heapCalls += Bench::heapCalls - before;
  }
  state.SetItemsProcessed(state.iterations() * frame.records);
  state.SetBytesProcessed(state.iterations() * int64_t(frame.bytes));
  // One heap call in every frame would show as 1 / 1223, about 0.0008.
  state.counters["heapCallsPerRecord"] =
      double(heapCalls) / double(state.iterations() * frame.records);
}
BENCHMARK(BM_CGameFrameRecords)->Unit(benchmark::kMicrosecond);

}  // namespace
