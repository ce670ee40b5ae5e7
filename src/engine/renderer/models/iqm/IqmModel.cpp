/*
 * Turns the bytes of an IQM file into an IQModel_t, checking first and copying later. Read keeps
 * the header's counts in members, has the Check methods test the sections against the declared
 * file size, and then allocates the model. The unchecked reads of Bytes depend on that order: a
 * section must pass BadSection before its offsets are used. A failure at any step returns null and
 * drops the partly built model. Surfaces and animations end up holding pointers into the finished
 * model, which therefore stays at one heap address.
 */
#include "engine/renderer/models/iqm/IqmModel.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/MathBounds.h"

namespace {

constexpr char kMagic[16] = "INTERQUAKEMODEL";
// Translation in channels 0 to 2, a quaternion in 3 to 6 and scale in 7 to 9, for joints and poses
// alike.
constexpr int kChannels = 10;
constexpr int kMaxNameLength = 63;

// Header fields by their byte offset.
enum Field {
  VERSION = 16,
  FILESIZE = 20,
  NUM_TEXT = 28,
  OFS_TEXT = 32,
  NUM_MESHES = 36,
  OFS_MESHES = 40,
  NUM_VERTEXARRAYS = 44,
  NUM_VERTEXES = 48,
  OFS_VERTEXARRAYS = 52,
  NUM_TRIANGLES = 56,
  OFS_TRIANGLES = 60,
  NUM_JOINTS = 68,
  OFS_JOINTS = 72,
  NUM_POSES = 76,
  OFS_POSES = 80,
  NUM_ANIMS = 84,
  OFS_ANIMS = 88,
  NUM_FRAMES = 92,
  NUM_FRAMECHANNELS = 96,
  OFS_FRAMES = 100,
  OFS_BOUNDS = 104,
};

// The values index kStandardArrays, so the order here and the order of the table must change
// together.
enum VertexArrayType { POSITION, TEXCOORD, NORMAL, TANGENT, BLENDINDEXES, BLENDWEIGHTS, COLOR };
enum Format { BYTE, UBYTE, SHORT, USHORT, INT, UINT, HALF, FLOAT, DOUBLE };

struct StandardArray {
  int format;
  int size;
};
// Format and component count that each type must have, because ReadVertexArrays copies by fixed
// strides: a POSITION is 3 floats, 12 bytes, per vertex.
constexpr StandardArray kStandardArrays[] = {
    {FLOAT, 3}, {FLOAT, 2}, {FLOAT, 3}, {FLOAT, 4}, {UBYTE, 4}, {UBYTE, 4}, {UBYTE, 4},
};
static_assert(std::size(kStandardArrays) == COLOR + 1);

// Little-endian reads inside the first filesize bytes, which the header check keeps within the
// data.
class Bytes {
 public:
  explicit Bytes(std::span<const uint8_t> file) : file_(file) {}
  // Builds the value from the highest byte down, so neither the host's byte order nor the
  // alignment of the offset matters: bytes 01 02 00 00 give 0x0201, or 513.
  uint32_t Word(int64_t at) const {
    uint32_t value = 0;
    for (int i = 3; i >= 0; i--) value = (value << 8) | file_[at + i];
    return value;
  }
  int32_t Int(int64_t at) const { return static_cast<int32_t>(Word(at)); }
  uint16_t Short(int64_t at) const {
    return static_cast<uint16_t>(file_[at] | (file_[at + 1] << 8));
  }
  float Float(int64_t at) const { return std::bit_cast<float>(Word(at)); }
  void Floats(int64_t at, float* out, int count) const {
    for (int i = 0; i < count; i++) out[i] = Float(at + 4 * i);
  }
  uint8_t Byte(int64_t at) const { return file_[at]; }
  const uint8_t* At(int64_t at) const { return file_.data() + at; }

 private:
  std::span<const uint8_t> file_;
};

class IqmReader {
 public:
  IqmReader(std::span<const uint8_t> file, const char* modName) : bytes_(file), modName_(modName) {}

