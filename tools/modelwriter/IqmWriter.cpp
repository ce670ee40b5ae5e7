/*
 * Lays out a skeletal model as a binary INTERQUAKEMODEL file held in one string. WriteIqm checks
 * the model, then IqmLayout reserves a zeroed header and appends the sections behind it, filling
 * in each count and offset as the section is reached. Names are gathered before anything else is
 * appended, since later records refer to them by their offset in the text block. Patches run over
 * the finished bytes, and truncation comes last.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "SkeletalCheck.h"
#include "SkeletalDescription.h"

namespace ModelWriter {
namespace {

constexpr int kHeaderSize = 124;
constexpr int kVersion = 2;
constexpr std::uint32_t kCustomType = 0x10;  // plus the offset of the array's name in the text
constexpr std::uint32_t kUnsignedByte = 1;
constexpr std::uint32_t kFloat = 7;
constexpr std::uint32_t kLoop = 1;
constexpr int kChannels = 10;

// Record sizes, and where each section's offset and count sit in the header.
struct Section {
  const char* name;
  int recordSize;
  int countField;
  int offsetField;
};
// These numbers must agree with what the Put methods write. A mesh record, for example, is six
// 4-byte words, hence 24, with its count at header byte 36 and its offset at 40. Bounds have no
// count of their own and use the frame count at 92.
constexpr Section kSections[] = {
    {"vertexarray", 20, 44, 52}, {"triangle", 12, 56, 60}, {"mesh", 24, 36, 40},
    {"joint", 48, 68, 72},       {"pose", 88, 76, 80},     {"anim", 20, 84, 88},
    {"bounds", 32, 92, 104},
};

class Bytes {
 public:
  std::size_t Size() const { return data_.size(); }
  std::string& Data() { return data_; }
  // Appends the low bytes of the value, lowest first, whatever the host's byte order: 0x1234 with
  // size 2 becomes 34 12.
  void Word(std::uint32_t value, int size = 4) {
    for (int i = 0; i < size; i++) data_ += static_cast<char>((value >> (8 * i)) & 0xff);
  }
  void Float(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Word(bits);
  }
  template <std::size_t N>
  void Floats(const std::array<float, N>& values) {
    for (float f : values) Float(f);
  }
  // Overwrites four bytes that must already exist; the buffer does not grow here.
  void Set(std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; i++) data_[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  }
  std::uint32_t Get(std::size_t at) const {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; i--) value = (value << 8) | static_cast<unsigned char>(data_[at + i]);
    return value;
  }
  void Align() {
    while (data_.size() % 4) data_ += '\0';
  }

 private:
  std::string data_;
};

// Names packed one after another, each terminated; offset 0 is the empty name.
class Text {
 public:
  // A repeated name gets the offset of its first copy. In a fresh block 'body' lands at 1 and
  // takes five bytes with its terminator, so the next new name lands at 6.
  std::uint32_t Add(const std::string& name) {
    if (name.empty()) return 0;
    const auto found = offsets_.find(name);
    if (found != offsets_.end()) return found->second;
    const auto offset = static_cast<std::uint32_t>(text_.size());
    text_ += name;
    text_ += '\0';
    offsets_[name] = offset;
    return offset;
  }
  const std::string& Block() const { return text_; }

 private:
  std::string text_{'\0'};
  std::map<std::string, std::uint32_t> offsets_;
};

// The order here fixes the bits of the pose mask: 0 to 2 translation, 3 to 6 rotation, 7 to 9
// scale.
std::array<float, kChannels> Channels(const Pose& pose) {
  return {pose.translate[0], pose.translate[1], pose.translate[2], pose.rotate[0], pose.rotate[1],
          pose.rotate[2],    pose.rotate[3],    pose.scale[0],     pose.scale[1],  pose.scale[2]};
}

// Weights as bytes that sum to 255, heaviest first, as the format's blend arrays hold them.
void BlendBytes(const SkinnedVertex& vertex, std::array<std::uint8_t, 4>& indexes,
                std::array<std::uint8_t, 4>& weights) {
  std::vector<Influence> sorted = vertex.influences;
  // Stable, so equal weights keep their order and repeated calls for one vertex give the same
  // slots.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Influence& a, const Influence& b) { return a.weight > b.weight; });
  indexes = {};
  weights = {};
  int sum = 0;
  // At most four influences may arrive, because k indexes arrays of four; unused slots stay 0.
  for (std::size_t k = 0; k < sorted.size(); k++) {
    indexes[k] = static_cast<std::uint8_t>(sorted[k].joint);
    weights[k] =
        static_cast<std::uint8_t>(std::clamp(std::lround(sorted[k].weight * 255), 0L, 255L));
    sum += weights[k];
  }
  // The first slot absorbs the rounding error. Two weights of 0.5 both round to 128, which sums to
  // 256, so the first drops to 127. A vertex without influences keeps four zeros.
  if (!sorted.empty())
    weights[0] = static_cast<std::uint8_t>(std::clamp(weights[0] + 255 - sum, 0, 255));
}

class IqmLayout {
 public:
  explicit IqmLayout(const SkeletalModel& model) : model_(model) {}

  // Call it once per layout: the buffer is moved out at the end, and the array list is not reset.
  std::string Write() {
    out_.Data().assign(kHeaderSize, '\0');
    out_.Data().replace(0, 16, std::string("INTERQUAKEMODEL\0", 16));
    out_.Set(16, kVersion);
    // Every name used later must be added here. Afterwards Add only looks names up; a new one
    // would get an offset beyond the block already copied to the output.
    for (const SkinnedMesh& mesh : model_.meshes) {
      text_.Add(mesh.name);
      text_.Add(mesh.material);
    }
    for (const Joint& joint : model_.joints) text_.Add(joint.name);
    for (const Animation& animation : model_.animations) text_.Add(animation.name);
    const std::uint32_t customName = model_.customArray ? text_.Add("fade") : 0;

    // Place records the current end of the buffer, so it has to run before the section's bytes are
    // appended. The count is the text length without the padding that follows.
    Place(32, 28, static_cast<std::uint32_t>(text_.Block().size()));
    out_.Data() += text_.Block();
    out_.Align();
    PutMeshes();
    PutVertexArrays(customName);
    PutTriangles();
    PutJoints();
    PutAnimations();
    // The size is stored before patches and truncation, so a patch can replace it, and a shortened
    // file still states its full length.
    out_.Set(20, static_cast<std::uint32_t>(out_.Size()));
    for (const RecordPatch& patch : model_.patches) Apply(patch);
    std::string bytes = std::move(out_.Data());
    if (model_.truncate && *model_.truncate < bytes.size()) bytes.resize(*model_.truncate);
    return bytes;
  }

 private:
  // Writes a count and the offset where the section starts.
  void Place(int offsetField, int countField, std::uint32_t count) {
    out_.Set(countField, count);
    // An empty section gets offset 0 instead of a position with nothing at it.
    out_.Set(offsetField, count ? static_cast<std::uint32_t>(out_.Size()) : 0);
  }

  void PutMeshes() {
    Place(40, 36, static_cast<std::uint32_t>(model_.meshes.size()));
    // Running totals give each mesh its first vertex and triangle in the shared lists: after a
    // mesh with 4 vertices, the next one starts at vertex 4.
    std::uint32_t vertex = 0, triangle = 0;
    for (const SkinnedMesh& mesh : model_.meshes) {
      out_.Word(text_.Add(mesh.name));
      out_.Word(text_.Add(mesh.material));
      out_.Word(vertex);
      out_.Word(static_cast<std::uint32_t>(mesh.vertices.size()));
      out_.Word(triangle);
      out_.Word(static_cast<std::uint32_t>(mesh.triangles.size()));
      vertex += static_cast<std::uint32_t>(mesh.vertices.size());
      triangle += static_cast<std::uint32_t>(mesh.triangles.size());
    }
    // PutVertexArrays writes this total to the header, so PutMeshes must run first.
    vertexCount_ = vertex;
  }

  template <typename Put>
  void Array(std::uint32_t type, std::uint32_t format, std::uint32_t size, Put put) {
    // The offset is noted before the data goes out. Vertices follow in mesh order, which the
    // first-vertex numbers from PutMeshes rely on.
    arrays_.push_back({type, format, size, static_cast<std::uint32_t>(out_.Size())});
    for (const SkinnedMesh& mesh : model_.meshes)
      for (const SkinnedVertex& vertex : mesh.vertices) put(vertex);
    out_.Align();
  }

  void PutVertexArrays(std::uint32_t customName) {
    Array(0, kFloat, 3, [&](const SkinnedVertex& v) { out_.Floats(v.position); });
    Array(1, kFloat, 2, [&](const SkinnedVertex& v) { out_.Floats(std::array{v.s, v.t}); });
    Array(2, kFloat, 3, [&](const SkinnedVertex& v) { out_.Floats(v.normal); });
    Array(3, kFloat, 4, [&](const SkinnedVertex& v) { out_.Floats(v.tangent); });
    // Scratch space for both blend arrays. Each pass computes indexes and weights together and
    // writes one of them, so slot k of both arrays refers to the same influence.
    std::array<std::uint8_t, 4> indexes, weights;
    Array(4, kUnsignedByte, 4, [&](const SkinnedVertex& v) {
      BlendBytes(v, indexes, weights);
      for (std::uint8_t b : indexes) out_.Word(b, 1);
    });
    Array(5, kUnsignedByte, 4, [&](const SkinnedVertex& v) {
      BlendBytes(v, indexes, weights);
      for (std::uint8_t b : weights) out_.Word(b, 1);
    });
    Array(6, kUnsignedByte, 4, [&](const SkinnedVertex& v) {
      for (std::uint8_t b : v.color) out_.Word(b, 1);
    });
    if (model_.customArray)
      Array(kCustomType + customName, kFloat, 1,
            [&](const SkinnedVertex& v) { out_.Float(v.s * v.t); });
    out_.Set(48, vertexCount_);
    // The records come after the vertex data because their offsets are known only once each array
    // has been placed. The second word of each record is 0.
    Place(52, 44, static_cast<std::uint32_t>(arrays_.size()));
    for (const VertexArray& array : arrays_)
      for (std::uint32_t field : {array.type, 0u, array.format, array.size, array.offset})
        out_.Word(field);
  }

  void PutTriangles() {
    std::uint32_t count = 0;
    for (const SkinnedMesh& mesh : model_.meshes)
      count += static_cast<std::uint32_t>(mesh.triangles.size());
    Place(60, 56, count);
    std::uint32_t first = 0;
    for (const SkinnedMesh& mesh : model_.meshes) {
      // Triangles count vertices within their own mesh, while the file counts across all meshes.
      // If the first mesh has 4 vertices, index 0 of the second is written as 4.
      for (const auto& triangle : mesh.triangles)
        for (int index : triangle) out_.Word(first + static_cast<std::uint32_t>(index));
      first += static_cast<std::uint32_t>(mesh.vertices.size());
    }
  }

  void PutJoints() {
    Place(72, 68, static_cast<std::uint32_t>(model_.joints.size()));
    for (const Joint& joint : model_.joints) {
      out_.Word(text_.Add(joint.name));
      // A negative parent keeps its bit pattern, so -1 is stored as 0xffffffff.
      out_.Word(static_cast<std::uint32_t>(joint.parent));
      out_.Floats(joint.bind.translate);
      out_.Floats(joint.bind.rotate);
      out_.Floats(joint.bind.scale);
    }
  }

  // One pose record per joint over all animations' frames: a channel that changes is stored as
  // 16-bit steps between its smallest and largest value.
  void PutAnimations() {
    // Pose, animation, frame and bounds fields in the header then stay 0, so a patch to one of
    // those sections is refused.
    if (model_.animations.empty()) return;
    // Flattens all animations into one frame list by pointer, without copying poses; the order
    // matches the first-frame numbers written below.
    std::vector<const std::vector<Pose>*> frames;
    for (const Animation& animation : model_.animations)
      for (const auto& frame : animation.frames) frames.push_back(&frame);
    const std::size_t joints = model_.joints.size();
    std::vector<std::array<float, kChannels>> offset(joints), scale(joints);
    std::vector<std::uint32_t> mask(joints, 0);
    std::uint32_t channels = 0;
    for (std::size_t j = 0; j < joints; j++)
      for (int c = 0; c < kChannels; c++) {
        // Animations may all have zero frames; the bind pose then supplies the constant channel
        // values.
        float low =
            frames.empty() ? Channels(model_.joints[j].bind)[c] : Channels((*frames[0])[j])[c];
        float high = low;
        for (const auto* frame : frames) {
          low = std::min(low, Channels((*frame)[j])[c]);
          high = std::max(high, Channels((*frame)[j])[c]);
        }
        offset[j][c] = low;
        // A channel running from -1 to 3 gets a step of 4/65535, so -1 is stored as 0 and 3 as
        // 65535. A reader gets the value back as offset plus step times scale.
        scale[j][c] = (high - low) / 65535.0f;
        // A constant channel has scale 0 and takes no frame data; its offset alone holds the
        // value. Leaving its bit clear also keeps the division by scale below from dividing by
        // zero.
        if (high > low) {
          mask[j] |= 1u << c;
          channels++;
        }
      }

    Place(80, 76, static_cast<std::uint32_t>(joints));
    for (std::size_t j = 0; j < joints; j++) {
      out_.Word(static_cast<std::uint32_t>(model_.joints[j].parent));
      out_.Word(mask[j]);
      out_.Floats(offset[j]);
      out_.Floats(scale[j]);
    }
    Place(88, 84, static_cast<std::uint32_t>(model_.animations.size()));
    // Animations of 10 and 5 frames start at frames 0 and 10, and the final total becomes the
    // frame count.
    std::uint32_t first = 0;
    for (const Animation& animation : model_.animations) {
      out_.Word(text_.Add(animation.name));
      out_.Word(first);
      out_.Word(static_cast<std::uint32_t>(animation.frames.size()));
      out_.Float(animation.frameRate);
      out_.Word(animation.loop ? kLoop : 0);
      first += static_cast<std::uint32_t>(animation.frames.size());
    }
    out_.Set(92, first);
    // This is the number of 16-bit values in each frame, which a reader needs to step from one
    // frame to the next.
    out_.Set(96, channels);
    out_.Set(100, static_cast<std::uint32_t>(out_.Size()));
    // Frame, then joint, then channel, with unmasked channels skipped: 3 changing channels make 6
    // bytes per frame. An odd number of values overall is why Align follows.
    for (const auto* frame : frames)
      for (std::size_t j = 0; j < joints; j++)
        for (int c = 0; c < kChannels; c++)
          if (mask[j] & (1u << c))
            out_.Word(static_cast<std::uint32_t>(
                          std::lround((Channels((*frame)[j])[c] - offset[j][c]) / scale[j][c])),
                      2);
    out_.Align();
    out_.Set(104, static_cast<std::uint32_t>(out_.Size()));
    // One bounds record per frame, in the same order as the frame data.
    for (const Animation& animation : model_.animations)
      for (std::size_t f = 0; f < animation.frames.size(); f++) {
        const std::array<Vec3, 2> box = FrameBounds(model_, animation, f);
        out_.Floats(box[0]);
        out_.Floats(box[1]);
        const float xy =
            std::max({std::hypot(box[0][0], box[0][1]), std::hypot(box[1][0], box[1][1])});
        const float radius = std::max({std::hypot(box[0][0], box[0][1], box[0][2]),
                                       std::hypot(box[1][0], box[1][1], box[1][2])});
        out_.Float(xy);
        out_.Float(radius);
      }
  }

  void Apply(const RecordPatch& patch) {
    if (patch.section == "header") {
      // The patch writes four bytes, so the last offset allowed in the header is 120.
      if (patch.offset < 0 || patch.offset + 4 > kHeaderSize)
        throw DescriptionError("a patch names a place outside the header");
      out_.Set(patch.offset, patch.value);
      return;
    }
    for (const Section& section : kSections)
      if (patch.section == section.name) {
        // Count and start are read back from the header, so patches act in order and a later one
        // sees header fields as earlier ones left them.
        const std::uint32_t count = out_.Get(section.countField);
        if (patch.index < 0 || static_cast<std::uint32_t>(patch.index) >= count ||
            patch.offset < 0 || patch.offset + 4 > section.recordSize)
          throw DescriptionError("a patch names a place outside the " + patch.section + " section");
        // For mesh index 1 and offset 4, the target is the section start plus 24 plus 4, the
        // second mesh's material.
        out_.Set(out_.Get(section.offsetField) +
                     static_cast<std::size_t>(section.recordSize) * patch.index + patch.offset,
                 patch.value);
        return;
      }
    throw DescriptionError("a patch names an unknown section '" + patch.section + "'");
  }

  struct VertexArray {
    std::uint32_t type, format, size, offset;
  };

  // Held by reference, so the model must outlive the layout.
  const SkeletalModel& model_;
  Bytes out_;
  Text text_;
  std::vector<VertexArray> arrays_;
  std::uint32_t vertexCount_ = 0;
};

}  // namespace

std::string WriteIqm(const SkeletalModel& model) {
  CheckSkeletal(model);
  // An empty name would get text offset 0 without any error, so it is refused before layout
  // begins.
  for (const Joint& joint : model.joints)
    if (joint.name.empty()) throw DescriptionError("a joint needs a name");
  return IqmLayout(model).Write();
}

}  // namespace ModelWriter
