// The material-system form of a program: its non-global uniforms become the members of a
// "Material" struct in a std430 storage block, one record per material stage, which the material
// system fills through GLShader::WriteUniformValues.
#pragma once

#include <string>
#include <vector>

class GLShader;
class GLUniform;

struct MaterialLayout {
  // The non-global uniforms by descending std430 alignment (a stable order), then the global
  // ones as they were.
  std::vector<GLUniform*> uniforms;
  // The members' words, and the pad words that round the record to its largest alignment.
  int structSize = 0;
  int structPadding = 0;
};
MaterialLayout GLSL_MaterialLayout(const std::vector<GLUniform*>& uniforms);

// The program text with the struct, the storage block and one define per member in front, and
// the declarations of the non-global uniforms taken out. Unchanged when the struct is empty.
std::string GLSL_AddMaterialStruct(const GLShader& shader, const std::string& text);
