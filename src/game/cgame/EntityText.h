// The level's entity text as the module reads it: one token per call, "{", key, value, …, "}"
// for each entity.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace EntityText {

using Entity = std::map<std::string, std::string>;

// The whole entities of the tokens, in order; a text cut short ends with its last whole entity,
// and a stray token where an entity should start ends the text.
std::vector<Entity> Entities(const std::vector<std::string>& tokens);

}  // namespace EntityText
