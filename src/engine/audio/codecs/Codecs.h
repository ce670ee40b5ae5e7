// The sound file readers. Each reads the whole file from the loaded packages and decodes it; every
// failure logs one message on the "audio" logger and gives the empty AudioData. Nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/audio/al/AudioData.h"

namespace Audio {

// The decoded size must fit AudioData::size.
constexpr std::size_t kMaxDecodedBytes = INT32_MAX;

AudioData LoadWavCodec(std::string_view filename);
AudioData LoadOpusCodec(std::string_view filename);
AudioData LoadOggCodec(std::string_view filename);

// The decoders over bytes already in memory; the name is only for the messages. Decoding stops
// and the file is refused before the output would pass maxBytes.
AudioData DecodeWav(std::string_view name, std::string_view bytes);
AudioData DecodeOpus(std::string_view name, std::string_view bytes,
                     std::size_t maxBytes = kMaxDecodedBytes);
AudioData DecodeOgg(std::string_view name, std::string_view bytes,
                    std::size_t maxBytes = kMaxDecodedBytes);

}  // namespace Audio
