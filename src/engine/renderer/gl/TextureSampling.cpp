/*
 * Turns an image's filter and wrap types into GL sampling state and gives it to the texture, to a
 * sampler object, or to both. SamplingOf works out the state without calling GL, and ApplySampling
 * then picks the route: plain texture parameters, those plus a sampler when bindless textures are
 * in use, or a fresh sampler and handle once the texture has a handle. The shared textureMode
 * supplies the filters of default-filter images, so GL_TextureMode walks the images again when it
 * changes. Texture parameters go to whatever is bound, so an image must be bound before its
 * sampling is set.
 */
#include "engine/renderer/gl/TextureSampling.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/gl/MaterialSystemHooks.h"
#include "engine/renderer/state/RendererGlobals.h"

// Zero until R_ResetTextureMode or GL_TextureMode sets it. Zero is no GL filter, so one of them
// must run before a default-filter image gets its sampling.
TextureModeFilters textureMode;

namespace {

constexpr TextureModeFilters kStartMode = {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR};

// Magnification has no mipmap variants, so a mode's second filter is the within-level half of its
// first: GL_NEAREST_MIPMAP_LINEAR magnifies with GL_NEAREST.
struct NamedMode {
  const char* name;
  TextureModeFilters filters;
};
constexpr NamedMode kModes[] = {
    {"GL_NEAREST", {GL_NEAREST, GL_NEAREST}},
    {"GL_LINEAR", {GL_LINEAR, GL_LINEAR}},
    {"GL_NEAREST_MIPMAP_NEAREST", {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST}},
    {"GL_LINEAR_MIPMAP_NEAREST", {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR}},
    {"GL_NEAREST_MIPMAP_LINEAR", {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST}},
    {"GL_LINEAR_MIPMAP_LINEAR", {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR}},
};

// The border colours of the border clamps, by WrapType from ONE_CLAMP on.
constexpr GLfloat kBorderColors[3][4] = {{1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}};

// The complete choice for one image, held apart from GL so that the same values can go to a
// texture and to its sampler.
struct SamplingState {
  GLint minFilter, magFilter;
  GLfloat anisotropy;  // 0: left as it is
  GLint wrapS, wrapT;
  const GLfloat* borderColor;  // null: left as it is
};

// Also guards the index into kBorderColors: ONE_CLAMP gives row 0, and the range test keeps the
// other border clamps within the table.
bool IsBorderClamp(int wrap) {
  return wrap >= int(WrapType::ONE_CLAMP) && wrap <= int(WrapType::ALPHA_ZERO_CLAMP);
}

bool IsWrapType(int wrap) { return wrap >= 0 && wrap < kWrapTypes; }

// Callers check IsWrapType first, so the default case is meant for the border clamps and not for
// stray values.
GLint GLWrapOf(int wrap) {
  switch (WrapType(wrap)) {
    case WrapType::REPEAT:
      return GL_REPEAT;
    case WrapType::CLAMP:
    case WrapType::EDGE_CLAMP:
      return GL_CLAMP_TO_EDGE;
    default:
      return GL_CLAMP_TO_BORDER;
  }
}

// Only default-filter images follow the texture mode and get anisotropy. The explicit filters name
// no mipmap filter, so GL samples just the base level for them.
void ChooseFilters(const image_t& image, bool warn, SamplingState& state) {
  switch (image.filter) {
    case FilterType::DEFAULT:
      if (glConfigExt.textureAnisotropyAvailable) state.anisotropy = glConfigExt.textureAnisotropy;
      state.minFilter = GLint(textureMode.minFilter);
      state.magFilter = GLint(textureMode.magFilter);
      return;
    case FilterType::LINEAR:
      state.minFilter = state.magFilter = GL_LINEAR;
      return;
    case FilterType::NEAREST:
      state.minFilter = state.magFilter = GL_NEAREST;
      return;
  }
  // Reached only by a filter value that no case handles; it is then sampled as LINEAR.
  if (warn) Log::Warn("unknown filter type for image '%s'", image.name);
  state.minFilter = state.magFilter = GL_LINEAR;
}

// The wrap of one axis when the two differ; a border clamp also sets the border colour, so that
// the T axis's wins.
GLint AxisWrap(const image_t& image, int wrap, const char* axis, bool warn, SamplingState& state) {
  if (!IsWrapType(wrap)) {
    if (warn) Log::Warn("unknown wrap type for image '%s' axis %s", image.name, axis);
    return GL_REPEAT;
  }
  if (IsBorderClamp(wrap)) state.borderColor = kBorderColors[wrap - int(WrapType::ONE_CLAMP)];
  return GLWrapOf(wrap);
}

void ChooseWraps(const image_t& image, bool warn, SamplingState& state) {
  const int s = int(image.wrapS), t = int(image.wrapT);
  // Equal wraps are handled together so that a bad value warns once for the image and not once for
  // each axis.
  if (s == t) {
    if (!IsWrapType(s)) {
      if (warn) Log::Warn("unknown wrap type for image '%s'", image.name);
      state.wrapS = state.wrapT = GL_REPEAT;
      return;
    }
    state.wrapS = state.wrapT = GLWrapOf(s);
    if (IsBorderClamp(s)) state.borderColor = kBorderColors[s - int(WrapType::ONE_CLAMP)];
    return;
  }
  // A texture has one border colour for all its axes, so two different border clamps cannot both
  // be honoured.
  if (warn && IsBorderClamp(s) && IsBorderClamp(t)) {
    Log::Warn("mismatched wrap types for image '%s'", image.name);
  }
  // S must come before T, since the later border colour replaces the earlier. With ONE_CLAMP on S
  // and REPEAT on T the border stays white; a border clamp on T would put its own colour there.
  state.wrapS = AxisWrap(image, s, "S", warn, state);
  state.wrapT = AxisWrap(image, t, "T", warn, state);
}

// The state starts zeroed, which is what marks the anisotropy and the border colour as not to be
// set.
SamplingState SamplingOf(const image_t& image, bool warn) {
  SamplingState state{};
  ChooseFilters(image, warn, state);
  ChooseWraps(image, warn, state);
  return state;
}

// Sets the state through glTexParameter* or glSamplerParameter* alike. Volumes and cube maps
// take the T wrap on their third axis too, so that a clamped colour table or cube stays clamped.
template <typename SetInt, typename SetFloat, typename SetFloats>
void ApplyState(const SamplingState& state, GLenum target, SetInt seti, SetFloat setf,
                SetFloats setfv) {
  seti(GL_TEXTURE_MIN_FILTER, state.minFilter);
  seti(GL_TEXTURE_MAG_FILTER, state.magFilter);
  if (state.anisotropy > 0) setf(GL_TEXTURE_MAX_ANISOTROPY_EXT, state.anisotropy);
  seti(GL_TEXTURE_WRAP_S, state.wrapS);
  seti(GL_TEXTURE_WRAP_T, state.wrapT);
  if (target == GL_TEXTURE_3D || target == GL_TEXTURE_CUBE_MAP) {
    seti(GL_TEXTURE_WRAP_R, state.wrapT);
  }
  if (state.borderColor != nullptr) setfv(GL_TEXTURE_BORDER_COLOR, state.borderColor);
}

// Changes the texture now bound to target, whichever it is.
void ApplyToTexture(const SamplingState& state, GLenum target) {
  ApplyState(
      state, target, [target](GLenum name, GLint value) { glTexParameteri(target, name, value); },
      [target](GLenum name, GLfloat value) { glTexParameterf(target, name, value); },
      [target](GLenum name, const GLfloat* value) { glTexParameterfv(target, name, value); });
}

// The sampler is addressed by name and needs no binding; target only decides whether the third
// axis is set.
void ApplyToSampler(const SamplingState& state, GLenum target, GLuint sampler) {
  ApplyState(
      state, target,
      [sampler](GLenum name, GLint value) { glSamplerParameteri(sampler, name, value); },
      [sampler](GLenum name, GLfloat value) { glSamplerParameterf(sampler, name, value); },
      [sampler](GLenum name, const GLfloat* value) { glSamplerParameterfv(sampler, name, value); });
}

// Needs the handle that was made resident, so it runs before bindlessHandle is replaced or
// cleared. The flag and residentTextures are brought up to date before the hook runs, so the hook
// already sees the texture as non-resident.
void MakeNonResident(Texture& texture) {
  if (!texture.resident) return;
  glMakeTextureHandleNonResidentARB(texture.bindlessHandle);
  texture.resident = false;
  std::erase(residentTextures, &texture);
  if (materialSystemHooks.textureEvicted != nullptr) materialSystemHooks.textureEvicted(&texture);
}

// The texture's handle fixes the old sampler: a new sampler gets a new handle, and the old one
// goes once it is no longer resident.
void RenewHandle(image_t& image, const SamplingState& state) {
  Texture& texture = *image.texture;
  MakeNonResident(texture);
  glDeleteSamplers(1, &texture.glSampler);
  glGenSamplers(1, &texture.glSampler);
  ApplyToSampler(state, image.glTarget, texture.glSampler);
  texture.GenBindlessHandle();
}

// True when the texture got a new handle.
bool ApplySampling(image_t& image, bool warn) {
  const SamplingState state = SamplingOf(image, warn);
  Texture& texture = *image.texture;
  if (texture.hasBindlessHandle) {
    RenewHandle(image, state);
    return true;
  }
  ApplyToTexture(state, image.glTarget);
  if (!glConfigExt.usingBindlessTextures) return false;
  // Created on first use and kept, so that GenBindlessHandle finds a sampler and builds the handle
  // from it.
  if (texture.glSampler == 0) glGenSamplers(1, &texture.glSampler);
  ApplyToSampler(state, image.glTarget, texture.glSampler);
  return false;
}

}  // namespace

