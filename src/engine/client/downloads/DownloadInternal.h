// What the download steps share inside this folder.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/Cvar.h"
#include "engine/core/Log.h"

struct msg_t;

namespace Downloads {

// Blocks of 32 KiB at most; block -1 is a redirect to HTTP, block 0 starts a file.
constexpr int kMaxChunkSize = 32768;
constexpr int kRedirectBlock = -1;
constexpr int kFirstBlock = 0;
// Room of the lists and names, terminator included.
constexpr std::size_t kMaxListChars = 1024;
constexpr std::size_t kMaxNameChars = 256;

extern Log::Logger downloadLog;
// What the cgame module shows of the download.
extern Cvar::Cvar<std::string> cl_downloadName;
extern Cvar::Cvar<int> cl_downloadSize;
extern Cvar::Cvar<int> cl_downloadCount;
extern Cvar::Cvar<int> cl_downloadTime;

// Whether an '@'-separated list names the path.
bool ListHas(std::string_view list, std::string_view path);
// The next download of the list, or the end of the phase.
void Continue();
// Writes the packets that tell the server at once, unless a demo plays.
void WritePackets(int count);
// Moves the finished file into place, logging a failure.
void MoveIntoPlace(const std::string& from, const std::string& to);
// The redirect block: the HTTP download that replaces the in-band one.
void BeginRedirect(msg_t* message);

}  // namespace Downloads
