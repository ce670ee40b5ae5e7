#include "engine/renderer/shaders/records/ShaderNameHash.h"

uint32_t ShaderNameHash(std::string_view name, uint32_t size) {
  // Unsigned arithmetic: the sum of a long name wraps instead of overflowing.
  uint32_t sum = 0;
  uint32_t position = 0;
  for (char c : name) {
    if (c == '.' || c == '\0') break;
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c == '\\') c = '/';
    // Bytes as unsigned: char is signed on x86 and unsigned on ARM.
    sum += uint32_t(static_cast<unsigned char>(c)) * (position + 119);
    ++position;
  }
  return (sum ^ (sum >> 10) ^ (sum >> 20)) & (size - 1);
}
