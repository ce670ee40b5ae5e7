/*
 * Serves a file held in memory to opusfile and vorbisfile through their read callbacks. Each
 * callback checks its arguments, then goes through one shared copy step that advances the stream's
 * position, so repeated calls walk the bytes once from start to end. Zero means the end or a bad
 * argument: the latter sets errno, while reaching the end leaves it alone.
 */
#include "engine/audio/codecs/MemoryStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace Audio {
namespace {

bool IsReadable(const MemoryStream* stream) {
  return stream != nullptr && stream->bytes != nullptr && stream->position <= stream->size;
}

// Needs position <= size, or the subtraction would wrap. With size 10 and position 8, a count of 4
// copies 2 bytes and the next call gives 0.
std::size_t Copy(MemoryStream& stream, void* destination, std::size_t count) {
  std::size_t length = std::min(count, stream.size - stream.position);
  if (length != 0) std::memcpy(destination, stream.bytes + stream.position, length);
  stream.position += length;
  return length;
}

}  // namespace

int OpusReadCallback(void* stream, unsigned char* destination, int count) {
  if (destination == nullptr) {
    errno = EFAULT;
    return 0;
  }
  if (count == 0) {
    errno = 0;
    return 0;
  }
  auto* memory = static_cast<MemoryStream*>(stream);
  if (!IsReadable(memory) || count < 0) {
    errno = EBADF;
    return 0;
  }
  return int(Copy(*memory, destination, std::size_t(count)));
}

std::size_t OggReadCallback(void* destination, std::size_t elementSize, std::size_t count,
                            void* stream) {
  if (destination == nullptr) {
    errno = EFAULT;
    return 0;
  }
  if (elementSize == 0 || count == 0) {
    errno = 0;
    return 0;
  }
  auto* memory = static_cast<MemoryStream*>(stream);
  if (!IsReadable(memory)) {
    errno = EBADF;
    return 0;
  }
  // The request is capped at what the stream holds, so an overflowing product asks for all of it.
  std::size_t wanted = count > std::numeric_limits<std::size_t>::max() / elementSize
                           ? std::numeric_limits<std::size_t>::max()
                           : elementSize * count;
  std::size_t length = Copy(*memory, destination, wanted);
  // Rounded up so that a short tail is not taken for the end: 3 bytes with elementSize 4 give 1.
  return length / elementSize + (length % elementSize != 0 ? 1 : 0);
}

}  // namespace Audio
