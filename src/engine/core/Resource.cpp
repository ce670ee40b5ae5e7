/*
 * Supplies the defaults for subclasses that override neither check: loading is attempted, and a
 * loaded resource stays usable.
 */
#include "engine/core/Resource.h"

#include <utility>

namespace Resource {

Resource::Resource(std::string name) : name_(std::move(name)) {}

Resource::~Resource() = default;

bool Resource::TryLoad() { return true; }

bool Resource::IsStillValid() { return true; }

}  // namespace Resource
