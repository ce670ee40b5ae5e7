/*
 * Turns a model description into MD3 bytes, appended front to back to a single buffer. The
 * description is checked first, because the later steps index per-frame data without testing it
 * again. Section offsets are computed from counts before the sections are written, so the size
 * constants must agree with what the Put functions append. Each surface reports where it starts,
 * which lets overrides find its header once everything is laid out. Overrides replace finished
 * fields, and truncation comes last.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <span>

#include "ModelDescription.h"

namespace ModelWriter {
namespace {

constexpr int kVersion = 15;
constexpr int kHeaderOfsEnd = 104;
constexpr int kHeaderSize = 108;
// Must equal what PutFrames appends per frame: three vectors of 12 bytes, a 4-byte radius and a
// 16-byte name make 56. The tag offset is derived from it.
constexpr int kFrameSize = 56;
constexpr int kTagSize = 112;
constexpr int kSurfaceHeaderSize = 108;
constexpr int kShaderSize = 68;
constexpr int kNameSize = 64;
// Positions are stored as 16-bit steps of 1/64 unit, so a coordinate can run from -512 to just
// under 512.
constexpr float kPositionScale = 64.0f;

struct FieldOffset {
  const char* name;
  int offset;
};

// Offsets count from the start of the file and follow the order in which WriteMd3 appends the
// fields.
constexpr FieldOffset kHeaderFields[] = {
    {"version", 4},       {"flags", 72},    {"numFrames", 76}, {"numTags", 80},
    {"numSurfaces", 84},  {"numSkins", 88}, {"ofsFrames", 92}, {"ofsTags", 96},
    {"ofsSurfaces", 100}, {"ofsEnd", 104},
};

// Offsets count from the surface's own start, not the file's, and follow the order of the writes
// in PutSurface.
constexpr FieldOffset kSurfaceFields[] = {
    {"ident", 0},     {"flags", 68},          {"numFrames", 72},    {"numShaders", 76},
    {"numVerts", 80}, {"numTriangles", 84},   {"ofsTriangles", 88}, {"ofsShaders", 92},
    {"ofsSt", 96},    {"ofsXyzNormals", 100}, {"ofsEnd", 104},
};

// Little-endian whatever the host, as the format is.
class Bytes {
 public:
  std::size_t Size() const { return data_.size(); }
  std::string& Data() { return data_; }

  void Int(std::int32_t value) { Word(static_cast<std::uint32_t>(value), 4); }
  // Keeps only the low 16 bits, so it serves signed coordinates and the unsigned normal word
  // alike: -1 becomes ff ff.
  void Short(std::int32_t value) { Word(static_cast<std::uint32_t>(value), 2); }
  void Float(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Word(bits, 4);
  }
  void Floats(const Vec3& v) {
    for (float f : v) Float(f);
  }
  // Pads with zeros or cuts to exactly size bytes. A name that fills the field gets no terminator.
  void Name(const std::string& name, int size) {
    std::string field = name;
    field.resize(size, '\0');
    data_ += field;
  }
  // Overwrites four bytes in place, which must already have been appended; the buffer does not
  // grow.
  void SetInt(std::size_t at, std::int32_t value) {
    for (int i = 0; i < 4; i++)
      data_[at + i] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xff);
  }

 private:
  void Word(std::uint32_t value, int size) {
    for (int i = 0; i < size; i++) data_ += static_cast<char>((value >> (8 * i)) & 0xff);
  }
  std::string data_;
};

void CheckName(const std::string& name, const char* what) {
  if (name.size() > kNameSize)
    throw DescriptionError(std::string(what) + " '" + name + "' is longer than 64 characters");
}

// Establishes what the writing steps rely on: one position per vertex and one placement per tag
// for each frame, and names that fit their fields uncut.
void Check(const ModelDescription& model) {
  if (model.frames < 1) throw DescriptionError("a model needs at least one frame");
  for (const Tag& tag : model.tags) {
    CheckName(tag.name, "tag");
    if (static_cast<int>(tag.frames.size()) != model.frames)
      throw DescriptionError("tag '" + tag.name + "' needs one place per frame");
  }
  for (const Surface& surface : model.surfaces) {
    CheckName(surface.name, "surface");
    CheckName(surface.shader, "shader");
    for (const Vertex& vertex : surface.vertices) {
      if (static_cast<int>(vertex.positions.size()) != model.frames)
        throw DescriptionError("surface '" + surface.name + "' needs one position per frame");
      // The scaled value is tested before rounding: -512 gives -32768 and passes, while 512 gives
      // 32768 and is refused because it would wrap to a negative short.
      for (const Vec3& p : vertex.positions)
        for (float c : p)
          if (c * kPositionScale < -32768.0f || c * kPositionScale > 32767.0f)
            throw DescriptionError("surface '" + surface.name + "' has a position out of range");
    }
    // With the check off, bad indexes reach the file unchanged, and FrameNormals has to step
    // around them.
    if (!model.checkIndexes) continue;
    for (const auto& triangle : surface.triangles)
      for (int index : triangle)
        if (index < 0 || index >= static_cast<int>(surface.vertices.size()))
          throw DescriptionError("surface '" + surface.name + "' names vertex " +
                                 std::to_string(index) + " that it does not have");
  }
}

Vec3 Subtract(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Smooth normals of one frame: the area-weighted face normals meeting at each vertex.
std::vector<Vec3> FrameNormals(const Surface& surface, int frame) {
  std::vector<Vec3> normals(surface.vertices.size(), Vec3{});
  const int count = static_cast<int>(surface.vertices.size());
  for (const auto& triangle : surface.triangles) {
    // Such a triangle is still written to the file but adds nothing to the normals, since its
    // vertices cannot be looked up.
    if (std::any_of(triangle.begin(), triangle.end(), [&](int i) { return i < 0 || i >= count; }))
      continue;
    const Vec3& a = surface.vertices[triangle[0]].positions[frame];
    const Vec3& b = surface.vertices[triangle[1]].positions[frame];
    const Vec3& c = surface.vertices[triangle[2]].positions[frame];
    // The cross product's length is twice the triangle's area, which gives the weighting without
    // extra work. The operand order sets the facing: a = (0,0,0), b = (1,0,0), c = (0,1,0) yields
    // (0,0,-1).
    const Vec3 face = Cross(Subtract(c, a), Subtract(b, a));
    for (int index : triangle)
      for (int k = 0; k < 3; k++) normals[index][k] += face[k];
  }
  for (Vec3& n : normals) {
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A vertex without triangles, or whose faces cancel out, keeps the zero vector instead of
    // being divided by zero; EncodeNormal then treats it as pointing up.
    if (length > 0)
      for (float& c : n) c /= length;
  }
  return normals;
}

void PutFrames(Bytes& out, const ModelDescription& model) {
  for (int f = 0; f < model.frames; f++) {
    // The first vertex seeds the box; starting from zero would pull the origin into it. A model
    // without vertices keeps a zero box and radius.
    Vec3 mins{}, maxs{};
    bool first = true;
    for (const Surface& surface : model.surfaces)
      for (const Vertex& vertex : surface.vertices) {
        const Vec3& p = vertex.positions[f];
        for (int k = 0; k < 3; k++) {
          mins[k] = first ? p[k] : std::min(mins[k], p[k]);
          maxs[k] = first ? p[k] : std::max(maxs[k], p[k]);
        }
        first = false;
      }
    Vec3 corner;
    // Takes the larger magnitude on each axis, giving the box corner farthest from the origin.
    // Mins (-3,0,0) and maxs (1,4,0) give (3,4,0), so the radius is 5.
    for (int k = 0; k < 3; k++) corner[k] = std::max(std::fabs(mins[k]), std::fabs(maxs[k]));
    out.Floats(mins);
    out.Floats(maxs);
    // The frame's local origin stays at zero, the point the radius is measured from.
    out.Floats(Vec3{});
    out.Float(std::sqrt(corner[0] * corner[0] + corner[1] * corner[1] + corner[2] * corner[2]));
    out.Name("frame " + std::to_string(f), 16);
  }
}

void PutTags(Bytes& out, const ModelDescription& model) {
  // Frames form the outer loop: all tags of frame 0 come first, then all of frame 1, with the
  // names repeated each time.
  for (int f = 0; f < model.frames; f++)
    for (const Tag& tag : model.tags) {
      out.Name(tag.name, kNameSize);
      out.Floats(tag.frames[f].origin);
      for (const Vec3& row : tag.frames[f].axis) out.Floats(row);
    }
}

std::size_t PutSurface(Bytes& out, const Surface& surface, int frames) {
  const std::size_t start = out.Size();
  const int verts = static_cast<int>(surface.vertices.size());
  const int triangles = static_cast<int>(surface.triangles.size());
  // These offsets are relative to the surface's start and must match the order of the writes
  // below. One triangle with three vertices and one frame gives shaders 108, triangles 176,
  // texture coordinates 188, positions 212 and end 236.
  const int ofsShaders = kSurfaceHeaderSize;
  const int ofsTriangles = ofsShaders + kShaderSize;
  const int ofsSt = ofsTriangles + 12 * triangles;
  const int ofsXyzNormals = ofsSt + 8 * verts;
  const int ofsEnd = ofsXyzNormals + 8 * verts * frames;

  out.Name("IDP3", 4);
  out.Name(surface.name, kNameSize);
  // The header names the triangle offset before the shader offset, although the shader block comes
  // first in the data.
  for (int field :
       {0, frames, 1, verts, triangles, ofsTriangles, ofsShaders, ofsSt, ofsXyzNormals, ofsEnd})
    out.Int(field);
  out.Name(surface.shader, kNameSize);
  out.Int(0);
  for (const auto& triangle : surface.triangles)
    for (int index : triangle) out.Int(index);
  for (const Vertex& vertex : surface.vertices) {
    out.Float(vertex.s);
    out.Float(vertex.t);
  }
  for (int f = 0; f < frames; f++) {
    // Positions change from frame to frame, so the normals are computed anew for each one.
    const std::vector<Vec3> normals = FrameNormals(surface, f);
    for (int v = 0; v < verts; v++) {
      for (float c : surface.vertices[v].positions[f])
        out.Short(static_cast<std::int32_t>(std::lround(c * kPositionScale)));
      out.Short(EncodeNormal(normals[v]));
    }
  }
  return start;
}

void ApplyOverride(Bytes& out, const Override& change, const std::vector<std::size_t>& surfaces) {
  const bool header = change.surface < 0;
  if (!header && change.surface >= static_cast<int>(surfaces.size()))
    throw DescriptionError("override names surface " + std::to_string(change.surface) +
                           " that the model does not have");
  // Table offsets are relative to a header, so a surface field needs that surface's start added.
  const std::size_t base = header ? 0 : surfaces[change.surface];
  // The two tables differ in length, and spans give both branches of the choice one type.
  for (const FieldOffset& field : header ? std::span<const FieldOffset>(kHeaderFields)
                                         : std::span<const FieldOffset>(kSurfaceFields))
    if (change.field == field.name) {
      out.SetInt(base + field.offset, change.value);
      return;
    }
  throw DescriptionError("override names an unknown field '" + change.field + "'");
}

}  // namespace

int EncodeNormal(const Vec3& normal) {
  // Along z the angle about the axis means nothing, and signed zeros could make atan2 return half
  // a turn. Fixed words avoid that: 0 for up or a zero vector, 128 for down.
  if (normal[0] == 0 && normal[1] == 0) return normal[2] >= 0 ? 0 : 128;
  // Latitude is the angle about z and longitude the angle down from +z. For (0,-1,0) they come to
  // -64 and 64 steps; the latitude wraps to 191, so the word is 0xBF40.
  const double step = 255.0 / (2.0 * std::numbers::pi);
  const double latitude = std::atan2(normal[1], normal[0]);
  // Rounding can leave z slightly beyond 1, where acos would return NaN.
  const double longitude = std::acos(std::clamp(static_cast<double>(normal[2]), -1.0, 1.0));
  // A full turn is 255 steps, so negative latitudes wrap by 255, not by the byte's 256.
  const int lat = (static_cast<int>(std::lround(latitude * step)) % 255 + 255) % 255;
  const int lng = static_cast<int>(std::lround(longitude * step)) & 0xff;
  return (lat << 8) | lng;
}

std::string WriteMd3(const ModelDescription& model) {
  Check(model);
  CheckName(model.name, "model");
  // Each section starts where the previous one ends. Two frames and one tag give frames at 108,
  // tags at 220 and surfaces at 444.
  const int ofsFrames = kHeaderSize;
  const int ofsTags = ofsFrames + kFrameSize * model.frames;
  const int ofsSurfaces = ofsTags + kTagSize * model.frames * static_cast<int>(model.tags.size());

  Bytes out;
  out.Name("IDP3", 4);
  out.Int(kVersion);
  out.Name(model.name, kNameSize);
  // The last zero holds the place of the end offset, which is known only after the surfaces are
  // written.
  for (int field : {0, model.frames, static_cast<int>(model.tags.size()),
                    static_cast<int>(model.surfaces.size()), 0, ofsFrames, ofsTags, ofsSurfaces, 0})
    out.Int(field);
  PutFrames(out, model);
  PutTags(out, model);
  std::vector<std::size_t> surfaceStarts;
  for (const Surface& surface : model.surfaces)
    surfaceStarts.push_back(PutSurface(out, surface, model.frames));
  out.SetInt(kHeaderOfsEnd, static_cast<std::int32_t>(out.Size()));

  // Runs after the end offset is filled in, so an override of it stands, and before truncation, so
  // the fields still exist. When two overrides name the same field, the later one wins.
  for (const Override& change : model.overrides) ApplyOverride(out, change, surfaceStarts);
  // Only ever shortens the file; a limit at or above its size changes nothing.
  if (model.truncate && *model.truncate < out.Size()) out.Data().resize(*model.truncate);
  return std::move(out.Data());
}

}  // namespace ModelWriter
