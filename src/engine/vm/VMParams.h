// How a gamelogic module is started, and the per-module cvars that say so.
#pragma once

#include <string>

#include "engine/core/Cvar.h"
#include "engine/vm/HostOnlyCvar.h"

namespace VM {

// The value of vm.<name>.type.
enum class VMType : int {
  NaClPak = 0,      // "<name>-armhf.nexe" from the loaded packages, through the NaCl loader
  NaClLibPath = 1,  // "<name>-armhf.nexe" from the lib path, through the NaCl loader
  NativeExe = 2,    // "<name>-native-exe" from the lib path, a child process
  NativeDll = 3,    // "<name>-native-dll.so" from the lib path, on a thread of the engine
};
constexpr int kFirstVMType = int(VMType::NaClPak);
constexpr int kLastVMType = int(VMType::NativeDll);

// The per-module cvars, named after the module. Destroying them detaches them from the registry,
// so a host may be destroyed before the cvar registry.
struct VMParams {
  VMParams(const std::string& name, int typeFlags);
  ~VMParams();
  VMParams(const VMParams&) = delete;
  VMParams& operator=(const VMParams&) = delete;

  Cvar::Cvar<bool> logSyscalls;
  HostOnly<Cvar::Range<Cvar::Cvar<int>>> type;
  HostOnly<Cvar::Cvar<bool>> debug;
  Cvar::Range<Cvar::Cvar<int>> debugLoader;  // NaCl loader verbosity: the count of "v"s
};

}  // namespace VM
