/*
 * Parses the text of an MD5 animation token by token into an MD5Animation. R_ReadMD5Animation
 * checks the header, sizes the per-frame arrays from its counts, then runs the readers for
 * hierarchy, bounds, base frame and frames, stopping at the first that fails. They share one
 * AnimText whose cursor moves on with each token, so the order of the calls is the order of the
 * file. After a failure the output may be partly filled and is not fit for use.
 */
#include "engine/renderer/models/animations/Md5Animation.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/core/Tokenizer.h"

namespace {

// A value takes at least a digit and a blank: a count the rest of the text cannot hold allocates
// nothing.
constexpr std::size_t kShortestValue = 2;

// Borrows both text and name, which must outlive it.
class AnimText {
 public:
  AnimText(const char* text, const char* name) : cursor_(text), name_(name) {}

  const char* Token() { return COM_ParseExt(&cursor_, true); }

  bool Expect(const char* keyword) {
    const char* token = Token();
    if (T_stricmp(token, keyword) == 0) return true;
    Log::Warn("RE_RegisterAnimation: expected '%s' found '%s' in model '%s'", keyword, token,
              name_);
    return false;
  }
  // A token that is no number reads as 0, as strtol and strtod define it, and raises no error
  // here.
  long Integer() { return std::strtol(Token(), nullptr, 10); }
  float Float() { return static_cast<float>(std::strtod(Token(), nullptr)); }
  bool Vector(float out[3]) {
    if (!Expect("(")) return false;
    for (int k = 0; k < 3; k++) out[k] = Float();
    return Expect(")");
  }
  // With 100 characters left, 50 values pass and 51 do not.
  bool Holds(int64_t values) const {
    const std::size_t left = cursor_ ? std::strlen(cursor_) : 0;
    return values >= 0 && static_cast<uint64_t>(values) <= left / kShortestValue;
  }
  const char* Name() const { return name_; }

 private:
  const char* cursor_;
  const char* name_;
};

// The text gives x, y and z; w follows from unit length, taking the negative root. For (0, 0, 0) w
// is -1. A sum pushed past 1 by rounding gives 0, where the root would be NaN.
void CompleteQuat(quat_t q) {
  const float sum = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
  q[3] = sum > 1.0f ? 0.0f : -std::sqrt(1.0f - sum);
}

bool ReadHierarchy(AnimText& text, MD5Animation& anim) {
  if (!text.Expect("hierarchy") || !text.Expect("{")) return false;
  anim.channels.resize(anim.numChannels);
  for (MD5Channel& channel : anim.channels) {
    std::strncpy(channel.name, text.Token(), kMd5AnimNameSize - 1);
    channel.name[kMd5AnimNameSize - 1] = '\0';
    const long parent = text.Integer();
    const auto stored = static_cast<int16_t>(parent);
    // Comparing the narrowed value with the original refuses a parent that would wrap: 65536 would
    // otherwise pass as 0.
    if (stored != parent || stored < -1 || stored >= anim.numChannels)
      Sys::Drop(
          "RE_RegisterAnimation: '%s' has channel '%s' with bad parent index %i while "
          "numBones is %i",
          text.Name(), channel.name, static_cast<int>(stored), anim.numChannels);
    channel.parentIndex = stored;
    const long flags = text.Integer();
    const long offset = text.Integer();
    // The frames' values of the channel must lie inside each frame.
    const int animated = std::popcount(static_cast<unsigned>(flags) & 0x3fu);
    // Each of the low six flag bits that is set takes one value. With flags 7 and 10 components
    // per frame, 7 is the last offset allowed, as 7 + 3 = 10.
    if (offset < 0 || offset > anim.numAnimatedComponents - animated) {
      Log::Warn("RE_RegisterAnimation: '%s' has channel '%s' whose values pass a frame's",
                text.Name(), channel.name);
      return false;
    }
    channel.componentFlags = static_cast<uint8_t>(flags);
    channel.componentOffset = static_cast<uint16_t>(offset);
  }
  return text.Expect("}");
}

bool ReadBounds(AnimText& text, MD5Animation& anim) {
  if (!text.Expect("bounds") || !text.Expect("{")) return false;
  // One pair per frame is read, so a text with more pairs than numFrames fails at the closing
  // brace.
  for (MD5Frame& frame : anim.frames)
    if (!text.Vector(frame.bounds[0]) || !text.Vector(frame.bounds[1])) return false;
  return text.Expect("}");
}

bool ReadBaseFrame(AnimText& text, MD5Animation& anim) {
  if (!text.Expect("baseframe") || !text.Expect("{")) return false;
  for (MD5Channel& channel : anim.channels) {
    if (!text.Vector(channel.baseOrigin) || !text.Vector(channel.baseQuat)) return false;
    CompleteQuat(channel.baseQuat);
  }
  return text.Expect("}");
}

bool ReadFrames(AnimText& text, MD5Animation& anim) {
  for (int f = 0; f < anim.numFrames; f++) {
    if (!text.Expect("frame")) return false;
    const std::string number = std::to_string(f);
    const char* token = text.Token();
    // Compared as text, so frames must come in order from 0 and "007" does not pass for 7.
    if (number != token) {
      Log::Warn("RE_RegisterAnimation: expected '%i' found '%s' in model '%s'", f, token,
                text.Name());
      return false;
    }
    if (!text.Expect("{")) return false;
    // Frame f starts at f times the component count: with 10 components, frame 2 fills values 20
    // to 29.
    float* values =
        anim.components.data() + static_cast<std::size_t>(f) * anim.numAnimatedComponents;
    for (int i = 0; i < anim.numAnimatedComponents; i++) values[i] = text.Float();
    if (!text.Expect("}")) return false;
  }
  return true;
}

}  // namespace

