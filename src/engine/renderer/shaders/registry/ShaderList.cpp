/*
 * Prints the registry as a table with fixed columns. The column widths are measured from the name
 * tables, each matching shader gives one line per stage, and the totals follow. A value without a
 * name is printed as its number and noted in the debug log.
 */
#include "engine/renderer/shaders/registry/ShaderList.h"

#include <algorithm>
#include <string>

#include "engine/core/Command.h"
#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderNames.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"

namespace {

// Numbers longer than this are still printed whole; they only push the rest of the line to the
// right.
constexpr int kNumWidth = 5;
// The length of both "interactLight" and "INTERACTLIGHT".
constexpr int kInteractLightWidth = 13;

// The widest of the heading and every printed name.
template <typename Name>
int ColumnWidth(const char* heading, int values, Name name) {
  // The name function must give a non-null string for every value from 0 to values - 1, since a
  // string_view is built from it unchecked.
  int width = int(std::string_view(heading).size());
  for (int i = 0; i < values; ++i) width = std::max(width, int(std::string_view(name(i)).size()));
  return width;
}

// The widths are worked out when the object is built, once per run of the command. The heading and
// the lines must use the same object to stay aligned.
struct Columns {
  int type = ColumnWidth("shaderType", kShaderKinds,
                         [](int i) { return ShaderKindName(shaderKind_t(i)); });
  int sort = ColumnWidth("shaderSort", kSortClasses, [](int i) { return SortClassName(float(i)); });
  int stage =
      ColumnWidth("stageType", kStageKinds, [](int i) { return StageKindName(stageKind_t(i)); });
};

// Only ever adds spaces: "12" at width 5 gets three, and a text already wider comes back uncut.
std::string Pad(std::string_view text, int width) {
  std::string padded(text);
  if (int(padded.size()) < width) padded.append(std::size_t(width - int(padded.size())), ' ');
  return padded;
}

std::string TypeText(const shader_t& shader) {
  if (const char* name = ShaderKindName(shader.type)) return name;
  Log::Debug("Undocumented shader type %i for shader %s", int(shader.type), shader.name);
  return std::to_string(int(shader.type));
}

// The sort is a float that a script may set to any number, so a value without a class name is
// printed as a number, 6.5 as "6.5".
std::string SortText(const shader_t& shader) {
  if (const char* name = SortClassName(shader.sort)) return name;
  Log::Debug("Undocumented shader sort %f for shader %s", shader.sort, shader.name);
  return Str::Format("%g", shader.sort);
}

std::string StageText(const shader_t& shader, int stage) {
  // A negative stage stands for a shader without stages, and returning here keeps it from indexing
  // the array.
  if (stage < 0) return "";
  stageKind_t kind = shader.stages[stage].type;
  if (const char* name = StageKindName(kind)) return name;
  Log::Debug("Undocumented stage type %i for shader stage %s:%d", int(kind), shader.name, stage);
  return std::to_string(int(kind));
}

// The position is the index in the table being walked, so in a sorted listing it is the place in
// the sort order. A stage of -1 leaves the stage column blank and prints "-" before the name.
void PrintLine(const Columns& columns, int position, const shader_t& shader, int stage) {
  std::string line =
      Pad(std::to_string(position), kNumWidth) + ' ' + Pad(TypeText(shader), columns.type) + ' ' +
      Pad(SortText(shader), columns.sort) + ' ' + Pad(StageText(shader, stage), columns.stage) +
      ' ' + Pad(shader.interactLight ? "INTERACTLIGHT" : "", kInteractLightWidth) + ' ' +
      (stage < 0 ? std::string("-") : std::to_string(stage)) + ':' + shader.name;
  if (shader.isDefault) line += " (DEFAULTED)";
  Log::Print(line);
}

}  // namespace

void R_ShaderList_f() {
  const char* pattern = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
  // Only the presence of a second word counts; its text is not looked at.
  bool sorted = Cmd_Argc() > 2;
  Columns columns;
  std::string heading = Pad("num", kNumWidth) + ' ' + Pad("shaderType", columns.type) + ' ' +
                        Pad("shaderSort", columns.sort) + ' ' + Pad("stageType", columns.stage) +
                        ' ' + Pad("interactLight", kInteractLightWidth) + ' ' +
                        "stageNumber:shaderName";
  std::string dashes(heading.size(), '-');
  Log::Print(dashes);
  Log::Print(heading);
  Log::Print(dashes);
  int totalStages = 0;
  int largest = 0;
  for (int i = 0; i < shaderArrays.count; ++i) {
    const shader_t& shader =
        *(sorted ? shaderArrays.sorted : shaderArrays.byHandle)[std::size_t(i)];
    // A shader that does not match is skipped without renumbering, so the positions printed may
    // have gaps.
    if (pattern != nullptr && !Com_MatchWildcard(pattern, shader.name, false)) continue;
    int stages = shader.StageCount();
    totalStages += stages;
    largest = std::max(largest, stages);
    // A shader without stages still gets one line, or it would be absent from the list.
    if (stages == 0) PrintLine(columns, i, shader, -1);
    for (int stage = 0; stage < stages; ++stage) PrintLine(columns, i, shader, stage);
  }
  Log::Print(dashes);
  // The first figure is the size of the whole registry, while the stage total and the largest
  // count cover only the shaders that matched.
  Log::Print(Str::Format("%i total shaders, %i total stages, largest shader has %i stages",
                         shaderArrays.count, totalStages, largest));
  Log::Print(dashes);
}
