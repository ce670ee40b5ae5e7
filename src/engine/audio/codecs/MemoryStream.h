// The whole file in memory as the source that vorbisfile and opusfile read through callbacks.
// Neither library gets seek, tell or close functions, so both treat the stream as unseekable.
#pragma once

#include <cstddef>

namespace Audio {

struct MemoryStream {
  const char* bytes = nullptr;  // not owned
  std::size_t size = 0;
  std::size_t position = 0;
};

// opusfile's read function: at most count bytes; the number read, 0 at the end or on error.
int OpusReadCallback(void* stream, unsigned char* destination, int count);
// vorbisfile's read function, shaped like fread: whole and partial elements read.
std::size_t OggReadCallback(void* destination, std::size_t elementSize, std::size_t count,
                            void* stream);

}  // namespace Audio
