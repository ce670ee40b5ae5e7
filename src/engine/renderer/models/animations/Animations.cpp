/*
 * Registers skeletal animations by name and answers queries by handle from one vector of owned
 * entries. Registration looks the name up without regard to case, and only a new name gets an
 * entry, which starts as AT_BAD and takes a usable type once its data is there. A handle is a
 * position in the vector, so entries are appended and are only removed all together.
 * R_InitAnimations has to run before registrations and lookups, since both count on entry 0 being
 * there.
 */
#include "engine/renderer/models/animations/Animations.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/models/iqm/IqmModel.h"

namespace {

// Entries sit behind pointers, so a reference to one stays good when the vector grows.
std::vector<std::unique_ptr<animation_t>> animations;

animation_t& Allocate(const char* name) {
  auto& entry = animations.emplace_back(std::make_unique<animation_t>());
  std::strncpy(entry->name, name, kMaxAnimationName - 1);
  entry->name[kMaxAnimationName - 1] = '\0';
  entry->type = AT_BAD;
  entry->index = static_cast<int32_t>(animations.size() - 1);
  entry->iqm = nullptr;
  return *entry;
}

// Found among entries 1 on: its handle, or 0 for a bad one; -1 when absent.
int Find(const char* name) {
  for (std::size_t i = 1; i < animations.size(); i++)
    if (T_stricmp(animations[i]->name, name) == 0)
      return animations[i]->type == AT_BAD ? 0 : static_cast<int>(i);
  return -1;
}

// The handle of a registered name (0 for a bad one), or of a new bad entry, which entry then
// points to; 0 without an entry for a name or a table that refuses it.
int FindOrAllocate(const char* name, const char* caller, animation_t*& entry) {
  entry = nullptr;
  if (name == nullptr || name[0] == '\0') {
    Log::Warn("Empty name passed to %s", caller);
    return 0;
  }
  if (std::strlen(name) >= kMaxAnimationName) {
    Log::Warn("Animation name exceeds MAX_QPATH");
    return 0;
  }
  // A name that failed before is found here as 0 with entry left null, so its file is not read
  // again.
  if (const int found = Find(name); found >= 0) return found;
  if (animations.size() >= kMaxAnimations) {
    Log::Warn("%s: R_AllocAnimation() failed for '%s'", caller, name);
    return 0;
  }
  entry = &Allocate(name);
  return entry->index;
}

// Lowers text alone, so part must be given in lower case.
bool ContainsIgnoringCase(const std::string& text, const std::string& part) {
  return Str::ToLower(text).find(part) != std::string::npos;
}

}  // namespace

void R_InitAnimations() {
  animations.clear();
  Allocate("");
}

void R_ShutdownAnimations() { animations.clear(); }

int RE_RegisterAnimation(const char* name) {
  animation_t* entry;
  const int handle = FindOrAllocate(name, "RE_RegisterAnimation", entry);
  // Without an entry the name was already known or was refused, and handle is the final answer.
  if (!entry) return handle;
  // IQM animations come only with their model; such an entry stays bad.
  if (ContainsIgnoringCase(name, ".iqm:")) return 0;

  std::error_code err;
  const std::string text = FS::PakPath::ReadFile(name, err);
  if (err) return 0;
  // Parsed into its own object, so a half-read animation never reaches the entry.
  auto md5 = std::make_unique<MD5Animation>();
  if (!R_ReadMD5Animation(text.c_str(), name, *md5)) {
    Log::Warn("couldn't load '%s'", name);
    return handle;
  }
  entry->md5 = std::move(md5);
  entry->type = AT_MD5;
  return handle;
}

int RE_RegisterAnimationIQM(const char* name, const IQAnim_t* anim) {
  animation_t* entry;
  const int handle = FindOrAllocate(name, "RE_RegisterAnimationIQM", entry);
  // For a name already in the table anim is ignored and the first registration stands.
  if (entry) {
    entry->type = AT_IQM;
    entry->iqm = anim;
  }
  return handle;
}

const animation_t& R_GetAnimationByHandle(int handle) {
  if (handle < 0 || handle >= static_cast<int>(animations.size())) {
    Log::Warn("R_GetAnimationByHandle: index=%d out of range", handle);
    return *animations[0];
  }
  return *animations[handle];
}

int R_AnimationFrameCount(int handle) {
  const animation_t& anim = R_GetAnimationByHandle(handle);
  if (anim.type == AT_MD5 && anim.md5) return anim.md5->numFrames;
  if (anim.type == AT_IQM && anim.iqm) return anim.iqm->num_frames;
  return 0;
}

int R_AnimationFrameRate(int handle) {
  const animation_t& anim = R_GetAnimationByHandle(handle);
  if (anim.type == AT_MD5 && anim.md5) return anim.md5->frameRate;
  // The file's float, converted only where an int holds it.
  if (anim.type == AT_IQM && anim.iqm && std::fabs(anim.iqm->framerate) < 2147483520.0f)
    return static_cast<int>(anim.iqm->framerate);
  // Reached by bad entries and by an IQM rate too large for an int or NaN, since NaN fails the
  // comparison.
  return 0;
}

void R_AnimationList_f() {
  for (const auto& anim : animations) Log::Notice("'%s'", anim->name);
  Log::Notice("%8i : Total animations", static_cast<int>(animations.size()));
}
