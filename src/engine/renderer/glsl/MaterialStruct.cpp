/*
 * Moves a program's non-global uniforms into a std430 storage buffer record. The layout step puts
 * the members in order and counts their words and padding; the text step writes the struct, the
 * buffer block and the defines, and drops the old declarations. The text step does not sort, so
 * the shader's uniform list must already be in layout order and its stored padding must belong to
 * that order, or the GLSL struct and the sizes counted here disagree.
 */
#include "engine/renderer/glsl/MaterialStruct.h"

#include <algorithm>
#include <string_view>

#include "engine/renderer/glsl/GLShader.h"
#include "engine/renderer/glsl/GLUniform.h"

namespace {

// A vec3 member is followed by an int, so it takes four words.
int MemberWords(const GLUniform& uniform) {
  // An array count of 0 marks a plain member, which counts once; a four-word member with count 3
  // takes 12 words.
  int words = uniform.GetSTD430Size() == 3 ? 4 : int(uniform.GetSTD430Size());
  return uniform.GetArrayCount() != 0 ? int(uniform.GetArrayCount()) * words : words;
}

bool IsIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The name as a whole identifier: u_ModelViewMatrix is not found in u_ModelViewMatrixTranspose.
bool ContainsIdentifier(std::string_view line, std::string_view name) {
  // A hit inside a longer name does not end the search, as the whole name may still follow on the
  // same line.
  for (std::size_t at = line.find(name); at != std::string_view::npos;
       at = line.find(name, at + 1)) {
    bool startsWord = at == 0 || !IsIdentifierChar(line[at - 1]);
    std::size_t end = at + name.size();
    if (startsWord && (end == line.size() || !IsIdentifierChar(line[end]))) return true;
  }
  return false;
}

// A declaration of a member: "uniform" before any comment, a semicolon and a member's name.
bool DeclaresMember(std::string_view line, const std::vector<const GLUniform*>& members) {
  std::size_t uniform = line.find("uniform");
  // Without a comment the second find gives npos, the largest value, so the test then passes for
  // any position of "uniform".
  if (uniform == std::string_view::npos || uniform >= line.find("//")) return false;
  if (line.find(';') == std::string_view::npos) return false;
  return std::ranges::any_of(members, [&](const GLUniform* member) {
    return ContainsIdentifier(line, member->GetUniformName());
  });
}

}  // namespace

MaterialLayout GLSL_MaterialLayout(const std::vector<GLUniform*>& uniforms) {
  MaterialLayout layout;
  std::vector<GLUniform*> globals;
  for (GLUniform* uniform : uniforms) {
    (uniform->IsGlobal() ? globals : layout.uniforms).push_back(uniform);
  }
  // Large alignments first leaves no gaps between members: sizes and alignments of 4, 2 and 1 land
  // at words 0, 4 and 6.
  std::ranges::stable_sort(layout.uniforms, [](const GLUniform* a, const GLUniform* b) {
    return a->GetSTD430Alignment() > b->GetSTD430Alignment();
  });
  int alignment = 1;
  for (const GLUniform* uniform : layout.uniforms) {
    layout.structSize += MemberWords(*uniform);
    alignment = std::max(alignment, int(uniform->GetSTD430Alignment()));
  }
  if (layout.structSize != 0) {
    // Seven words at alignment 4 need (4 - 3) % 4 = 1 pad word; the outer modulo turns a full 4
    // into 0 when the size already fits.
    layout.structPadding = (alignment - layout.structSize % alignment) % alignment;
  }
  // Appended after the sums, so globals never count towards the record.
  layout.uniforms.insert(layout.uniforms.end(), globals.begin(), globals.end());
  return layout;
}

std::string GLSL_AddMaterialStruct(const GLShader& shader, const std::string& text) {
  if (shader.GetMaterialStructSize() == 0) return text;
  std::vector<const GLUniform*> members;
  for (const GLUniform* uniform : shader.GetUniforms()) {
    if (!uniform->IsGlobal()) members.push_back(uniform);
  }

  std::string structText = "\nstruct Material {\n";
  std::string defines;
  for (const GLUniform* member : members) {
    const std::string& name = member->GetUniformName();
    structText +=
        member->IsTexture() ? "  uvec2 " + name : "  " + member->GetUniformType() + " " + name;
    if (member->GetArrayCount() != 0) {
      structText += "[ " + std::to_string(member->GetArrayCount()) + " ]";
    }
    structText += ";\n";
    // Claims the fourth word that MemberWords counts; without it std430 would place a following
    // scalar there and shift the later members.
    if (member->GetSTD430Size() == 3) structText += "  int " + name + "_padding;\n";
    if (member->IsTexture()) {
      defines += "#define " + name + "_initial uvec2( materials[baseInstance]." + name + " )\n";
    } else {
      // Uses of the name in the program text now read the record selected by baseInstance.
      defines += "#define " + name + " materials[baseInstance]." + name + "\n";
    }
  }
  for (int i = 0; i < shader.GetMaterialStructPadding(); ++i) {
    structText += "  int material_padding" + std::to_string(i) + ";\n";
  }
  structText += "};\n\n";
  defines += "\n\n";

  std::string filtered;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // A declaration left in would have its name expanded by the define and no longer compile.
    if (DeclaresMember(line, members)) continue;
    filtered.append(line);
    filtered += '\n';
  }
  // The defines must follow the struct, or they would rewrite its member names too.
  return "#define USE_MATERIAL_SYSTEM\n" + structText +
         "layout(std430, binding = 0) readonly buffer materialsSSBO {\n  Material materials[];\n};"
         "\n\n" +
         defines + filtered;
}
