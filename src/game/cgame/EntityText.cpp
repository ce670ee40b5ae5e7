/*
 * Groups flat tokens into one key-value map per entity; a repeated key keeps its last value.
 */
#include "game/cgame/EntityText.h"

namespace EntityText {

std::vector<Entity> Entities(const std::vector<std::string>& tokens) {
  std::vector<Entity> entities;
  std::size_t at = 0;
  while (at < tokens.size() && tokens[at] == "{") {
    Entity entity;
    ++at;
    // A key needs a token after it; an unpaired one ends the loop and the entity is dropped.
    while (at + 1 < tokens.size() && tokens[at] != "}") {
      entity[tokens[at]] = tokens[at + 1];
      at += 2;
    }
    if (at >= tokens.size() || tokens[at] != "}") break;
    ++at;
    entities.push_back(std::move(entity));
  }
  return entities;
}

}  // namespace EntityText
