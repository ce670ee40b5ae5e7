// Files the back end produces (screenshots): encoded on the thread that executes the list, written
// under the home path by the main thread once that list has finished, since the filesystem is
// main-thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Back end: keeps the encoded bytes of name for the main thread to write; none when the encoding
// failed (after its own warning), which the main thread reports.
void RB_QueueFileWrite(std::string name, std::vector<std::uint8_t> bytes);

// Main thread, while no list executes: writes every queued file, printing "Wrote %s" for each
// written one and a warning for each failed one.
void R_WriteQueuedFiles();

// Main thread: name is queued or being executed and not yet written; for names that must not be
// handed out twice before their file exists.
bool R_FileWritePending(const std::string& name);
// Main thread: a command that will write name was queued, or one that was queued was dropped.
void R_ReserveFileWrite(const std::string& name);
void R_ReleaseFileWrite(const std::string& name);
