// The demo file: records of a 32-bit little-endian message sequence, a 32-bit little-endian
// length and that many bytes of the server message as received after the netchan header; the
// end record has both words -1.
#pragma once

#include <cstdint>
#include <string>

#include "engine/network/Protocol.h"

namespace Demo {

constexpr int kEndWord = -1;
constexpr int kRecordHeaderBytes = 8;
constexpr const char* kDirectory = "demos";
// The protocol whose demos are tried first, and the one recorded.
constexpr int kOldProtocol = 85;
constexpr int kProtocol = Net::kProtocolVersion;

inline void PutWord(uint8_t* out, int32_t word) {
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(uint32_t(word) >> (8 * i));
}

inline int32_t GetWord(const uint8_t* in) {
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) word |= uint32_t(in[i]) << (8 * i);
  return int32_t(word);
}

// "demos/<name>.dm_<protocol>".
inline std::string FilePath(const std::string& name, int protocol) {
  return std::string(kDirectory) + "/" + name + ".dm_" + std::to_string(protocol);
}

}  // namespace Demo