bool R_ReadMD5Animation(const char* text, const char* name, MD5Animation& anim) {
  if (std::strncmp(text, "MD5Version", 10) != 0) {
    Log::Warn("RE_RegisterAnimation: unknown fileid for '%s'", name);
    return false;
  }
  AnimText md5(text, name);
  // Steps over the MD5Version keyword tested above, leaving the number next.
  md5.Token();
  const long version = md5.Integer();
  if (version != kMd5AnimVersion) {
    Log::Warn("RE_RegisterAnimation: '%s' has wrong version (%i should be %i)", name,
              static_cast<int>(version), kMd5AnimVersion);
    return false;
  }
  // In an MD5 file these two tokens are the commandline keyword and its quoted string; neither is
  // checked.
  md5.Token();
  md5.Token();
  if (!md5.Expect("numFrames")) return false;
  anim.numFrames = static_cast<uint16_t>(md5.Integer());
  // Tested after the narrowing to 16 bits, so a count of 65536 is refused as well.
  if (anim.numFrames == 0) {
    Log::Warn("model '%s' has animation with no frames", name);
    return false;
  }
  if (!md5.Expect("numJoints")) return false;
  anim.numChannels = static_cast<uint8_t>(md5.Integer());
  if (!md5.Expect("frameRate")) return false;
  anim.frameRate = static_cast<int16_t>(md5.Integer());
  if (!md5.Expect("numAnimatedComponents")) return false;
  const long components = md5.Integer();
  // Limiting components first keeps the product within int64_t and the cast below exact. Zero is
  // allowed and leaves the frames without values.
  if (components < 0 || components > INT32_MAX ||
      !md5.Holds(static_cast<int64_t>(components) * anim.numFrames)) {
    Log::Warn("RE_RegisterAnimation: '%s' has more animated components than its text holds", name);
    return false;
  }
  anim.numAnimatedComponents = static_cast<int32_t>(components);
  anim.frames.resize(anim.numFrames);
  anim.components.assign(static_cast<std::size_t>(components) * anim.numFrames, 0.0f);
  // ReadHierarchy has to precede ReadBaseFrame, which walks the channels it sized; the other two
  // fill the arrays sized just above.
  return ReadHierarchy(md5, anim) && ReadBounds(md5, anim) && ReadBaseFrame(md5, anim) &&
         ReadFrames(md5, anim);
}