// Without a sampler the handle takes the texture's own parameters. Once hasBindlessHandle is set,
// ApplySampling renews the handle instead of changing parameters.
GLuint64 Texture::GenBindlessHandle() {
  bindlessHandle = glSampler != 0 ? glGetTextureSamplerHandleARB(glTexture, glSampler)
                                  : glGetTextureHandleARB(glTexture);
  if (bindlessHandle == 0) Sys::Drop("Failed to generate bindless texture handle");
  hasBindlessHandle = true;
  return bindlessHandle;
}

void R_ResetTextureMode() { textureMode = kStartMode; }

void GL_TextureMode(std::string_view mode) {
  const NamedMode* found =
      std::find_if(std::begin(kModes), std::end(kModes),
                   [mode](const NamedMode& m) { return Str::IsIEqual(m.name, mode); });
  if (found == std::end(kModes)) {
    Log::Warn("bad filter name");
    return;
  }
  // Set before the loop because ChooseFilters reads it for each image.
  textureMode = found->filters;
  bool renewed = false;
  for (image_t* image : rendererGlobals.images) {
    if (image->filter != FilterType::DEFAULT) continue;
    GL_BindToChange(image);
    // The call stands left of the || so that it runs for every image; the other way round, the
    // first renewed handle would end the updates.
    renewed = ApplySampling(*image, false) || renewed;
  }
  // One rewrite after the loop covers all the renewed handles.
  if (renewed && materialSystemHooks.rewriteRecords != nullptr) {
    materialSystemHooks.rewriteRecords();
  }
}

void GL_SetImageSampling(image_t& image) { ApplySampling(image, true); }

// Residency ends first, while the handle is still known. The cleared fields let a later
// ApplySampling start over with a new sampler and plain texture parameters.
void GL_ReleaseImageSampling(image_t& image) {
  Texture& texture = *image.texture;
  MakeNonResident(texture);
  if (texture.glSampler != 0) glDeleteSamplers(1, &texture.glSampler);
  texture.glSampler = 0;
  texture.hasBindlessHandle = false;
  texture.bindlessHandle = 0;
}
