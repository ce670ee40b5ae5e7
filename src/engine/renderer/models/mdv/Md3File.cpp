/*
 * Decodes one MD3 level from a block of bytes, checking each section's range before reading it.
 * R_ReadMD3 goes through the header, the frames and the tags, then follows the chain of surfaces,
 * each giving the distance to the next, and hands each to ReadSurface. The read methods of Bytes
 * do not check their offsets, so a Holds call that covers the range must come first. Any result
 * but OK can leave the level partly filled, and too many vertexes or triangles leave through
 * Sys::Drop instead.
 */
#include "engine/renderer/models/mdv/Md3File.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/System.h"

namespace {

constexpr int kHeaderSize = 108;
constexpr int kFrameSize = 56;
constexpr int kTagSize = 112;
constexpr int kSurfaceHeaderSize = 108;
constexpr int kShaderSize = 68;
// A 16-bit coordinate thus reaches 32767 / 64 = 511.98 units, in steps of 1/64.
constexpr float kPositionScale = 1.0f / 64.0f;
constexpr float kAngleScale = 0.024639942381096416f;  // 2 pi / 255

// Bounds-checked little-endian reads; a read outside the file marks the view bad and gives 0.
class Bytes {
 public:
  explicit Bytes(std::span<const uint8_t> file) : file_(file) {}

  // Whether count elements of size bytes at offset lie inside the file.
  bool Holds(int64_t offset, int64_t count, int64_t size) const {
    const auto length = static_cast<int64_t>(file_.size());
    // Divides the room left instead of multiplying count by size, so a huge count cannot overflow.
    // In a 300-byte file, offset 108 leaves 192 bytes: three elements of 56 fit, four do not. The
    // offset is compared with the length first to keep the difference from going negative, and a
    // count of 0 still needs an offset within the file.
    return offset >= 0 && count >= 0 && offset <= length && count <= (length - offset) / size;
  }

  // Reads size bytes without a range check; callers make sure of the range with Holds. Going from
  // the last byte to the first gives the same value on any host: bytes 01 02 make 0x0201 = 513.
  uint32_t Word(int64_t at, int size) const {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; i--) value = (value << 8) | file_[at + i];
    return value;
  }
  int32_t Int(int64_t at) const { return static_cast<int32_t>(Word(at, 4)); }
  int16_t Short(int64_t at) const { return static_cast<int16_t>(Word(at, 2)); }
  float Float(int64_t at) const {
    const uint32_t bits = Word(at, 4);
    float value;
    // Copies the bits, since reading an integer through a float pointer would break the aliasing
    // rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  void Floats(int64_t at, float* out, int count) const {
    for (int i = 0; i < count; i++) out[i] = Float(at + 4 * i);
  }
  // The name field copied with a terminator even when all its characters are used.
  void Name(int64_t at, char out[kMd3NameSize]) const {
    std::memcpy(out, file_.data() + at, kMd3NameSize - 1);
    out[kMd3NameSize - 1] = '\0';
  }

 private:
  std::span<const uint8_t> file_;
};

// Each refusal has its own format, so that the log's suppression of repeats keeps them apart.
template <std::size_t N>
md3Read_t Refuse(const char (&format)[N], const char* modName) {
  Log::Warn(format, modName);
  return md3Read_t::REFUSED;
}

// Lower-cased; "h_head_1" names the surface "h_head", so the levels of one model share names.
void SurfaceName(char name[kMd3NameSize]) {
  for (char* c = name; *c; c++)
    *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  const std::size_t length = std::strlen(name);
  // Cuts the last two characters whatever the final one is, so "h_a" becomes "h". The length test
  // keeps a bare "_1" from becoming an empty name.
  if (length > 2 && name[length - 2] == '_') name[length - 2] = '\0';
}

