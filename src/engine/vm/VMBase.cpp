#include "engine/vm/VMBase.h"

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>

#include "common/ipc/CommonMessages.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/filesystem/Path.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/vm/NaClModule.h"
#include "engine/vm/SpawnProcess.h"

namespace VM {
namespace {

// Published in the server info; the handshake compares against kIpcAbiVersion itself.
Cvar::Cvar<std::string> abiVersion("version.corvex.abi", "Virtual machine IPC ABI version",
                                   Cvar::READ_ONLY | Cvar::SERVERINFO, std::string(kIpcAbiVersion));
Cvar::Cvar<int> vmTimeout("vm.timeout", "Receive timeout in seconds", Cvar::NONE, 2);

constexpr const char* kGdbServer = "/usr/bin/gdbserver";
constexpr const char* kGdbServerAddress = "localhost:4014";

// Depth of module system calls being served; nested ones count once each.
int moduleSyscallDepth = 0;

class ModuleSyscallScope {
 public:
  ModuleSyscallScope() { ++moduleSyscallDepth; }
  ~ModuleSyscallScope() { --moduleSyscallDepth; }
  ModuleSyscallScope(const ModuleSyscallScope&) = delete;
  ModuleSyscallScope& operator=(const ModuleSyscallScope&) = delete;
};

// A module that crashed has closed its end. Freeing it is often part of handling the drop its crash
// caused, and a second drop for the exit message would count towards the rapid drops that end the
// program.
bool PeerClosed(const IPC::Socket& socket) {
  pollfd entry{socket.Fd(), POLLOUT, 0};
  return socket.IsOpen() && poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLERR));
}

pid_t WaitPid(pid_t pid, int& status, int options) {
  pid_t result;
  do {
    result = waitpid(pid, &status, options);
  } while (result == -1 && errno == EINTR);
  return result;
}

}  // namespace

bool InModuleSyscall() { return moduleSyscallDepth > 0; }

VMBase::VMBase(std::string name, int typeFlags)
    : name_(std::move(name)), params_(name_, typeFlags) {}

VMBase::~VMBase() { FreeVM(); }

void VMBase::Create() {
  const int requested = params_.type.Get();
  if (requested < kFirstVMType || requested > kLastVMType) {
    Sys::Drop("VM: Invalid type %d", requested);
  }
  const int startTime = Sys::Milliseconds();
  FreeVM();
  type_ = VMType(requested);
  connectionLost_ = false;
  syscallFailed_ = false;
  OpenSyscallLog();

  auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
  switch (type_) {
    case VMType::NaClPak:
    case VMType::NaClLibPath:
      moduleEnd = KeepOffStandardStreams(std::move(moduleEnd));
      pid_ = StartNaClModule(name_, type_, params_, engineEnd, std::move(moduleEnd));
      break;
    case VMType::NativeExe:
      StartNativeExe(engineEnd, KeepOffStandardStreams(std::move(moduleEnd)));
      break;
    case VMType::NativeDll:
      StartNativeDll(std::move(moduleEnd));
      break;
  }
  ResetChannel(std::move(engineEnd));

  // An in-process module is trusted not to hang: it could take the engine down anyway.
  if (type_ != VMType::NativeDll) {
    if (params_.debug.Get()) {
      Log::Notice("Waiting for GDB connection on %s", kGdbServerAddress);
    } else {
      channel_.GetSocket().SetReceiveTimeout(std::chrono::seconds(vmTimeout.Get()));
    }
  }
  try {
    Handshake(startTime);
  } catch (const Sys::DropErr&) {
    // A module refused or silent at its start is never called.
    connectionLost_ = true;
    throw;
  }
}

void VMBase::StartNativeExe(const IPC::Socket& engineEnd, IPC::Socket moduleEnd) {
  const std::string path = FS::Path::Join(FS::GetLibPath(), name_ + "-native-exe");
  std::vector<std::string> args;
  if (params_.debug.Get()) args = {kGdbServer, kGdbServerAddress};
  args.push_back(path);
  args.push_back(std::to_string(moduleEnd.Fd()));
  Log::Notice("Loading VM module %s...", path);
  pid_ = SpawnProcess(engineEnd, moduleEnd, args, nullptr);
}

