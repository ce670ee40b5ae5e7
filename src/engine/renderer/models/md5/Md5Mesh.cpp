/*
 * Parses an MD5 mesh text into bones and surfaces and works out the geometry that the text only
 * implies. R_ReadMD5 moves one Md5Text cursor through the header, the bones and then each surface,
 * whose vertexes, triangles and weights have to be read in that order because later checks use
 * earlier counts. Once the text is read, BindPose places the vertexes, TangentFrames builds on
 * those positions, and Bounds comes last because it rescales them. A failed check returns false up
 * the chain or drops the game.
 */
#include "engine/renderer/models/md5/Md5Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/MathBounds.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/core/Tokenizer.h"
#include "engine/renderer/frontend/culling/Tangents.h"

namespace {

// The shortest text a record can take ("vert 0 ( 0 0 ) 0 0", "tri 0 0 0 0",
// "weight 0 0 0 ( 0 0 0 )"), so that a count the rest of the text cannot hold allocates nothing.
constexpr std::size_t kShortestVert = 18;
constexpr std::size_t kShortestTri = 11;
constexpr std::size_t kShortestWeight = 22;

// The read position that the Read functions share. Tokens are consumed as they are asked for, also
// by an Expect that fails, so there is no way back and the calls must follow the order of the
// text.
class Md5Text {
 public:
  Md5Text(const char* text, const char* modName) : cursor_(text), modName_(modName) {}

  const char* Token(bool allowLineBreaks = true) { return COM_ParseExt(&cursor_, allowLineBreaks); }
  const char* SameLine() { return Token(false); }

  // The next token is keyword (ignoring case), else the warning.
  bool Expect(const char* keyword, bool allowLineBreaks = true) {
    const char* token = Token(allowLineBreaks);
    if (T_stricmp(token, keyword) == 0) return true;
    Log::Warn("R_LoadMD5: expected '%s' found '%s' in model '%s'", keyword, token, modName_);
    return false;
  }

  // A token that does not start with a number gives 0 without a warning, so callers check ranges
  // and not syntax.
  long Integer(bool allowLineBreaks = true) {
    return std::strtol(Token(allowLineBreaks), nullptr, 10);
  }
  float Float(bool allowLineBreaks = true) {
    return static_cast<float>(std::strtod(Token(allowLineBreaks), nullptr));
  }
  bool Vector(float* out, int count) {
    if (!Expect("(")) return false;
    for (int i = 0; i < count; i++) out[i] = Float();
    return Expect(")");
  }

  // Whether count records of at least shortest characters each fit in what is left.
  bool Holds(long count, std::size_t shortest) const {
    // A null cursor counts as no text left. With 40 characters left and a shortest record of 18,
    // 40 / 18 = 2 records are the most that is believed.
    const std::size_t left = cursor_ ? std::strlen(cursor_) : 0;
    return count >= 0 && static_cast<std::size_t>(count) <= left / shortest;
  }

  const char* ModName() const { return modName_; }

