// Writing a texture the renderer holds (every level, and every face of a cube map) to a KTX 1.1
// file in the home path, read back from the driver, in the machine's byte order: the texture
// export and the reflection-probe cache write through it, and the KTX reader reads both back.
//
// Main thread only, with the context.
#pragma once

#include <string_view>

struct image_t;

// An internal format outside the format table warns "KTX image '%s' format '%x' is not supported"
// and writes nothing; a failed write is logged by the filesystem.
void SaveImageKTX(std::string_view fileName, image_t* image);
