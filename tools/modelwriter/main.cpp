// modelwriter <description> <output>: writes the model file of a description, by the output's
// extension: an MD3 file (".md3", the format in DescriptionText.h), or from a skeletal description
// (SkeletalText.h) MD5 mesh text (".md5mesh"), its first animation as MD5 animation text
// (".md5anim") or an IQM file (".iqm"). examples/ holds one of each kind.
#include <string>

#include "DescriptionText.h"
#include "SkeletalText.h"
#include "WriterMain.h"

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Write(const std::string& output, const std::string& text) {
  using namespace ModelWriter;
  if (EndsWith(output, ".md5mesh")) return WriteMd5Mesh(ParseSkeletalDescription(text));
  if (EndsWith(output, ".iqm")) return WriteIqm(ParseSkeletalDescription(text));
  if (EndsWith(output, ".md5anim")) {
    const SkeletalModel model = ParseSkeletalDescription(text);
    if (model.animations.empty()) throw DescriptionError("the description has no animation");
    return WriteMd5Anim(model, model.animations[0]);
  }
  return WriteMd3(ParseDescription(text));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string output = argc == 3 ? argv[2] : "";
  return Tools::WriterMain<ModelWriter::DescriptionError>(
      argc, argv, "modelwriter", "output.md3|.md5mesh|.md5anim|.iqm",
      [&](const std::string& text) { return Write(output, text); });
}
