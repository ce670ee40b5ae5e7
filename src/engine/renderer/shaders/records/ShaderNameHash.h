// The bucket of a shader or table name, shared by the registry's name hash, the script index and
// the tables.
#pragma once

#include <cstdint>
#include <string_view>

// Letters folded to lower case and '\' taken as '/', up to the end or the first '.' (so an
// extension is never hashed); size is a power of two.
uint32_t ShaderNameHash(std::string_view name, uint32_t size);
