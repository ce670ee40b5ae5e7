// A host for the services probe module: the common services on majors 1 to 6 and a test command
// buffer on major 7, as the game hosts route them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/ipc/CommonMessages.h"
#include "engine/vm/CommandBufferHost.h"
#include "engine/vm/CommonVMServices.h"
#include "engine/vm/tests/ModuleTestSupport.h"
#include "game/testmodules/ServicesProbe.h"

namespace VMTest {

// Stands in for the client's command buffer: records the probe's buffered texts.
class RecordingCommandBuffer : public IPC::CommandBufferHost {
 public:
  RecordingCommandBuffer() : CommandBufferHost("client") {}
  std::vector<std::string> texts;

 protected:
  void HandleCommand(uint32_t major, uint32_t minor, IPC::Reader& reader) override {
    if (IPC::Id(major, minor) != ServicesProbe::BufferedTextMsg::id) {
      Sys::Drop("unexpected buffered call %u %u", major, minor);
    }
    auto text = reader.Read<std::string>();
    reader.CheckEndRead();
    texts.push_back(text);
  }
};

// The module's file-handle owner and name, as the sgame host has them.
constexpr int kProbeOwner = 2;
constexpr const char* kProbeServicesName = "SGame";

class ProbeHost : public VM::VMBase {
 public:
  ProbeHost() : VMBase("probe", Cvar::NONE) {}
  ~ProbeHost() override {
    FreeVM();
    services.reset();
  }

  // New services for a new start, replacing the previous ones.
  void Start() {
    services = std::make_unique<VM::CommonVMServices>(*this, kProbeServicesName, kProbeOwner,
                                                      Cmd::SGAME_VM);
    Create();
    SendInitMessage();
  }
  std::vector<std::string> Step(const std::string& step, std::vector<std::string> args = {}) {
    return std::get<0>(SendMsg<ServicesProbe::StepMsg>(step, args));
  }

  std::unique_ptr<VM::CommonVMServices> services;
  RecordingCommandBuffer commandBuffer;

 protected:
  void Syscall(uint32_t id, IPC::Reader& reader, IPC::Channel& channel) override {
    const uint32_t major = id >> 16;
    const uint32_t minor = id & 0xFFFF;
    if (major == VM::kCommandBufferMajor) {
      commandBuffer.Syscall(minor, reader, channel);
    } else if (major == VM::kHostMajor || !services) {
      Sys::Drop("unexpected system call 0x%x", id);
    } else {
      services->Syscall(major, minor, reader, channel);
    }
  }
};

}  // namespace VMTest