 private:
  const char* cursor_;
  const char* modName_;
};

void CopyName(char out[kMd5NameSize], const char* name) {
  std::strncpy(out, name, kMd5NameSize - 1);
  // strncpy leaves out the terminator when the name fills the space, so names of 64 characters or
  // more are cut to 63 and ended here.
  out[kMd5NameSize - 1] = '\0';
}

// w of a unit quaternion from x, y and z, negative as the format takes it.
void CompleteQuat(quat_t q) {
  const float sum = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
  // x, y, z = 0, 0, 0.6 give a sum of 0.36 and w = -0.8. Rounding in the text can push the sum
  // just over 1, where the root would be NaN, so w is 0 then.
  q[3] = sum > 1.0f ? 0.0f : -std::sqrt(1.0f - sum);
}

bool ReadBones(Md5Text& text, md5Model_t& model) {
  if (!text.Expect("joints") || !text.Expect("{", false)) return false;
  model.bones.resize(model.numBones);
  for (md5Bone_t& bone : model.bones) {
    CopyName(bone.name, text.Token());
    const long parent = text.Integer(false);
    // Kept in 16 bits so that models of more than 128 bones keep their parents.
    const auto stored = static_cast<int16_t>(parent);
    // The comparison with parent catches numbers that 16 bits cannot hold: 65537 would be stored
    // as 1 and pass for a good index. A parent may come after its child, as only the bone count
    // limits it.
    if (stored != parent || stored < -1 || stored >= model.numBones)
      Sys::Drop("R_LoadMD5: '%s' has bone '%s' with bad parent index %i while numBones is %i",
                text.ModName(), bone.name, static_cast<int>(stored), model.numBones);
    bone.parentIndex = stored;
    if (!text.Vector(bone.origin, 3) || !text.Vector(bone.rotation, 3)) return false;
    // w has to be filled in before the next line reads the whole quaternion.
    CompleteQuat(bone.rotation);
    TransformFromQuat(bone.joint, bone.rotation);
    TransformTranslate(bone.joint, bone.origin);
  }
  return text.Expect("}");
}

template <std::size_t N>
bool Refuse(const char (&format)[N], const char* modName, long value) {
  Log::Warn(format, modName, static_cast<int>(value));
  return false;
}

bool ReadVerts(Md5Text& text, int surfaceNumber, md5Surface_t& surface) {
  if (!text.Expect("numVerts")) return false;
  const long count = text.Integer(false);
  // As unsigned, a negative count becomes huge, so this one comparison refuses both ends: -1 drops
  // the game just as 10001 does. The resize below relies on this and on Holds.
  if (static_cast<unsigned long>(count) > kMd5MaxVerts)
    Sys::Drop("R_LoadMD5: '%s' has more than %i verts on a surface (%i)", text.ModName(),
              kMd5MaxVerts, static_cast<int>(count));
  if (!text.Holds(count, kShortestVert))
    return Refuse("R_LoadMD5: '%s' has more verts than its text holds (%i)", text.ModName(), count);
  surface.verts.resize(count);
  for (int v = 0; v < count; v++) {
    md5Vertex_t& vertex = surface.verts[v];
    std::memset(&vertex, 0, sizeof vertex);
    if (!text.Expect("vert")) return false;
    // The record's own number is passed over; a vertex's index is its place in the text.
    text.Token();
    if (!text.Vector(vertex.texCoords, 2)) return false;
    // Cannot be checked yet, as the weights come later in the text; ReadWeights does it.
    vertex.firstWeight = static_cast<int>(text.Integer());
    const long weights = text.Integer();
    if (static_cast<unsigned long>(weights) > kMd5MaxVertexWeights)
      Sys::Drop("R_LoadMD5: vertex %i requires more than %i weights on surface (%i) in model '%s'",
                v, kMd5MaxVertexWeights, surfaceNumber, text.ModName());
    vertex.numWeights = static_cast<int>(weights);
  }
  return true;
}

bool ReadTriangles(Md5Text& text, md5Surface_t& surface) {
  if (!text.Expect("numTris")) return false;
  const long count = text.Integer(false);
  if (static_cast<unsigned long>(count) > kMd5MaxTriangles)
    Sys::Drop("R_LoadMD5: '%s' has more than %i triangles on a surface (%i)", text.ModName(),
              kMd5MaxTriangles, static_cast<int>(count));
  if (!text.Holds(count, kShortestTri))
    return Refuse("R_LoadMD5: '%s' has more triangles than its text holds (%i)", text.ModName(),
                  count);
  surface.triangles.resize(count);
  const long verts = static_cast<long>(surface.verts.size());
  for (auto& triangle : surface.triangles) {
    if (!text.Expect("tri")) return false;
    text.Token();
    for (int& index : triangle) {
      const long value = text.Integer();
      if (value < 0 || value >= verts)
        return Refuse("R_LoadMD5: '%s' has a triangle naming vertex %i that its surface lacks",
                      text.ModName(), value);
      index = static_cast<int>(value);
    }
  }
  return true;
}

bool ReadWeights(Md5Text& text, int numBones, md5Surface_t& surface) {
  if (!text.Expect("numWeights")) return false;
  const long count = text.Integer(false);
  // Weights have no fixed limit, so the length of the remaining text is what bounds the
  // allocation.
  if (!text.Holds(count, kShortestWeight))
    return Refuse("R_LoadMD5: '%s' has a weight count its text cannot hold (%i)", text.ModName(),
                  count);
  surface.weights.resize(count);
  for (md5Weight_t& weight : surface.weights) {
    if (!text.Expect("weight")) return false;
    text.Token();
    const long bone = text.Integer();
    if (bone < 0 || bone >= numBones)
      return Refuse("R_LoadMD5: '%s' has a weight on bone %i that the model lacks", text.ModName(),
                    bone);
    // Fits the byte because R_ReadMD5 has refused models of more than 256 bones, which leaves 255
    // as the highest index.
    weight.boneIndex = static_cast<uint8_t>(bone);
    // Clamped so that the weight fits its byte of the bone word; NaN counts as nothing.
    const float bias = text.Float();
    weight.boneWeight = bias > 0.0f ? std::min(bias, 1.0f) : 0.0f;
    if (!text.Vector(weight.offset, 3)) return false;
  }
  // Makes the lookups in BindPose stay inside weights. The subtraction cannot overflow as
  // firstWeight + numWeights could: with 10 weights and a vertex that uses 4, the last start
  // allowed is 6. A vertex without weights may start at count itself.
  for (const md5Vertex_t& vertex : surface.verts)
    if (vertex.firstWeight < 0 || vertex.firstWeight > count - vertex.numWeights)
      return Refuse("R_LoadMD5: '%s' has a vertex whose weights start at %i outside its surface",
                    text.ModName(), vertex.firstWeight);
  return true;
}

bool ReadSurface(Md5Text& text, int number, int numBones, md5Surface_t& surface) {
  if (!text.Expect("mesh") || !text.Expect("{", false) || !text.Expect("shader")) return false;
  CopyName(surface.shaderName, text.Token(false));
  if (!ReadVerts(text, number, surface) || !ReadTriangles(text, surface) ||
      !ReadWeights(text, numBones, surface))
    return false;
  return text.Expect("}");
}

// A vertex is the weighted sum of where its bones put it: biases of 0.25 and 0.75 on points at z =
// 4 and z = 8 give 1 + 6 = 7. A vertex without weights stays at the origin. Bones and weights are
// copied into the vertex, where the batches look for them.
void BindPose(const md5Model_t& model, md5Surface_t& surface) {
  for (md5Vertex_t& vertex : surface.verts) {
    vertex.position[0] = vertex.position[1] = vertex.position[2] = 0;
    vertex.position[3] = 1;
    for (int j = 0; j < vertex.numWeights; j++) {
      const md5Weight_t& weight = surface.weights[vertex.firstWeight + j];
      const md5Bone_t& bone = model.bones[weight.boneIndex];
      vertex.boneIndexes[j] = weight.boneIndex;
      vertex.boneWeights[j] = weight.boneWeight;
      vec3_t placed;
      QuatRotateVector(bone.rotation, weight.offset, placed);
      for (int k = 0; k < 3; k++)
        vertex.position[k] += weight.boneWeight * (placed[k] + bone.origin[k]);
    }
  }
}

// Vertexes shared by several triangles gather the sum of their face vectors, and normalizing at
// the end turns it into a mean direction. The sums must therefore start at zero, and the positions
// must be those of BindPose.
void TangentFrames(md5Surface_t& surface) {
  for (md5Vertex_t& vertex : surface.verts)
    for (int k = 0; k < 4; k++) vertex.tangent[k] = vertex.binormal[k] = vertex.normal[k] = 0;
  for (const auto& triangle : surface.triangles) {
    const md5Vertex_t& a = surface.verts[triangle[0]];
    const md5Vertex_t& b = surface.verts[triangle[1]];
    const md5Vertex_t& c = surface.verts[triangle[2]];
    vec3_t normal, tangent, binormal;
    R_CalcFaceNormal(normal, a.position, b.position, c.position);
    R_CalcTangents(tangent, binormal, a.position, b.position, c.position, a.texCoords, b.texCoords,
                   c.texCoords);
    for (int index : triangle)
      for (int k = 0; k < 3; k++) {
        surface.verts[index].normal[k] += normal[k];
        surface.verts[index].tangent[k] += tangent[k];
        surface.verts[index].binormal[k] += binormal[k];
      }
  }
  for (md5Vertex_t& vertex : surface.verts) {
    VectorNormalize(vertex.tangent);
    VectorNormalize(vertex.binormal);
    VectorNormalize(vertex.normal);
  }
}

void Bounds(md5Model_t& model) {
  ClearBounds(model.bounds[0], model.bounds[1]);
  for (const md5Surface_t& surface : model.surfaces)
    for (const md5Vertex_t& vertex : surface.verts)
      AddPointToBounds(vertex.position, model.bounds[0], model.bounds[1]);
  // One scale serves the whole model, so its surfaces keep their sizes to each other, and it is
  // known only after the first pass over them. The bounds are not divided: with a scale of 20, a
  // vertex at z = 5 is stored as 0.25.
  model.internalScale = BoundsMaxExtent(model.bounds[0], model.bounds[1]);
  // Without an extent there is nothing to divide by, and the positions stay as they are.
  if (model.internalScale <= 0) return;
  for (md5Surface_t& surface : model.surfaces)
    for (md5Vertex_t& vertex : surface.verts)
      for (int k = 0; k < 3; k++) vertex.position[k] /= model.internalScale;
}

}  // namespace

