// Fixtures for tests that start real gamelogic modules: a temporary home and lib path, our own
// modules installed there under the names the engine looks for, and a host to start them with.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ipc/tests/IpcTestSupport.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/vm/VMBase.h"

namespace VMTest {

// A host that serves no system call unless the test says how.
class TestHost : public VM::VMBase {
 public:
  explicit TestHost(std::string name, int typeFlags = Cvar::NONE)
      : VMBase(std::move(name), typeFlags) {}

  std::function<void(uint32_t id)> onSyscall;

 protected:
  void Syscall(uint32_t id, IPC::Reader& /*reader*/, IPC::Channel& /*channel*/) override {
    if (!onSyscall) Sys::Drop("unexpected system call 0x%x", id);
    onSyscall(id);
  }
};

inline std::string BuiltFile(const std::string& name) {
  return std::string(CORVEX_BINARY_DIR) + "/" + name;
}

inline bool Emulated() { return std::string(CORVEX_EMULATOR).size() != 0; }

// The emulator command with its program resolved, for scripts that run with an empty
// environment (and so without PATH).
inline std::string EmulatorCommand() {
  std::istringstream words(CORVEX_EMULATOR);
  std::string program;
  words >> program;
  std::string rest;
  std::getline(words, rest);
  if (program.find('/') == std::string::npos) {
    std::istringstream path(getenv("PATH") != nullptr ? getenv("PATH") : "");
    for (std::string dir; std::getline(path, dir, ':');) {
      if (access((dir + "/" + program).c_str(), X_OK) == 0) {
        program = dir + "/" + program;
        break;
      }
    }
  }
  return program + rest;
}

inline void WriteFile(const std::string& path, const std::string& contents, bool executable) {
  std::filesystem::remove(path);
  std::ofstream(path, std::ios::binary) << contents;
  if (executable) chmod(path.c_str(), 0755);
}

// A shell command that runs one of our programs with the arguments "$@", its argv[0] being
// argv0; under emulation through the emulator, since an emulated process cannot run an ARM
// program by itself.
inline std::string RunProgramCommand(const std::string& program, const std::string& argv0) {
  if (!Emulated()) return "exec -a '" + argv0 + "' '" + program + "' \"$@\"";
  return "exec " + EmulatorCommand() + " -0 '" + argv0 + "' '" + program + "' \"$@\"";
}

// Makes our program startable as path: a link to it, or a script that starts it under the
// emulator. Either way the program sees path as its argv[0].
inline void InstallProgram(const std::string& path, const std::string& program) {
  std::filesystem::remove(path);
  if (!Emulated()) {
    std::filesystem::create_symlink(program, path);
    return;
  }
  WriteFile(path, "#!/bin/bash\n" + RunProgramCommand(program, path) + "\n", true);
}

// A copy, not a link: each copy loads as a library of its own and knows its own file name.
inline void InstallLibrary(const std::string& path, const std::string& library) {
  std::filesystem::copy_file(library, path, std::filesystem::copy_options::overwrite_existing);
}

inline bool Logged(TestSupport::CaptureTarget& capture, const std::string& text) {
  return capture.Contains(text);
}

inline int CountLogged(TestSupport::CaptureTarget& capture, const std::string& text) {
  return capture.CountContaining(text);
}

// Runs f, which must drop with a message that starts with prefix (the rest is the system's text).
template <typename F>
void ExpectDropStartingWith(F&& f, const std::string& prefix) {
  std::this_thread::sleep_for(std::chrono::milliseconds(110));
  try {
    f();
    ADD_FAILURE() << "no drop, expected: " << prefix << "...";
  } catch (const Sys::DropErr& err) {
    EXPECT_EQ(err.message().rfind(prefix, 0), 0u) << err.message();
  }
}

// Blocks until the child has ended, leaving it to be reaped by its host.
inline void WaitUntilEnded(int pid) {
  siginfo_t info;
  while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

// A temporary home, lib and package path, made the filesystem's.
class ModuleTest : public ::testing::Test {
 protected:
  ModuleTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvex-vm-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    for (const char* dir : {"/home", "/lib", "/paks"}) {
      std::filesystem::create_directories(root_ + dir);
    }
    FS::Initialize(root_ + "/home", root_ + "/lib", {root_ + "/paks"});
    home_ = FS::GetHomePath();
    lib_ = FS::GetLibPath();
    // Tests look for lines that repeat across starts.
    Log::Suppression().enabled = false;
  }
  ~ModuleTest() override {
    Log::Suppression().enabled = true;
    Cvar::SetValue("vm.timeout", "2");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::string root_;
  std::string home_;
  std::string lib_;
  TestSupport::CaptureTarget capture_;
};

}  // namespace VMTest