void VMBase::StartNativeDll(IPC::Socket moduleEnd) {
  std::string path = FS::Path::Join(FS::GetLibPath(), name_ + "-native-dll.so");
  Log::Notice("Loading VM module %s...", path);
  // Never the system's library search path.
  if (path.find('/') == std::string::npos) path = "./" + path;
  CreateInProcessNativeVM(std::move(moduleEnd), path, inProcess_);
}

void VMBase::Handshake(int startTime) {
  IPC::Reader reader;
  const uint32_t generation = channel_.GetSocket().ReceiveMessage(reader);
  if (generation != kIpcAbiGeneration) {
    Sys::Drop("Couldn't load the %s gamelogic module: it is built for %s version of Corvex engine",
              name_, generation < kIpcAbiGeneration ? "an older" : "a newer");
  }
  const std::string version = reader.Read<std::string>();
  if (version != kIpcAbiVersion) {
    Sys::Drop(
        "Couldn't load the %s gamelogic module: it uses ABI version %s but this Corvex engine "
        "uses %s",
        name_, version, kIpcAbiVersion);
  }
  if (reader.Read<uint8_t>() & kAbiFlagIncompatible) {
    Sys::Drop(
        "Couldn't load the %s gamelogic module: it has compatibility-breaking ABI changes but "
        "Corvex engine uses the vanilla %s ABI",
        name_, kIpcAbiVersion);
  }
  Log::Notice("Loaded %s VM module in %d msec", name_, Sys::Milliseconds() - startTime);
}

void VMBase::FreeVM() {
  CloseSyscallLog();
  if (!ModuleExists()) return;

  if (connectionLost_) {
    // A hung module may never empty its socket: a send could wait for ever.
    Log::Verbose("Not sending the exit message to %s: its connection failed", name_);
  } else if (PeerClosed(channel_.GetSocket())) {
    Log::Verbose("Error sending exit message to %s: %s", name_, "IPC: Socket closed by remote end");
  } else if (channel_.GetSocket().IsOpen()) {
    try {
      channel_.SendAsyncMessage<ExitMsg>();
    } catch (const Sys::DropErr& err) {
      Log::Verbose("Error sending exit message to %s: %s", name_, err.message());
    }
  }
  // A module still reading its socket sees the connection end.
  channel_.TakeSocket().Close();

  if (inProcess_.thread.joinable()) StopInProcessNativeVM(inProcess_);
  if (pid_ != -1) StopProcess();
}

void VMBase::StopProcess() {
  int status = 0;
  const pid_t reaped = WaitPid(pid_, status, WNOHANG);
  if (reaped == pid_) {
    if (WIFSIGNALED(status)) {
      Log::Warn("VM exited with signal %d: %s", WTERMSIG(status), strsignal(WTERMSIG(status)));
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      Log::Warn("VM exited with non-zero exit code %d", WEXITSTATUS(status));
    }
  } else if (reaped == 0) {
    kill(pid_, SIGKILL);
    WaitPid(pid_, status, 0);
  }
  // Reaped now, or (-1) no child of ours any more: either way its pid may be reused, so it is
  // never signalled or waited for again.
  pid_ = -1;
}

void VMBase::SendInitMessage() { SendMsg<InitMsg>(uint32_t(Sys::Milliseconds())); }

NetcodeTables VMBase::GetNetcodeTables() {
  auto [fields, size] = SendMsg<GetNetcodeTablesMsg>();
  return {std::move(fields), size};
}

void VMBase::DispatchSyscall(uint32_t id, IPC::Reader& reader) {
  LogSyscall(true, true, id);
  try {
    ModuleSyscallScope scope;
    Syscall(id, reader, channel_);
  } catch (const Sys::DropErr&) {
    syscallFailed_ = true;
    throw;
  }
  reader.Reset();
  LogSyscall(true, false, id);
}

void VMBase::NoteFailedCall(bool started) {
  // After a failed system call the module still waits for its answer; a module whose connection
  // failed would only fail again, or make the engine wait out another timeout.
  if (started && !syscallFailed_) connectionLost_ = true;
  syscallFailed_ = false;
}

void VMBase::OpenSyscallLog() {
  if (params_.logSyscalls.Get()) syscallLog_.Open(name_ + ".syscallLog");
}

}  // namespace VM
