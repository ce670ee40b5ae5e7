// The videos a level plays on its surfaces, by handle: each handle shows the built-in cinematic
// image of its number.
//
// FIXME: only the handles for now; playing a video and fetching its frames come with the
// cinematics player.
//
// Main thread only.
#pragma once

// The handle of the video of that name: a new name takes the next of the 32 handles, a known
// name (any case) its handle again; -1 once all 32 are taken.
int R_OpenVideo(const char* name);
// Forgets every video name, at renderer start.
void R_ForgetVideos();
// Brings the video's frame up to date; true while it plays. The handle is one R_OpenVideo gave.
// FIXME: no video plays until the decoder exists, so every video shows the default image.
bool R_UpdateVideo(unsigned handle);
