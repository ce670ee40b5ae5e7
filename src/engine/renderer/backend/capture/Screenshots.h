// The screenshot commands ("screenshot", "screenshotTGA", "screenshotJPEG", "screenshotPNG") and
// their back end, which reads the window and encodes the file for the main thread to write.
#pragma once

#include <cstddef>
#include <string>

// The bytes any JPEG of a width × height frame fits in at quality 90 without chroma subsampling:
// every 8 × 8 block of each component at worst, plus the headers.
std::size_t RB_JpegBufferSize(int width, int height);

// The name a screenshot of that extension takes: "screenshots/brindlemarch-<name>.<extension>",
// or without a name the first time-stamped one neither on disk nor handed out already; empty when
// all 1000 of this second are taken. Main thread.
std::string R_ScreenshotFileName(const std::string& name, const char* extension);
