// The fuzz targets' entity text: arbitrary bytes, one token a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline std::vector<std::string> TokenLines(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> tokens;
  std::string token;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      tokens.push_back(token);
      token.clear();
    } else {
      token += char(data[i]);
    }
  }
  tokens.push_back(token);
  return tokens;
}
