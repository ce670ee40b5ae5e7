// Demo playback: recorded server messages fed through the ordinary parser, paced by the server
// times of their snapshots, so that the cgame module draws the replay as it drew the game. A
// broken file ends in a drop with the parser's message, never more. Main thread only.
#pragma once

#include <string>

// Stops the local server, disconnects and plays "demos/<name>" until the level is loaded.
void CL_PlayDemo(const std::string& name);
// Reads and parses the next record; the end of the file ends the playback.
void CL_ReadDemoMessage();
// Ends the playback through the "Demo completed" drop, with the timing statistics first.
[[noreturn]] void CL_DemoCompleted();
// The playback step of every frame, after the server time of the frame: the primed frames and
// the records due by the frame's server time.
void CL_DemoFrame();