// Reads the surface whose header is at start; numFrames is at least 1, as the caller has checked.
// Counts and section ranges are checked before the vectors are sized by them.
md3Read_t ReadSurface(const Bytes& bytes, int64_t start, int numFrames, const char* modName,
                      md3Surface_t& surface) {
  if (!bytes.Holds(start, 1, kSurfaceHeaderSize))
    return Refuse("R_LoadMD3: %s has a surface outside the file", modName);
  const int frames = bytes.Int(start + 72);
  const int verts = bytes.Int(start + 80);
  const int triangles = bytes.Int(start + 84);
  const int shaders = bytes.Int(start + 76);
  // Comes before the counts are cast to unsigned sizes, where a negative one would turn huge.
  if (verts < 0 || triangles < 0 || shaders < 0)
    return Refuse("R_LoadMD3: %s has a negative count on a surface", modName);
  if (verts > kMd3MaxVerts)
    Sys::Drop("R_LoadMD3: %s has more than %i verts on a surface (%i)", modName, kMd3MaxVerts,
              verts);
  if (triangles > kMd3MaxTriangles)
    Sys::Drop("R_LoadMD3: %s has more than %i triangles on a surface (%i)", modName,
              kMd3MaxTriangles, triangles);
  // The vertex data is laid out by the model's frame number, so a surface with another count could
  // not be indexed by it.
  if (frames != numFrames)
    return Refuse("R_LoadMD3: %s has a surface whose frames differ from the model's", modName);

  // Section offsets count from the surface's header, not from the file's start. The sums are
  // 64-bit, so a wild offset cannot wrap back into range.
  const int64_t ofsTriangles = start + bytes.Int(start + 88);
  const int64_t ofsShaders = start + bytes.Int(start + 92);
  const int64_t ofsSt = start + bytes.Int(start + 96);
  const int64_t ofsXyzNormals = start + bytes.Int(start + 100);
  // An entry per vertex and frame has 8 bytes: three 16-bit coordinates and the normal word. Only
  // the first shader is read, so only that one has to lie in the file.
  if (!bytes.Holds(ofsTriangles, 3LL * triangles, 4) || !bytes.Holds(ofsSt, 2LL * verts, 4) ||
      !bytes.Holds(ofsXyzNormals, static_cast<int64_t>(verts) * frames, 8) ||
      (shaders > 0 && !bytes.Holds(ofsShaders, 1, kShaderSize)))
    return Refuse("R_LoadMD3: %s has a surface section outside the file", modName);

  bytes.Name(start + 4, surface.name);
  SurfaceName(surface.name);
  surface.shader[0] = '\0';
  if (shaders > 0) bytes.Name(ofsShaders, surface.shader);
  surface.numVerts = verts;
  surface.numTriangles = triangles;
  surface.triangles.resize(3 * static_cast<std::size_t>(triangles));
  for (std::size_t i = 0; i < surface.triangles.size(); i++) {
    const int index = bytes.Int(ofsTriangles + 4 * static_cast<int64_t>(i));
    // Later code indexes the vertex arrays with these values unchecked. A surface without vertexes
    // refuses any triangle here.
    if (index < 0 || index >= verts)
      return Refuse("R_LoadMD3: %s has a triangle naming a vertex its surface does not have",
                    modName);
    surface.triangles[i] = index;
  }
  surface.st.resize(2 * static_cast<std::size_t>(verts));
  bytes.Floats(ofsSt, surface.st.data(), 2 * verts);
  // Vertex v of frame f is entry verts * f + v, the order of both the file and the output.
  const std::size_t entries = static_cast<std::size_t>(verts) * frames;
  surface.xyz.resize(3 * entries);
  surface.normals.resize(3 * entries);
  for (std::size_t i = 0; i < entries; i++) {
    const int64_t at = ofsXyzNormals + 8 * static_cast<int64_t>(i);
    for (int k = 0; k < 3; k++) surface.xyz[3 * i + k] = bytes.Short(at + 2 * k) * kPositionScale;
    R_DecodeMD3Normal(static_cast<uint16_t>(bytes.Word(at + 6, 2)), &surface.normals[3 * i]);
  }
  return md3Read_t::OK;
}

}  // namespace