  std::unique_ptr<IQModel_t> Read(std::size_t size);

 private:
  int Header(Field field) const { return bytes_.Int(field); }

  // True when the section is bad, after the warning.
  bool BadSection(int64_t offset, int64_t count, int64_t elementSize, const char* section) const {
    // Zero is refused too, so a section that may be absent is tested for presence before this is
    // called.
    if (count <= 0) {
      Log::Warn("R_LoadIQM: %s has a negative count in the %s section (%d).", modName_, section,
                static_cast<int>(count));
      return true;
    }
    if (offset < 0) {
      Log::Warn("R_LoadIQM: %s has a negative offset to the %s section (%d).", modName_, section,
                static_cast<int>(offset));
      return true;
    }
    if (offset > fileSize_) {
      Log::Warn("R_LoadIQM: %s has an offset behind the end of file to the %s section (%d).",
                modName_, section, static_cast<int>(offset));
      return true;
    }
    const int64_t end = offset + count * elementSize;  // both below 2^31: no overflow in 64 bits
    if (end > fileSize_) {
      Log::Warn("R_LoadIQM: %s has the section %s exceeding the end of file (%d).", modName_,
                section, static_cast<int>(std::min<int64_t>(end, INT32_MAX)));
      return true;
    }
    return false;
  }

  // A name offset inside the text block whose name ends there too.
  bool GoodName(uint32_t offset) const {
    // The unsigned comparison comes first and keeps numText_ - offset from wrapping. With 10 bytes
    // of text and offset 6, the terminator must be among the last 4.
    return offset < static_cast<uint32_t>(numText_) &&
           std::memchr(bytes_.At(ofsText_ + offset), '\0', numText_ - offset) != nullptr;
  }
  std::string Name(uint32_t offset) const {
    return reinterpret_cast<const char*>(bytes_.At(ofsText_ + offset));
  }

  // modName_ goes in front of the arguments, so the first conversion in each format must be a %s
  // for the model's name.
  template <std::size_t N, typename... Args>
  std::unique_ptr<IQModel_t> Refuse(const char (&format)[N], const Args&... args) const {
    Log::Warn(format, modName_, args...);
    return nullptr;
  }

  bool CheckVertexArrays();
  bool CheckMeshes();
  bool CheckJoints();
  bool CheckAnimations();
  bool ReadPoses(IQModel_t& model);
  void ReadVertexArrays(IQModel_t& model);

