// The crash server's view of one crash: checking the engine's message and writing the report.
// Pure functions apart from WriteReport, which creates the file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "engine/core/startup/CrashProtocol.h"

namespace CrashServer {

// True when data is one whole message: the exact size, the magic and a frame count in range.
bool ParseMessage(const void* data, std::size_t size, CrashProtocol::Message& message);

// "path+0xoffset" of the mapping of the memory map (the text of /proc/<pid>/maps) that holds
// address, or "?" when none does.
std::string LocateAddress(std::uint64_t address, std::string_view memoryMap);

// The report: time, process, thread, signal, faulting address, the backtrace with the file and
// offset of each frame, and the memory map.
std::string FormatReport(const CrashProtocol::Message& message, pid_t process,
                         std::string_view memoryMap, std::time_t when);

// Creates "crash-<date>-<time>-<pid>.txt" (owner-only) in directory and writes text to it.
// Returns its path, or the empty string with errno set.
std::string WriteReport(const std::string& directory, std::string_view text, pid_t process,
                        std::time_t when);

}  // namespace CrashServer
