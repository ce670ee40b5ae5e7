// The videos a level plays on its surfaces, by index: each index shows the built-in cinematic
// image of its number. Videos play silently at 30 frames per second and start again at their end.
//
// The list has no lock: R_OpenVideo (main thread) syncs with the render thread before it fills a
// record, and R_UpdateVideo runs in the back end. The 32 records never move.
#pragma once

#include "engine/core/Cvar.h"
#include "engine/renderer/cinematics/RoqVideo.h"

extern Cvar::Cvar<bool> r_video_enabled;
extern Cvar::Cvar<int> r_video_maxFrameSkip;

// The index of the video of that name ("video/" is put before a bare name, ".roq" after one
// without it): a new name takes the next of the 32 records, a known name (any case) its index
// again; -1 once all 32 are taken. A file that cannot be played still gets its index, stopped.
int R_OpenVideo(const char* name);
// Decodes the video's frames up to the back end's current time; whether it plays, in which case
// its currentFrame is width × height × 4 bytes. An index the list does not hold plays nothing.
bool R_UpdateVideo(unsigned index);
// Whether the video of an index the list holds decoded a frame since the last call.
bool R_TakeNewVideoFrame(unsigned index);
// The record of an index the list holds.
const RoqVideo& R_VideoRecord(unsigned index);
// How many records the list holds.
int R_VideoCount();
// Stops a video after an error: its file is released and it never plays again.
void R_StopVideo(RoqVideo& video);
// Closes every video and empties the list, at renderer start and shutdown.
void R_ForgetVideos();
