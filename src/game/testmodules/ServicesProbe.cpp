// The services probe module. Steps (see the engine's tests for their arguments) call one service
// each; calls back into the module (its commands, completions and cvar changes) are recorded and
// handed out by the step "events".
#include "game/testmodules/ServicesProbe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/ipc/LittleEndian.h"
#include "common/ipc/Writer.h"
#include "common/vm/EngineServices.h"
#include "common/vm/ModuleRuntime.h"
#include "game/common/TestGame.h"

namespace {

namespace S = VM::Services;

// The command buffer's header as the engine reads it.
constexpr uint32_t kRingHeaderSize = 128;
// Byte positions of the two 32-bit little-endian offsets inside the header. The ring's data starts
// right after it, at byte 128.
constexpr uint32_t kRingReaderAt = 0;
constexpr uint32_t kRingWriterAt = 64;
using Results = std::vector<std::string>;

// The log of calls back into the module, in the order they came. Handlers append to it, and the
// step "events" takes it and leaves it empty.
std::vector<std::string> events;

// A call that waits for an engine message. args has the form SendRaw takes: id, payload and the
// flag for a synchronous call.
struct RawCall {
  uint32_t engineId = 0;  // 0: none pending
  std::vector<std::string> args;
};
// There is one slot, so a second "onEngine" step replaces a call that has not been sent yet.
RawCall onEngine;

// High digit first and two digits per byte, leading zero kept: the bytes 0x05 0xAF become "05af".
std::string ToHex(const uint8_t* bytes, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

// The inverse of ToHex: "05af" gives 0x05 and 0xAF. Only whole pairs are read, and std::stoul
// throws for a pair that does not start with a hexadecimal digit.
std::vector<uint8_t> FromHex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// args: id (hexadecimal), payload (hexadecimal), "1" for a synchronous call.
std::string SendRaw(const std::vector<std::string>& args) {
  IPC::Writer writer;
  // The id comes first in the message, the payload bytes follow it unchanged. Nothing here checks
  // that they fit the id, so a test can send any byte sequence.
  writer.Write<uint32_t>(uint32_t(std::stoul(args.at(0), nullptr, 16)));
  const std::vector<uint8_t> payload = FromHex(args.size() > 1 ? args[1] : "");
  writer.WriteData(payload.data(), payload.size());
  IPC::Socket& socket = VM::EngineChannel().GetSocket();
  socket.SendMessage(writer);
  // An asynchronous call has no reply to wait for, so its result is an empty text.
  if (args.size() < 3 || args[2] != "1") return {};
  // The engine may call the module before it replies. Such a message is dispatched here and the
  // wait goes on; without this, the engine would wait for the module while the module waits for
  // the engine.
  for (;;) {
    IPC::Reader reader;
    const uint32_t id = socket.ReceiveMessage(reader);
    if (id == IPC::kReplyId) {
      const uint8_t* rest = nullptr;
      const std::size_t n = reader.BytesLeft();
      // An empty reply skips the read and leaves rest null, which ToHex never touches when n is 0.
      if (n > 0 && reader.TryReadView(rest, n) != IPC::ReadError::None) return "short";
      return ToHex(rest, n);
    }
    VM::DispatchEngineCall(id, reader);
  }
}

// Whether key presses (message 4) are answered as taken.
bool consumeKeys = false;

// Sends the pending raw call when it waits for the engine message of this id.
void SendPendingRaw(uint32_t id) {
  if (onEngine.engineId != id) return;
  // Cleared before the send, because SendRaw may serve further engine messages while it waits. One
  // with the same id would otherwise send the call again from inside itself.
  onEngine.engineId = 0;
  try {
    events.push_back("raw " + SendRaw(onEngine.args));
  } catch (const Sys::DropErr& err) {
    // The drop is recorded for a later "events" step and then passed on, so the engine message
    // being served still fails as it would without the probe.
    events.push_back("drop " + err.message());
    throw;
  }
}

// An engine cgame message: recorded and answered empty, after the pending raw call of its id.
void AnswerCGameMessage(uint32_t id, IPC::Reader& reader) {
  // Only the size of what is left to read is noted; the arguments are not parsed. This event comes
  // before the "raw" or "drop" event of a call sent while the message is served.
  events.push_back("engine " + std::to_string(id) + " " + std::to_string(reader.BytesLeft()));
  SendPendingRaw(id);
  IPC::Writer reply;
  reply.Write<uint32_t>(IPC::kReplyId);
  // Message 4 is the one whose reply carries a value after the reply id, a single bool.
  if (id == 4) reply.Write<bool>(consumeKeys);
  VM::EngineChannel().GetSocket().SendMessage(reply);
}

// Copies by length, so zero bytes inside the data are kept.
std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Decimal, unlike the ids of raw calls. A missing argument reaches this as an empty text, for
// which std::stoul throws.
uint32_t Number(const std::string& text) { return uint32_t(std::stoul(text)); }

// Reads a stored member of a zip through its descriptor, starting at its central-directory entry.
std::string ReadStoredMember(int fd, uint64_t centralEntry) {
  // Each zip header starts with its signature. The fixed part of a central entry is 46 bytes long
  // and that of a local header 30; names and extra fields of varying length follow.
  constexpr uint32_t kCentralSignature = 0x02014b50;
  constexpr uint32_t kLocalSignature = 0x04034b50;
  uint8_t central[46];
  // pread takes its own offset and leaves the descriptor's position alone, which matters because a
  // descriptor received from another process shares that position with the sender's.
  if (pread(fd, central, sizeof(central), off_t(centralEntry)) != ssize_t(sizeof(central)) ||
      IPC::LoadLE32(central) != kCentralSignature) {
    return "bad central entry";
  }
  // Low byte first: 0x34 0x12 gives 0x1234.
  auto le16 = [](const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); };
  // The field at 10 is the compression method, 0 for stored. Other methods would need a
  // decompressor, so they are reported instead.
  if (le16(central + 10) != 0) return "compressed";
  // The compressed size, which for a stored member is also the size of its contents. It is taken
  // from the central entry because a local header may leave its sizes at zero.
  const uint32_t size = IPC::LoadLE32(central + 20);
  const uint32_t localOffset = IPC::LoadLE32(central + 42);
  uint8_t local[30];
  if (pread(fd, local, sizeof(local), off_t(localOffset)) != ssize_t(sizeof(local)) ||
      IPC::LoadLE32(local) != kLocalSignature) {
    return "bad local header";
  }
  std::string data(size, '\0');
  // The lengths of name and extra field come from the local header, since its extra field may
  // differ from the central one. A header at 100 with an 8 byte name and no extra field puts the
  // data at 100 + 30 + 8 = 138.
  const off_t start = off_t(localOffset) + 30 + le16(local + 26) + le16(local + 28);
  if (pread(fd, data.data(), size, start) != ssize_t(size)) return "short read";
  return data;
}

// The first four results are fixed: the two paths, then the counts of available and loaded paks.
// The contents of each matching member follow, so a member that is not found leaves exactly four.
Results FileSystemSnapshot(const std::string& member) {
  auto [home, lib, available, loaded, fileMap] = VM::SendMsg<VM::FSInitializeMsg>();
  Results results{home, lib, std::to_string(available.size()), std::to_string(loaded.size())};
  for (const auto& [name, pakIndex, offset] : fileMap) {
    // The pak index comes from the message, so it is checked against the loaded paks before use. A
    // pak without a descriptor cannot be read and is passed over.
    if (name != member || pakIndex >= loaded.size() || !loaded[pakIndex].fd) continue;
    results.push_back(ReadStoredMember(loaded[pakIndex].fd->fd.Get(), offset));
  }
  return results;
}

// Runs one step by name. A step that answers something returns from its branch; the others fall
// through to the empty result at the end. An exception from a service is not caught here, so it
// leaves through the handler of StepMsg.
Results RunStep(const std::string& step, const std::vector<std::string>& a) {
  // A missing argument reads as an empty text, which lets steps leave out trailing ones.
  auto arg = [&](std::size_t i) { return i < a.size() ? a[i] : std::string(); };
  // Taking the log also empties it, so each "events" step hands out only what happened since the
  // previous one.
  if (step == "events") return std::exchange(events, {});
  if (step == "raw") return {SendRaw(a)};
  if (step == "onEngine") {
    // The engine id is decimal while the raw id after it is hexadecimal. Braces evaluate from left
    // to right, so with no arguments Number throws before begin() + 1 is formed.
    onEngine = {Number(arg(0)), std::vector<std::string>(a.begin() + 1, a.end())};
    return {};
  }
  if (step == "consumeKeys") {
    // Stays in force for later key messages until the step runs again; any argument but "1" turns
    // it off.
    consumeKeys = arg(0) == "1";
    return {};
  }
  if (step == "addCommand")
    S::AddCommand(arg(0), arg(1));
  else if (step == "removeCommand")
    S::RemoveCommand(arg(0));
  else if (step == "print")
    S::Print(arg(0));
  else if (step == "executeAfter")
    S::ExecuteAfter(arg(0), arg(1) == "1");
  else if (step == "queue")
    S::QueueCommand(arg(0));
  else if (step == "registerCvar")
    S::RegisterCvar(arg(0), arg(1), Number(arg(2)), arg(3));
  else if (step == "getCvar")
    return {S::GetCvar(arg(0))};
  else if (step == "setCvar")
    S::SetCvar(arg(0), arg(1));
  else if (step == "addFlags")
    return {S::AddCvarFlags(arg(0), Number(arg(1))) ? "1" : "0"};
  else if (step == "log")
    S::Log(arg(0), Number(arg(1)));
  else if (step == "error")
    S::Error(arg(0));
  else if (step == "open") {
    // The result and the handle are both returned as numbers, so that a test can check a failed
    // open and pass the handle on to "read", "seek" or "close".
    auto [result, handle] = S::OpenFile(arg(0), arg(1) == "1", VM::FileMode(Number(arg(2))));
    return {std::to_string(result), std::to_string(handle)};
  } else if (step == "openPak") {
    auto [result, handle] = S::OpenPakFile(arg(0));
    return {std::to_string(result), std::to_string(handle)};
  } else if (step == "read") {
    return {Text(S::Read(Number(arg(0)), Number(arg(1))))};
  } else if (step == "write") {
    return {std::to_string(S::Write(Number(arg(0)), arg(1)))};
  } else if (step == "seek") {
    return {std::to_string(S::Seek(Number(arg(0)), std::stoi(arg(1)), Number(arg(2))))};
  } else if (step == "tell") {
    return {std::to_string(S::Tell(Number(arg(0))))};
  } else if (step == "length") {
    return {std::to_string(S::FileLength(Number(arg(0))))};
  } else if (step == "close") {
    S::Close(Number(arg(0)));
  } else if (step == "list") {
    auto [count, names] = S::ListFiles(arg(0), arg(1), Number(arg(2)), arg(3) == "1");
    return {std::to_string(count), Text(names)};
  } else if (step == "pakExists") {
    return {std::get<0>(VM::SendMsg<VM::FSPakExistsMsg>(arg(0))) ? "1" : "0"};
  } else if (step == "loadPak") {
    return {std::get<0>(VM::SendMsg<VM::FSLoadPakMsg>(arg(0), arg(1))) ? "1" : "0"};
  } else if (step == "sharedMemory") {
    IPC::SharedMemory memory = S::CreateSharedMemory(Number(arg(0)));
    // Writing every byte shows that the whole reported size is mapped and writable; a shorter
    // mapping would crash the module here.
    std::memset(memory.Base(), 0x5A, memory.Size());
    return {std::to_string(memory.Size())};
  } else if (step == "crashDump") {
    VM::SendMsg<VM::CrashDumpMsg>(std::vector<uint8_t>(Number(arg(0)), 0xCD));
  } else if (step == "commandBuffer") {
    // arg 0: the ring size, then the texts to batch.
    S::InitCommandBuffer(Number(arg(0)));
    // The texts are queued as separate records, in argument order, and the flush after the loop
    // hands over what is still buffered.
    for (std::size_t i = 1; i < a.size(); ++i) {
      S::QueueBufferedCall<ServicesProbe::BufferedTextMsg>(a[i]);
    }
    S::FlushCommandBuffer();
  } else if (step == "bufferRecords") {
    // arg 0: the ring size, 0 to keep the ring; then each record (id and arguments) in hex.
    if (Number(arg(0)) != 0) S::InitCommandBuffer(Number(arg(0)));
    for (std::size_t i = 1; i < a.size(); ++i) {
      IPC::Writer record;
      // The bytes enter the record as given, so a test can also append one with an unknown id or
      // with arguments cut short.
      const std::vector<uint8_t> bytes = FromHex(a[i]);
      record.WriteData(bytes.data(), bytes.size());
      S::AppendBufferedCall(record);
    }
    S::FlushCommandBuffer();
  } else if (step == "rawRing") {
    // A ring written by hand: arg 0 its size, arg 1 where in the data area arg 2 (hex bytes)
    // goes, arg 3 the writer offset. Answers the reader offset the engine left.
    static IPC::SharedMemory ring;
    // The ring is static because the engine is given its memory and may use it after this step
    // returns. The next "rawRing" step replaces it.
    ring = S::CreateSharedMemory(Number(arg(0)));
    // The descriptor in the message owns what it holds, so it gets a duplicate. Handing over
    // ring.Fd() itself would leave two owners closing the same descriptor.
    IPC::Descriptor handle{IPC::UniqueFd(fcntl(ring.Fd(), F_DUPFD_CLOEXEC, 0)),
                           IPC::kSharedMemoryTag, ring.Size(), 0};
    VM::SendMsg<VM::CommandBufferInitMsg>(handle);
    auto* base = static_cast<uint8_t*>(ring.Base());
    const std::vector<uint8_t> bytes = FromHex(arg(2));
    // The offsets wrap at the size of the data area, not of the whole memory: 256 bytes of memory
    // leave 128 for data.
    const uint32_t size = uint32_t(ring.Size()) - kRingHeaderSize;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Bytes past the end continue at the start of the data area. With a size of 128, four bytes
      // placed at 126 land at 126, 127, 0 and 1.
      base[kRingHeaderSize + (Number(arg(1)) + i) % size] = bytes[i];
    }
    // Stored after the data, so that the writer offset never announces bytes that are not there
    // yet. The value is written as given, even when it lies outside the ring.
    IPC::StoreLE32(base + kRingWriterAt, Number(arg(3)));
    S::FlushCommandBuffer();
    return {std::to_string(IPC::LoadLE32(base + kRingReaderAt))};
  } else if (step == "fsSnapshot") {
    return FileSystemSnapshot(arg(0));
  } else if (step == "fsExists") {
    return {std::get<0>(VM::SendMsg<VM::FSHomePathFileExistsMsg>(arg(0))) ? "1" : "0"};
  } else if (step == "fsMove") {
    return {std::get<0>(VM::SendMsg<VM::FSHomePathMoveFileMsg>(arg(0), arg(1))) ? "1" : "0"};
  } else if (step == "fsDelete") {
    return {std::get<0>(VM::SendMsg<VM::FSHomePathDeleteFileMsg>(arg(0))) ? "1" : "0"};
  } else if (step == "fsTimestamp") {
    auto [timestamp] = VM::SendMsg<VM::FSHomePathTimestampMsg>(arg(0));
    return {timestamp ? std::to_string(*timestamp) : "absent"};
  } else if (step == "fsPakTimestamp") {
    auto [timestamp] = VM::SendMsg<VM::FSPakPathTimestampMsg>(Number(arg(0)), arg(1));
    return {timestamp ? std::to_string(*timestamp) : "absent"};
  } else if (step == "fsList" || step == "fsListRecursive") {
    auto [entries] = step == "fsList" ? VM::SendMsg<VM::FSHomePathListFilesMsg>(arg(0))
                                      : VM::SendMsg<VM::FSHomePathListFilesRecursiveMsg>(arg(0));
    // A listing that failed answers "absent", while an empty directory answers no results at all.
    if (!entries) return {"absent"};
    return *entries;
  } else if (step == "fsLoadPak") {
    VM::SendMsg<VM::FSPakPathLoadPakMsg>(Number(arg(0)), std::optional<uint32_t>(), arg(1), false);
  } else {
    // A misspelt step drops instead of passing for one that has nothing to answer.
    Sys::Drop("Unknown probe step %s", step);
  }
  return {};
}

}  // namespace