  Bytes bytes_;
  const char* modName_;
  int64_t fileSize_ = 0;
  int64_t ofsText_ = 0;
  int numText_ = 0;
  int numVertexes_ = 0, numTriangles_ = 0, numJoints_ = 0, numPoses_ = 0, numFrames_ = 0;
  bool hasPoses_ = false;
};

// PoseTransform applies only scale[0], so the three must roughly agree. Scales 1, 1.5, 1.2 pass;
// 1, 2, 1 fail, as a gap of exactly 1 is too wide.
bool ScaleIsUniform(const float scale[3]) {
  // In floating point, so that NaN and huge values make no undefined conversion: within 1 of each
  // other as the truncating test allowed, and finite.
  for (int k = 0; k < 3; k++)
    if (!std::isfinite(scale[k])) return false;
  return !(scale[0] < 0) && std::fabs(scale[0] - scale[1]) < 1 &&
         std::fabs(scale[1] - scale[2]) < 1;
}

// The caller must have passed channels 7 to 9 through ScaleIsUniform, because 8 and 9 are dropped
// here.
void PoseTransform(const float channels[kChannels], transform_t& out) {
  quat_t rotation = {channels[3], channels[4], channels[5], channels[6]};
  TransformFromQuat(out, rotation);
  TransformScale(out, channels[7]);
  TransformTranslate(out, channels);
}

// Also establishes that there are vertices: at least one array is required, and its data section
// is refused when the vertex count is zero or negative. An array takes at least one byte per
// vertex, so the file size limits the vertex count and the later allocations too.
bool IqmReader::CheckVertexArrays() {
  const int count = Header(NUM_VERTEXARRAYS);
  const int64_t ofs = Header(OFS_VERTEXARRAYS);
  if (BadSection(ofs, count, 20, "vertexarray")) return false;
  for (int i = 0; i < count; i++) {
    const int64_t at = ofs + 20 * static_cast<int64_t>(i);
    // Read unsigned, so that a negative type cannot pass the type <= COLOR test and index the
    // table.
    const uint32_t type = bytes_.Word(at);
    const int format = bytes_.Int(at + 8);
    const int size = bytes_.Int(at + 12);
    if (size < 1 || size > 4) {
      Log::Warn("R_LoadIQM: %s contains an invalid vertexarray size.", modName_);
      return false;
    }
    int elementSize;
    switch (format) {
      case BYTE:
      case UBYTE:
        elementSize = 1;
        break;
      case INT:
      case UINT:
      case FLOAT:
        elementSize = 4;
        break;
      default:
        Log::Warn("R_LoadIQM: file %s uses an unsupported vertex format.", modName_);
        return false;
    }
    if (BadSection(bytes_.Int(at + 16), static_cast<int64_t>(numVertexes_) * size, elementSize,
                   "vertexarray"))
      return false;
    // Types above COLOR have no fixed layout; they need only a valid section, and ReadVertexArrays
    // skips them.
    if (type <= COLOR &&
        (kStandardArrays[type].format != format || kStandardArrays[type].size != size)) {
      Log::Warn("R_LoadIQM: file %s uses an unsupported vertex format.", modName_);
      return false;
    }
  }
  return true;
}

// Needs the triangle section already checked, since it reads the meshes' indexes from it.
bool IqmReader::CheckMeshes() {
  const int count = Header(NUM_MESHES);
  const int64_t ofs = Header(OFS_MESHES);
  if (BadSection(ofs, count, 24, "mesh")) return false;
  const int64_t ofsTriangles = Header(OFS_TRIANGLES);
  for (int i = 0; i < count; i++) {
    const int64_t at = ofs + 24 * static_cast<int64_t>(i);
    // Widened from unsigned words so the sums below cannot wrap: in 32 bits, first 1 plus count
    // 0xFFFFFFFF would be 0 and pass.
    const int64_t firstVertex = bytes_.Word(at + 8), numVertexes = bytes_.Word(at + 12);
    const int64_t firstTriangle = bytes_.Word(at + 16), numTriangles = bytes_.Word(at + 20);
    bool good = firstVertex < numVertexes_ && firstVertex + numVertexes <= numVertexes_ &&
                firstTriangle < numTriangles_ && firstTriangle + numTriangles <= numTriangles_ &&
                GoodName(bytes_.Word(at)) && GoodName(bytes_.Word(at + 4));
    // The CPU path rebases a mesh's indexes on its first vertex: they must stay inside it.
    for (int64_t t = 3 * firstTriangle; good && t < 3 * (firstTriangle + numTriangles); t++) {
      const int64_t index = bytes_.Word(ofsTriangles + 4 * t);
      good = index >= firstVertex && index < firstVertex + numVertexes;
    }
    if (!good) {
      Log::Warn("R_LoadIQM: file %s contains an invalid mesh.", modName_);
      return false;
    }
  }
  return true;
}

bool IqmReader::CheckJoints() {
  if (numJoints_ == 0) return true;
  const int64_t ofs = Header(OFS_JOINTS);
  if (BadSection(ofs, numJoints_, 48, "joint")) return false;
  for (int i = 0; i < numJoints_; i++) {
    const int64_t at = ofs + 48 * static_cast<int64_t>(i);
    const int parent = bytes_.Int(at + 4);
    // Only the range is tested here, with -1 for a root; Read later demands that a parent come
    // before its child.
    if (parent < -1 || parent >= numJoints_ || !GoodName(bytes_.Word(at))) {
      Log::Warn("R_LoadIQM: file %s contains an invalid joint.", modName_);
      return false;
    }
    float scale[3];
    bytes_.Floats(at + 36, scale, 3);
    if (!ScaleIsUniform(scale)) {
      Log::Warn("R_LoadIQM: file %s contains an invalid scale: %f %f %f", modName_, scale[0],
                scale[1], scale[2]);
      return false;
    }
  }
  return true;
}

bool IqmReader::CheckAnimations() {
  const int count = Header(NUM_ANIMS);
  const int64_t ofs = Header(OFS_ANIMS);
  if (BadSection(ofs, count, 20, "animation")) return false;
  for (int i = 0; i < count; i++) {
    const int64_t at = ofs + 20 * static_cast<int64_t>(i);
    const int64_t first = bytes_.Word(at + 4), frames = bytes_.Word(at + 8);
    if (frames == 0) {
      Log::Warn("file %s has animation with no frames", modName_);
      return false;
    }
    if (!GoodName(bytes_.Word(at))) {
      Log::Warn("R_LoadIQM: file %s has an animation whose name is outside its text.", modName_);
      return false;
    }
    if (first + frames > numFrames_) {
      Log::Warn("R_LoadIQM: file %s has an animation past its frames.", modName_);
      return false;
    }
    if (!hasPoses_) {
      Log::Warn("R_LoadIQM: file %s has an animation without poses.", modName_);
      return false;
    }
  }
  return true;
}

bool IqmReader::ReadPoses(IQModel_t& model) {
  // The table stays empty here; no animation can depend on it, as CheckAnimations demands poses
  // and at least one frame.
  if (!hasPoses_ || numFrames_ <= 0) return true;
  // Counts the 16-bit values one frame holds: a value is stored only for a channel whose mask bit
  // is set. Masks 0x3FF and 0x7 give 10 + 3 = 13 values, 26 bytes a frame, so 100 frames take
  // 2600.
  int64_t channels = 0;
  for (int p = 0; p < numPoses_; p++)
    channels += std::popcount(bytes_.Word(Header(OFS_POSES) + 88 * static_cast<int64_t>(p) + 4) &
                              ((1u << kChannels) - 1));
  // When no channel is animated the frames take no bytes, so the file size alone would not limit
  // this table.
  if (static_cast<int64_t>(numFrames_) * numPoses_ > kIqmMaxPoses) {
    Log::Warn("R_LoadIQM: file %s has more poses than a model may (%d frames).", modName_,
              numFrames_);
    return false;
  }
  // Without stored values nothing is read through the frame offset, so it may hold anything.
  if (channels > 0 && BadSection(Header(OFS_FRAMES), numFrames_ * channels, 2, "frame"))
    return false;
  model.poses.resize(static_cast<std::size_t>(numFrames_) * numPoses_);
  // One cursor runs through all frames without further checks. The loops must take frames, then
  // poses, then channels, advancing only on a set mask bit, to match the stored order and the size
  // tested above.
  int64_t value = Header(OFS_FRAMES);
  for (int f = 0; f < numFrames_; f++)
    for (int p = 0; p < numPoses_; p++) {
      const int64_t at = Header(OFS_POSES) + 88 * static_cast<int64_t>(p);
      const uint32_t mask = bytes_.Word(at + 4);
      float channel[kChannels];
      for (int c = 0; c < kChannels; c++) {
        // The base value stands when the mask bit is clear; otherwise stored times factor is
        // added: base 1, factor 0.5 and stored 4 give 3.
        channel[c] = bytes_.Float(at + 8 + 4 * c);
        if (mask & (1u << c)) {
          channel[c] += bytes_.Short(value) * bytes_.Float(at + 48 + 4 * c);
          value += 2;
        }
      }
      if (!ScaleIsUniform(&channel[7])) {
        Log::Warn("R_LoadIQM: file %s contains an invalid scale.", modName_);
        return false;
      }
      PoseTransform(channel, model.poses[static_cast<std::size_t>(f) * numPoses_ + p]);
    }
  return true;
}

// Runs after CheckVertexArrays, which has fixed the layouts and proved the data inside the file.
// When a type occurs twice, the later array overwrites the earlier.
void IqmReader::ReadVertexArrays(IQModel_t& model) {
  const std::size_t n = numVertexes_;
  model.positions.assign(3 * n, 0.0f);
  model.normals.assign(3 * n, 0.0f);
  model.tangents.assign(3 * n, 0.0f);
  model.bitangents.assign(3 * n, 0.0f);
  model.texcoords.assign(2 * n, 0.0f);
  model.blendIndexes.assign(4 * n, 0);
  model.blendWeights.assign(4 * n, 0);
  model.colors.assign(4 * n, 0);
  bool weighted = false;
  for (int i = 0; i < Header(NUM_VERTEXARRAYS); i++) {
    const int64_t at = Header(OFS_VERTEXARRAYS) + 20 * static_cast<int64_t>(i);
    const uint32_t type = bytes_.Word(at);
    const int64_t data = bytes_.Int(at + 16);
    switch (type) {
      case POSITION:
        bytes_.Floats(data, model.positions.data(), static_cast<int>(3 * n));
        break;
      case TEXCOORD:
        bytes_.Floats(data, model.texcoords.data(), static_cast<int>(2 * n));
        break;
      case NORMAL:
        bytes_.Floats(data, model.normals.data(), static_cast<int>(3 * n));
        break;
      case TANGENT:
        for (std::size_t v = 0; v < n; v++) {
          // The fourth component is the handedness: it scales the bitangent and is not kept, as
          // tangents hold three floats per vertex.
          float tangent[4];
          bytes_.Floats(data + 16 * static_cast<int64_t>(v), tangent, 4);
          float* t = &model.tangents[3 * v];
          const float* normal = &model.normals[3 * v];
          VectorCopy(tangent, t);
          // From the normals read so far: an array of normals after this one leaves them zero.
          CrossProduct(normal, t, &model.bitangents[3 * v]);
          VectorScale(&model.bitangents[3 * v], tangent[3], &model.bitangents[3 * v]);
        }
        break;
      case BLENDINDEXES:
        std::memcpy(model.blendIndexes.data(), bytes_.At(data), 4 * n);
        break;
      case BLENDWEIGHTS:
        weighted = true;
        // Only the last three weights count: 50, 30 and 20 make the first 155.
        for (std::size_t v = 0; v < n; v++) {
          uint8_t* w = &model.blendWeights[4 * v];
          std::memcpy(w, bytes_.At(data + 4 * static_cast<int64_t>(v)), 4);
          // The four sum to 255 whatever the file says of the first.
          w[0] = static_cast<uint8_t>(255 - (w[1] + w[2] + w[3]));
        }
        break;
      case COLOR:
        std::memcpy(model.colors.data(), bytes_.At(data), 4 * n);
        break;
      default:
        break;
    }
  }
  // Without weights the first influence takes the full 255, tying each vertex to its first blend
  // index, which is joint 0 if the file has no indexes either.
  if (!weighted)
    for (std::size_t v = 0; v < n; v++) model.blendWeights[4 * v] = 255;

  ClearBounds(model.bounds[0], model.bounds[1]);
  for (std::size_t v = 0; v < n; v++)
    AddPointToBounds(&model.positions[3 * v], model.bounds[0], model.bounds[1]);
  model.internalScale = BoundsMaxExtent(model.bounds[0], model.bounds[1]);
  // A model with no extent, such as a single point, is left undivided to avoid dividing by zero.
  // With an extent of 64, a coordinate of 32 becomes 0.5.
  if (model.internalScale > 0)
    for (float& c : model.positions) c /= model.internalScale;
}

std::unique_ptr<IQModel_t> IqmReader::Read(std::size_t size) {
  // The header fields are read without checks, so this must come first.
  if (size < static_cast<std::size_t>(kIqmHeaderSize))
    return Refuse("R_LoadIQModel: file size of %s is too small.");
  if (std::memcmp(bytes_.At(0), kMagic, sizeof kMagic) != 0)
    return Refuse("R_LoadIQModel: file %s doesn't contain an IQM header.");
  if (Header(VERSION) != kIqmVersion)
    return Refuse("R_LoadIQM: %s is a unsupported IQM version (%d), only version %d is supported.",
                  Header(VERSION), kIqmVersion);
  // Read unsigned, so a declared size of 2^31 or more counts as too large rather than negative.
  // After this test each offset within the file fits an int.
  fileSize_ = bytes_.Word(FILESIZE);
  if (fileSize_ > static_cast<int64_t>(size) || fileSize_ > kIqmMaxFileSize)
    return Refuse("R_LoadIQM: %s has an invalid file size %d.", Header(FILESIZE));

  numVertexes_ = Header(NUM_VERTEXES);
  numTriangles_ = Header(NUM_TRIANGLES);
  numJoints_ = Header(NUM_JOINTS);
  numFrames_ = Header(NUM_FRAMES);
  numText_ = Header(NUM_TEXT);
  ofsText_ = Header(OFS_TEXT);
  // Names are looked up in the text block, so it must lie in the file (no text: no names).
  if (numText_ != 0 && BadSection(ofsText_, numText_, 1, "text")) return nullptr;
  if (numText_ < 0) numText_ = 0;
  if (!CheckVertexArrays()) return nullptr;

  const int64_t ofsTriangles = Header(OFS_TRIANGLES);
  if (BadSection(ofsTriangles, numTriangles_, 12, "triangle")) return nullptr;
  // The unsigned comparison also refuses indexes with the top bit set. numVertexes_ is known to be
  // positive by now.
  for (int64_t t = 0; t < 3 * static_cast<int64_t>(numTriangles_); t++)
    if (bytes_.Word(ofsTriangles + 4 * t) >= static_cast<uint32_t>(numVertexes_)) return nullptr;
  if (!CheckMeshes() || !CheckJoints()) return nullptr;

  hasPoses_ = Header(OFS_POSES) != 0;
  numPoses_ = hasPoses_ ? Header(NUM_POSES) : 0;
  if (hasPoses_ && BadSection(Header(OFS_POSES), numPoses_, 88, "pose")) return nullptr;
  // One pose per joint lets the pose table be indexed by joint.
  if (hasPoses_ && numPoses_ != numJoints_)
    return Refuse("R_LoadIQM: file %s has %d poses for %d joints.", numPoses_, numJoints_);
  const bool hasBounds = Header(OFS_BOUNDS) != 0;
  if (hasBounds && BadSection(Header(OFS_BOUNDS), numFrames_, 32, "bounds")) return nullptr;
  const bool hasAnims = Header(OFS_ANIMS) != 0;
  if (hasAnims && !CheckAnimations()) return nullptr;

  auto model = std::make_unique<IQModel_t>();
  model->num_vertexes = numVertexes_;
  model->num_triangles = numTriangles_;
  model->num_frames = numFrames_;
  model->num_joints = numJoints_;

  // Bind pose: each joint after its parent, composed into model space.
  model->jointParents.resize(numJoints_);
  model->joints.resize(numJoints_);
  for (int i = 0; i < numJoints_; i++) {
    const int64_t at = Header(OFS_JOINTS) + 48 * static_cast<int64_t>(i);
    const int parent = bytes_.Int(at + 4);
    // Parents must come first: the concatenation below needs the parent already in model space. A
    // joint naming itself is refused as well.
    if (parent >= i)
      return Refuse("R_LoadIQModel: file %s contains an invalid parent joint number.");
    float channel[kChannels];
    bytes_.Floats(at + 8, channel, kChannels);
    transform_t& joint = model->joints[i];
    PoseTransform(channel, joint);
    if (parent >= 0) TransformConcat(joint, model->joints[parent], joint);
    model->jointParents[i] = parent;
    model->jointNames.push_back(Name(bytes_.Word(at)));
  }
  if (!ReadPoses(*model)) return nullptr;
  ReadVertexArrays(*model);
  // Skinning reads the bone of every index: each must name a joint (joint 0 of a model without
  // any, whose bones are all the identity).
  for (uint8_t index : model->blendIndexes)
    if (index >= std::max(numJoints_, 1))
      return Refuse("R_LoadIQM: file %s has a blend index past its joints (%d).",
                    static_cast<int>(index));

  model->triangles.resize(3 * static_cast<std::size_t>(numTriangles_));
  for (std::size_t t = 0; t < model->triangles.size(); t++)
    model->triangles[t] = static_cast<int>(bytes_.Word(ofsTriangles + 4 * static_cast<int64_t>(t)));

  for (int i = 0; i < Header(NUM_MESHES); i++) {
    const int64_t at = Header(OFS_MESHES) + 24 * static_cast<int64_t>(i);
    srfIQModel_t& surface = model->surfaces.emplace_back();
    surface.model = model.get();
    // Name offset 0 means unnamed and leaves the string empty.
    if (const uint32_t name = bytes_.Word(at)) surface.name = Name(name);
    surface.material = Name(bytes_.Word(at + 4));
    surface.first_vertex = bytes_.Int(at + 8);
    surface.num_vertexes = bytes_.Int(at + 12);
    surface.first_triangle = bytes_.Int(at + 16);
    surface.num_triangles = bytes_.Int(at + 20);
  }

  if (hasBounds) {
    // Filled before the animations, which take pointers into it. Of the 32 bytes per frame only
    // the first 24, mins and maxs, are read.
    model->frameBounds.resize(numFrames_);
    for (int f = 0; f < numFrames_; f++)
      bytes_.Floats(Header(OFS_BOUNDS) + 32 * static_cast<int64_t>(f),
                    &model->frameBounds[f].bounds[0][0], 6);
  }
  if (hasAnims)
    for (int i = 0; i < Header(NUM_ANIMS); i++) {
      const int64_t at = Header(OFS_ANIMS) + 20 * static_cast<int64_t>(i);
      IQAnim_t& anim = model->anims.emplace_back();
      anim.name = Name(bytes_.Word(at));
      anim.first_frame = bytes_.Int(at + 4);
      anim.num_frames = bytes_.Int(at + 8);
      anim.num_joints = numJoints_;
      anim.framerate = bytes_.Float(at + 12);
      anim.flags = bytes_.Int(at + 16);
      anim.model = model.get();
      // Points into model->poses, which must not be resized from here on. With 20 joints, an
      // animation starting at frame 10 begins at entry 200.
      anim.poses = model->poses.data() + static_cast<std::size_t>(anim.first_frame) * numJoints_;
      anim.bounds = hasBounds ? model->frameBounds.data() + anim.first_frame : nullptr;
    }
  return model;
}

}  // namespace

std::unique_ptr<IQModel_t> R_ReadIQModel(std::span<const uint8_t> file, const char* modName) {
  return IqmReader(file, modName).Read(file.size());
}

std::vector<iqmAnimationName_t> R_IQMAnimationNames(const IQModel_t& model, const char* modName) {
  std::vector<iqmAnimationName_t> names;
  // A sole animation gets two entries, both with index 0: for model m.iqm with animation run,
  // m.iqm and m.iqm:run.
  if (model.anims.size() == 1) names.push_back({modName, 0});
  for (std::size_t i = 0; i < model.anims.size(); i++) {
    std::string name = std::string(modName) + ":" + model.anims[i].name;
    // A model name of 60 characters with the animation walk makes 65 and is cut to 63, ending in
    // :wa.
    if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
    names.push_back({name, static_cast<int>(i)});
  }
  return names;
}
