// The map shape shared by the command, alias and cvar registries: names keep the letter case they
// were registered with (for listing), while lookup, insertion and removal ignore ASCII case.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/core/String.h"

namespace Cmd {

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    return std::hash<std::string>()(Str::ToLower(name));
  }
};

struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return Str::IsIEqual(a, b); }
};

template <typename Value>
using NameMap = std::unordered_map<std::string, Value, NameHash, NameEqual>;

// The registries start small: one bucket, grown at a load factor of 1.
template <typename Value>
NameMap<Value> MakeNameMap() {
  NameMap<Value> map(1);
  map.max_load_factor(1.0f);
  return map;
}

}  // namespace Cmd
