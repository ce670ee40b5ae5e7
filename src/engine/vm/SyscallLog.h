// The syscall log of one module: a text line when each engine call or module system call starts
// and one when it ends, for debugging the traffic with the module.
#pragma once

#include <cstdint>
#include <string>

#include "engine/filesystem/File.h"

namespace VM {

// Lines read "<direction> <phase> <major> <minor> <time>": direction "E->V" for a call from the
// engine, "V->E" for a system call from the module; phase "start" or "end"; major id >> 16 (of the
// id as a signed number) and minor id & 0xFFFF; time the steady clock in nanoseconds. Main thread
// only.
class SyscallLog {
 public:
  // Creates or empties fileName in the home path, replacing an open log. On failure warns and
  // stays closed.
  void Open(const std::string& fileName);
  bool IsOpen() const { return bool(file_); }
  // Writes one line when open. A write error is a warning; later lines are tried again.
  void Write(bool fromModule, bool start, uint32_t id);
  // Errors are ignored.
  void Close();

 private:
  FS::File file_;
};

}  // namespace VM