void R_DecodeMD3Normal(uint16_t word, float normal[3]) {
  // The angles give a unit vector without normalising. A low byte of 0 points along +z whatever
  // the high byte is, so word 0 decodes to (0, 0, 1).
  const float lat = static_cast<float>(word >> 8) * kAngleScale;
  const float lng = static_cast<float>(word & 0xff) * kAngleScale;
  normal[0] = std::cos(lat) * std::sin(lng);
  normal[1] = std::sin(lat) * std::sin(lng);
  normal[2] = std::cos(lng);
}

md3Read_t R_ReadMD3(std::span<const uint8_t> file, const char* modName, md3Level_t& level) {
  const Bytes bytes(file);
  if (!bytes.Holds(0, 1, kHeaderSize))
    return Refuse("R_LoadMD3: %s is shorter than its header", modName);
  const int version = bytes.Int(4);
  if (version != kMd3Version) {
    Log::Warn("R_LoadMD3: %s has wrong version (%i should be %i)", modName, version, kMd3Version);
    return md3Read_t::WRONG_VERSION;
  }
  level.numFrames = bytes.Int(76);
  level.numTags = bytes.Int(80);
  level.ofsEnd = bytes.Int(104);
  if (level.numFrames < 1) {
    Log::Warn("R_LoadMD3: %s has no frames", modName);
    return md3Read_t::NO_FRAMES;
  }
  const int numSurfaces = bytes.Int(84);
  if (level.numTags < 0 || numSurfaces < 0)
    return Refuse("R_LoadMD3: %s has a negative count", modName);

  const int64_t ofsFrames = bytes.Int(92);
  const int64_t ofsTags = bytes.Int(96);
  // Widened before multiplying, as two large header counts would overflow an int.
  const int64_t tagCount = static_cast<int64_t>(level.numFrames) * level.numTags;
  if (!bytes.Holds(ofsFrames, level.numFrames, kFrameSize) ||
      !bytes.Holds(ofsTags, tagCount, kTagSize))
    return Refuse("R_LoadMD3: %s has frames or tags outside the file", modName);

  level.frames.resize(level.numFrames);
  for (int f = 0; f < level.numFrames; f++) {
    md3Frame_t& frame = level.frames[f];
    const int64_t at = ofsFrames + static_cast<int64_t>(kFrameSize) * f;
    // Fills both rows of the bounds in one run of six floats, 24 bytes; the origin follows at 24
    // and the radius at 36. The remaining 16 of the frame's 56 bytes are skipped.
    bytes.Floats(at, &frame.bounds[0][0], 6);
    bytes.Floats(at + 24, frame.localOrigin, 3);
    frame.radius = bytes.Float(at + 36);
  }
  level.tags.resize(tagCount);
  level.tagNames.resize(static_cast<std::size_t>(level.numTags) * kMd3NameSize);
  for (int64_t t = 0; t < tagCount; t++) {
    const int64_t at = ofsTags + kTagSize * t;
    // Tags repeat in every frame, but names are taken from the first numTags entries only. The
    // origin follows the 64-byte name, and the nine axis floats from 76 end the entry at 112.
    if (t < level.numTags) bytes.Name(at, &level.tagNames[t * kMd3NameSize]);
    bytes.Floats(at + 64, level.tags[t].origin, 3);
    bytes.Floats(at + 76, &level.tags[t].axis[0][0], 9);
  }

  // Grown as the surfaces are read, so that a count the file cannot hold allocates nothing.
  level.surfaces.clear();
  int64_t start = bytes.Int(100);
  for (int s = 0; s < numSurfaces; s++) {
    const md3Read_t result =
        ReadSurface(bytes, start, level.numFrames, modName, level.surfaces.emplace_back());
    if (result != md3Read_t::OK) return result;
    // This read is in range because ReadSurface has already checked the whole header at start.
    const int size = bytes.Int(start + 104);
    // A size of 0 would read the same surface again for each one counted, and a negative one would
    // walk backwards.
    if (size <= 0) return Refuse("R_LoadMD3: %s has a surface whose end does not advance", modName);
    start += size;
  }
  return md3Read_t::OK;
}
