// Demo recording: a synthetic gamestate built from the client's configstrings and baselines, then
// every server message as it arrived, until the recording stops. Main thread only.
#pragma once

#include <string>

struct msg_t;

// Starts recording "demos/<name>.dm_86"; an empty name records under the automatic one.
void CL_Record(const std::string& name);
// Writes the end record and closes the file, when recording.
void CL_StopRecord();
// The live append: the message from headerBytes (the end of its netchan header) on, once the
// recording no longer waits for a full snapshot.
void CL_WriteDemoMessage(const msg_t& message, int headerBytes);
// A snapshot that is not delta-coded arrived: a waiting recording starts writing, and with
// "cl_autorecord" on a recording starts.
void CL_DemoFullSnapshot();
// "<local time>_<server address>_<map>", with the characters the home path refuses as "_".
std::string CL_AutoDemoName();
