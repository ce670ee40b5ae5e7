#include "engine/vm/VMBase.h"

#include "common/ipc/CommonMessages.h"
#include "engine/core/System.h"

namespace VM {

VMParams::VMParams(const std::string& name)
    : logSyscalls("vm." + name + ".logSyscalls",
                  "dump all the syscalls in the " + name + ".syscallLog file", Cvar::NONE, false) {}

VMParams::~VMParams() { Cvar::Unregister(logSyscalls.Name()); }

VMBase::VMBase(std::string name) : name_(std::move(name)), params_(name_) {}

void VMBase::SendInitMessage() { SendMsg<InitMsg>(uint32_t(Sys::Milliseconds())); }

void VMBase::DispatchSyscall(uint32_t id, IPC::Reader& reader) {
  LogSyscall(true, true, id);
  Syscall(id, reader, channel_);
  reader.Reset();
  LogSyscall(true, false, id);
}

void VMBase::OpenSyscallLog() {
  if (params_.logSyscalls.Get()) syscallLog_.Open(name_ + ".syscallLog");
}

}  // namespace VM