// The entry for the engine's calls. Those common to the test modules are tried first, then the
// probe's own messages, and last the plain range of cgame ids.
void VM::VMHandleSyscall(uint32_t id, IPC::Reader& reader) {
  if (TestGame::HandleCommonCall(id, reader)) return;
  switch (id) {
    case ServicesProbe::StepMsg::id:
      EngineChannel().HandleMsg<ServicesProbe::StepMsg>(
          reader, [](std::string& step, std::vector<std::string>& args, Results& results) {
            results = RunStep(step, args);
          });
      break;
    case VMCommandMsg::id:
      EngineChannel().HandleMsg<VMCommandMsg>(reader, [](std::string& line) {
        events.push_back("command " + line);
        // Sent inside the handler, while the engine is still running the command, and after the
        // "command" event so that the log shows the order.
        SendPendingRaw(VMCommandMsg::id);
      });
      break;
    case VMCompleteMsg::id:
      EngineChannel().HandleMsg<VMCompleteMsg>(
          reader, [](uint32_t argNum, std::string& line, std::string& prefix,
                     std::vector<std::pair<std::string, std::string>>& candidates) {
            events.push_back("complete " + std::to_string(argNum) + " " + line + " " + prefix);
            // The candidates extend the prefix, so "ab" is completed to "abone" and "abtwo", each
            // with its description.
            candidates = {{prefix + "one", "first"}, {prefix + "two", "second"}};
          });
      break;
    case OnValueChangedMsg::id:
      EngineChannel().HandleMsg<OnValueChangedMsg>(
          reader,
          [](std::string& name, std::string& text, bool& accepted, std::string& description) {
            events.push_back("cvar " + name + " " + text);
            // The one refused text gives a fixed description, by which a test can tell the refusal
            // from an accepted value.
            accepted = text != ServicesProbe::kRefusedText;
            description = accepted ? "probe cvar" : ServicesProbe::kRefusedValue;
          });
      break;
    default:
      // These ids are handled by range because the probe has no message types for them. Id 0 and
      // those past 12 that match no case are unknown calls.
      if (id >= 1 && id <= ServicesProbe::kLastCGameMessage) {
        AnswerCGameMessage(id, reader);
        break;
      }
      TestGame::UnknownCall(id);
  }
}
