/*
 * Reads script tables, keeps them by index and by name, and looks values up in them.
 * GeneratePermanentShaderTable fills the shared working table from the text, and StoreWorkingTable
 * copies it to exactly sized hunk memory and enters it in the registry's array and hash chains.
 * The parser finds a table by name and puts its index into the expression. R_LookupShaderTable
 * scales x by the number of values and leaves the range handling to TableIndex.
 */
#include "engine/renderer/shaders/expressions/ShaderTables.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/Hunk.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/Tokenizer.h"
#include "engine/renderer/shaders/records/ShaderNameHash.h"

namespace {

struct TableRegistry {
  shaderTable_t* tables[kMaxShaderTables];
  int count;
  shaderTable_t* hash[kShaderHashSize];
};
TableRegistry registry;

// The definition as it is read; copied to the hunk when kept.
struct WorkingTable {
  char name[kMaxShaderName];
  bool clamp;
  bool snap;
  float values[kMaxTableValues];
  int valueCount;
};
WorkingTable working;

void ReadDefinition(const char** text) {
  int depth = 0;
  for (;;) {
    const char* token = COM_ParseExt(text, true);
    if (T_stricmp(token, "snap") == 0) {
      working.snap = true;
    } else if (T_stricmp(token, "clamp") == 0) {
      working.clamp = true;
    } else if (token[0] == '{') {
      ++depth;
    } else if (token[0] == '}') {
      --depth;
    } else if (token[0] == ',') {
      // Values may be separated by commas.
    } else if (token[0] != '\0') {
      if (working.valueCount == kMaxTableValues) {
        Log::Warn("FUNCTABLE_SIZE hit");
        return;
      }
      working.values[working.valueCount++] = ParseScriptFloat(token);
    }
    // Depth is tested after each token, so a definition without an opening brace ends after one
    // token, and "{ snap { 0 1 } }" ends at the second closing brace.
    if (depth <= 0 || *text == nullptr) return;
  }
}

void StoreWorkingTable() {
  Log::Debug("...generating '%s'", working.name);
  if (registry.count == kMaxShaderTables) {
    Log::Warn("GeneratePermanentShaderTable - MAX_SHADER_TABLES hit");
    return;
  }
  if (working.valueCount == 0) {
    Log::Warn("Empty shader table");
    // One zero keeps valueCount at least 1, which TableIndex needs for its remainder and its last
    // index.
    working.values[0] = 0.0f;
    working.valueCount = 1;
  }
  auto* table = static_cast<shaderTable_t*>(Hunk_Alloc(int(sizeof(shaderTable_t))));
  std::memcpy(table->name, working.name, sizeof(table->name));
  table->index = uint16_t(registry.count);
  table->clamp = working.clamp;
  table->snap = working.snap;
  table->valueCount = uint16_t(working.valueCount);
  table->values = static_cast<float*>(Hunk_Alloc(int(sizeof(float)) * working.valueCount));
  std::memcpy(table->values, working.values, sizeof(float) * std::size_t(working.valueCount));
  // Lookups compare names without regard to case, so the hash must put "wave" and "WAVE" in one
  // bucket.
  uint32_t bucket = ShaderNameHash(table->name, kShaderHashSize);
  table->hashNext = registry.hash[bucket];
  registry.hash[bucket] = table;
  registry.tables[registry.count++] = table;
}

// Index i of n values, clamped or wrapped to a non-negative remainder. Reduced as a double: i may
// be far beyond the int range.
int TableIndex(double i, int n, bool clamp) {
  // NaN fails each comparison below and would reach the conversion to int, which is undefined for
  // it.
  if (std::isnan(i)) return 0;
  if (clamp) return i <= 0.0 ? 0 : i >= double(n - 1) ? n - 1 : int(i);
  if (std::isinf(i)) return 0;
  double wrapped = std::fmod(i, double(n));
  // With n = 4, -1 becomes 3, while 5 has already become 1.
  if (wrapped < 0.0) wrapped += double(n);
  int index = int(wrapped);
  return index < n ? index : 0;
}

}  // namespace

// The tables lie in the hunk, so this has to go with each clearing of the hunk; otherwise the
// registry points into reused memory.
void R_ClearShaderTables() { registry = {}; }

int R_ShaderTableCount() { return registry.count; }

const shaderTable_t* R_ShaderTableAt(int index) {
  return index >= 0 && index < registry.count ? registry.tables[index] : nullptr;
}

const shaderTable_t* R_FindShaderTable(const char* name) {
  for (const shaderTable_t* table = registry.hash[ShaderNameHash(name, kShaderHashSize)];
       table != nullptr; table = table->hashNext) {
    if (T_stricmp(table->name, name) == 0) return table;
  }
  return nullptr;
}

void GeneratePermanentShaderTable(const char** text) {
  working.clamp = false;
  working.snap = false;
  working.valueCount = 0;
  T_strncpyz(working.name, COM_ParseExt(text, true), int(sizeof(working.name)));
  bool known = R_FindShaderTable(working.name) != nullptr;
  // Runs for a known name too, to move the cursor past the block.
  ReadDefinition(text);
  if (!known) StoreWorkingTable();
}

float R_LookupShaderTable(const shaderTable_t& table, float x) {
  int n = table.valueCount;
  // For four values and x = 1.1, f is 4.4: entries 4 and 5 wrap to 0 and 1 and blend by 0.4; with
  // clamp both are 3.
  double f = double(n) * double(x);
  double whole = std::trunc(f);
  int i = TableIndex(whole, n, table.clamp);
  if (table.snap) return table.values[i];
  int j = TableIndex(whole + 1.0, n, table.clamp);
  // Infinity minus infinity would be NaN.
  double fraction = std::isfinite(f) ? f - std::floor(f) : 0.0;
  return float(table.values[i] + (table.values[j] - table.values[i]) * fraction);
}

float ParseScriptFloat(const char* text) {
  double value = 0.0;
  const char* end = text + std::strlen(text);
  // ptr is not looked at: a text counts up to where its number ends, so "1.2.3" gives 1.2.
  auto [ptr, error] = std::from_chars(text, end, value);
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves value alone: tell overflow from underflow by the exponent's sign.
    const char* exponent = std::strpbrk(text, "eE");
    bool tiny = exponent != nullptr && exponent[1] == '-';
    if (tiny) return 0.0f;
    return text[0] == '-' ? -std::numeric_limits<float>::infinity()
                          : std::numeric_limits<float>::infinity();
  }
  if (error != std::errc()) return 0.0f;
  // A double such as 1e39 is valid but too large for a float, and that conversion would be
  // undefined.
  if (std::fabs(value) > double(std::numeric_limits<float>::max())) {
    return value < 0 ? -std::numeric_limits<float>::infinity()
                     : std::numeric_limits<float>::infinity();
  }
  return float(value);
}
