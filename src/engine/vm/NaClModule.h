// Starting a sandboxed module (types 0 and 1): the engine cannot run "<name>-armhf.nexe" itself,
// so it starts the external NaCl loader, optionally behind its bootstrap helper, with the
// integrated runtime and the module, and hands the loader its end of the socket pair.
//
// Contract with the loader: "-i 100:<descriptor>" maps the engine's descriptor to the module's
// handle 100, and the module gets "100" as its one argument, naming its socket. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "common/ipc/Socket.h"
#include "engine/vm/VMParams.h"

namespace VM {

// The module's handle for its socket inside the sandbox.
constexpr int kNaClSocketHandle = 100;

struct NaClLoaderOptions {
  std::string loader;  // "nacl_loader" in the lib path
  std::string irt;     // "irt_core-armhf.nexe" in the lib path
  std::string helper;  // "nacl_helper_bootstrap" in the lib path
  std::string module;  // the module file to run
  int moduleFd = -1;   // the engine's descriptor of the module's end
  bool bootstrap = true;
  bool qualification = true;
  bool disableQualificationOnArm64 = true;
  std::string machine;  // the kernel's machine name (uname)
  bool debug = false;
  int debugLoader = 0;  // verbosity: the count of "v"s
};

// The loader's command line. Logs a warning for each safety option that is off.
std::vector<std::string> NaClLoaderArguments(const NaClLoaderOptions& options);

// True when the file holds one decimal number above 65536: the sandbox then cannot reserve the low
// memory it needs. An unreadable file counts as no.
bool MmapMinAddrTooHigh(const std::string& path);
// Reads the kernel setting from path from now on ("/proc/sys/vm/mmap_min_addr" by default) and
// forgets the answer remembered from an earlier start; for tests.
void SetMmapMinAddrPath(std::string path);

// Starts the loader for the module name of type NaClPak or NaClLibPath and returns its pid; the
// module's end and the loader log are closed in the engine afterwards. A module that cannot be
// extracted from the packages drops; a missing module, loader, runtime or helper and a kernel that
// keeps the sandbox from running are fatal.
int StartNaClModule(const std::string& name, VMType type, const VMParams& params,
                    const IPC::Socket& engineEnd, IPC::Socket moduleEnd);

}  // namespace VM