// Fills model as it reads, so after false it may hold bones and some surfaces, and the caller
// should discard it.
bool R_ReadMD5(const char* text, const char* modName, md5Model_t& model) {
  Md5Text md5(text, modName);
  if (!md5.Expect("MD5Version")) return false;
  const long version = md5.Integer(false);
  if (version != kMd5Version) {
    Log::Warn("R_LoadMD5: %s has wrong version (%i should be %i)", modName,
              static_cast<int>(version), kMd5Version);
    return false;
  }
  md5.Token();
  md5.Token();
  if (!md5.Expect("numJoints")) return false;
  model.numBones = static_cast<uint16_t>(md5.Integer(false));
  if (!md5.Expect("numMeshes")) return false;
  const auto numSurfaces = static_cast<uint16_t>(md5.Integer(false));
  if (model.numBones == 0) {
    Log::Warn("R_LoadMD5: '%s' has no bones", modName);
    return false;
  }
  // Has to come before ReadBones and the weights: bone indexes are stored in bytes and used in
  // tables of kMd5MaxBones entries.
  if (model.numBones > kMd5MaxBones) {
    Log::Warn("R_LoadMD5: '%s' has more than %i bones (%i)", modName, kMd5MaxBones, model.numBones);
    return false;
  }
  if (!ReadBones(md5, model)) return false;
  if (numSurfaces == 0) {
    Log::Warn("R_LoadMD5: '%s' has no surfaces", modName);
    return false;
  }
  model.surfaces.clear();
  for (int s = 0; s < numSurfaces; s++)
    if (!ReadSurface(md5, s, model.numBones, model.surfaces.emplace_back())) return false;
  // Runs only when the whole text has passed its checks, so these steps index vertexes, weights
  // and bones without checking again.
  for (md5Surface_t& surface : model.surfaces) {
    BindPose(model, surface);
    TangentFrames(surface);
  }
  Bounds(model);
  return true;
}
