// The tokens of an entity text made of key and value lists, one list per entity.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

inline std::vector<std::string> Tokens(std::initializer_list<std::vector<std::string>> entities) {
  std::vector<std::string> tokens;
  for (const std::vector<std::string>& pairs : entities) {
    tokens.push_back("{");
    tokens.insert(tokens.end(), pairs.begin(), pairs.end());
    tokens.push_back("}");
  }
  return tokens;
}
