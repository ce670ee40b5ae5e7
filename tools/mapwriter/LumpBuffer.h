// Little-endian bytes of one lump, written field by field whatever the host's byte order.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace MapWriter {

class LumpBuffer {
 public:
  void Int(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<char>(bits >> shift));
  }
  void Float(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    Int(static_cast<std::int32_t>(bits));
  }
  void Byte(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  // Exactly size bytes: the text cut or padded with zeros.
  void FixedText(const std::string& text, std::size_t size) {
    std::string field = text.substr(0, size);
    field.resize(size, '\0');
    bytes_ += field;
  }
  void Text(const std::string& text) { bytes_ += text; }

  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace MapWriter
