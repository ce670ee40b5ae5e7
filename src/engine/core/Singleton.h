// One running instance per home path. A later start finds it through a UNIX-domain socket in a
// private directory under $TMPDIR, hands it its start-up commands and exits; the running instance
// holds an exclusive lock file in the home path and queues what it receives as commands.
//
// Acquire and StartAcceptThread run on the main thread at start-up; Release may run on any thread
// (it is part of the shutdown sequence).
#pragma once

#include <string>
#include <string_view>

namespace Sys::Singleton {

// Forwarded command text longer than this is refused.
constexpr std::size_t kMaxForwardedBytes = 65536;
// A connection that sends nothing for this long is given up, so that later starts get through.
constexpr int kForwardTimeoutSeconds = 2;

// When another instance runs for the home path (the canonical one), forwards commands to it (one
// command per line) and exits with status 0; otherwise takes the lock file in the home path and
// listens. nameSuffix is the application's name suffix of the lock and the socket directory.
// Failures are fatal.
void Acquire(const std::string& homePath, std::string_view nameSuffix, const std::string& commands);
// Starts the detached thread that queues forwarded commands. Fatal when it cannot start.
void StartAcceptThread();
// True once this process holds the lock.
bool LockHeld();
// Removes the socket, its directory and the lock file, when the lock is held.
void Release();

}  // namespace Sys::Singleton
