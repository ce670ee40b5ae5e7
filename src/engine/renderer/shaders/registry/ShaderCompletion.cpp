/*
 * Turns the shared working shader into a registered one by a fixed run of passes over its stage
 * array. A pass that drops a stage only marks it inactive, and the compaction after it closes the
 * gaps, so later passes can rely on numStages and on stage 0 being in use. The permanent copy is
 * made before the depth companion, because the companion is built by overwriting the same working
 * records. Alternatives come last, since finding them may finish further shaders on those records.
 */
#include "engine/renderer/shaders/registry/ShaderCompletion.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/DeformSteps.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/shaders/registry/StageCollapse.h"
#include "engine/renderer/shaders/registry/StageMaps.h"
#include "engine/renderer/shaders/registry/StageRenderers.h"
#include "engine/renderer/shaders/registry/WorkingShader.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

shader_t& Shader() { return workingShader.shader; }

// What a stage of one kind needs when it stands alone. The flags are read in order: imageRequired
// matters only when standaloneAllowed is true, and defaultImage only when a required image is
// absent.
struct StageKindRow {
  stageKind_t type;
  bool standaloneAllowed;
  bool imageRequired;
  bool defaultImage;
  const char* name;
};
constexpr StageKindRow kStageKindRows[] = {
    {stageKind_t::COLORMAP, true, true, true, "color map"},
    {stageKind_t::GLOWMAP, true, true, false, "glowMap"},
    {stageKind_t::DIFFUSEMAP, true, true, true, "diffuseMap"},
    {stageKind_t::NORMALMAP, true, true, false, "normalMap"},
    {stageKind_t::HEIGHTMAP, true, true, false, "heightMap"},
    {stageKind_t::PHYSICALMAP, false, false, false, "physicalMap"},
    {stageKind_t::SPECULARMAP, true, true, false, "specularMap"},
    {stageKind_t::HEATHAZEMAP, true, true, false, "heatHazeMap"},
    {stageKind_t::LIQUIDMAP, true, true, false, "liquidMap"},
    {stageKind_t::FOGMAP, true, false, false, "fogMap"},
    {stageKind_t::LIGHTMAP, true, false, false, "light map"},
    {stageKind_t::STYLELIGHTMAP, true, false, false, "style light map"},
    {stageKind_t::STYLECOLORMAP, true, true, false, "style color map"},
    {stageKind_t::COLLAPSE_COLORMAP, true, true, true, "collapsed color map"},
    {stageKind_t::COLLAPSE_DIFFUSEMAP, true, true, true, "collapsed diffuseMap"},
    {stageKind_t::ATTENUATIONMAP_XY, true, true, false, "attenuationMapXY"},
    {stageKind_t::ATTENUATIONMAP_XZ, true, true, false, "attenuationMapZ"},
};

// Null for a kind that has no row; ValidateStage then judges the stage by its image alone.
const StageKindRow* FindStageKindRow(stageKind_t type) {
  for (const StageKindRow& row : kStageKindRows) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

// Settles whether a stage may stay. A refused stage is only marked inactive here, and the
// CompactStages call after CheckStages takes it out of the array.
void ValidateStage(shaderStage_t& stage) {
  const char* name = Shader().name;
  // A reference to the pointer itself, so that assigning the default image below changes the
  // stage.
  image_t*& image = stage.bundles[TB_COLORMAP].images[0];
  const StageKindRow* row = FindStageKindRow(stage.type);
  if (row == nullptr) {
    // A kind without a row is kept as it is when it has an image, and dropped when it has none.
    if (image == nullptr) {
      Log::Warn("Shader %s has an undocumented type %d stage with no image (ignored)", name,
                int(stage.type));
      stage.active = false;
    }
    return;
  }
  if (!row->standaloneAllowed) {
    Log::Warn("Shader %s has unexpected standalone %s stage (ignored)", name, row->name);
    stage.active = false;
  } else if (row->imageRequired && image == nullptr) {
    if (row->defaultImage) {
      Log::Warn("Shader %s has a %s stage with no image (using default as a fallback)", name,
                row->name);
      image = rendererGlobals.defaultImage;
    } else {
      Log::Warn("Shader %s has a %s stage with no image (ignored)", name, row->name);
      stage.active = false;
    }
  }
}

// A light shader's first stage is its falloff along the light; the stages after it across it.
void RepairLightShader() {
  shaderStage_t* stages = workingShader.stages;
  // A shader that already begins with a falloff stage keeps its order and gets no extra stage.
  if (stages[0].type != stageKind_t::ATTENUATIONMAP_XZ) {
    // Moves every stage up one slot to free slot 0. The ranges overlap, so the copy runs from the
    // end; what was in the last slot is overwritten.
    std::copy_backward(stages, stages + kMaxShaderStages - 1, stages + kMaxShaderStages);
    // The shift leaves the old first stage in slot 0 as well, so it is cleared before the falloff
    // is written there.
    ClearWorkingStage(0);
    stages[0].active = true;
    stages[0].type = stageKind_t::ATTENUATIONMAP_XZ;
    stages[0].rgbGen = colorSource_t::IDENTITY;
    stages[0].glState = GLS_DEPTHMASK_TRUE;
    stages[0].ownWrap = true;
    stages[0].wrapS = stages[0].wrapT = WrapType::EDGE_CLAMP;
    constexpr const char* kFalloff = "lights/squarelight1a";
    Log::Debug("loading '%s' image as shader", kFalloff);
    LoadMap(stages[0], kFalloff, stageKind_t::COLORMAP, TB_COLORMAP);
  }
  // numStages is not yet recounted at this point, so the active flags bound the loop, which ends
  // at the first inactive slot.
  for (int i = 1; i < kMaxShaderStages && stages[i].active; ++i) {
    stages[i].type = stageKind_t::ATTENUATIONMAP_XY;
  }
}

// The kinds that make a shader take part in lighting. One such stage is enough to set
// interactLight for the whole shader, unless it is a sky.
bool InteractsWithLight(stageKind_t type) {
  return type == stageKind_t::DIFFUSEMAP || type == stageKind_t::NORMALMAP ||
         type == stageKind_t::LIGHTMAP || type == stageKind_t::STYLELIGHTMAP ||
         type == stageKind_t::STYLECOLORMAP || type == stageKind_t::COLLAPSE_DIFFUSEMAP;
}

void CheckStages() {
  shader_t& shader = Shader();
  for (unsigned i = 0; i < workingShader.numStages; ++i) {
    shaderStage_t& stage = workingShader.stages[i];
    if (!shader.skyShader && InteractsWithLight(stage.type)) shader.interactLight = true;
    ValidateStage(stage);
    // Comes after the validation, so a stage just dropped is left alone.
    if (shader.forceOpaque && stage.active) stage.glState |= GLS_DEPTHMASK_TRUE;
  }
}

// The first rule that applies wins, so the order of the tests is the precedence. A sky with an
// unfogged stage comes before forceOpaque, and forceOpaque before a sort given by the script.
// Needs at least one stage, since stage 0 is read without a check.
float SortOfStages() {
  const shader_t& shader = Shader();
  const shaderStage_t* stages = workingShader.stages;
  unsigned count = workingShader.numStages;
  if (shader.skyShader) {
    for (unsigned i = 0; i < count; ++i) {
      if (stages[i].noFog) return float(sortClass_t::ENV_NOFOG);
    }
  }
  if (shader.forceOpaque) return float(sortClass_t::OPAQUE);
  if (shader.skyShader) {
    return float(shader.noFog ? sortClass_t::ENV_NOFOG : sortClass_t::ENV_FOG);
  }
  // Zero means that no sort was given. Sky shaders have returned by now, so a given sort has no
  // effect on them.
  if (shader.sort != 0.0f) return shader.sort;
  if (shader.polygonOffset) return float(sortClass_t::DECAL);
  if (stages[0].type == stageKind_t::HEATHAZEMAP) return float(sortClass_t::BLEND0);
  // A first stage that blends and also writes depth sorts as SEE_THROUGH; one that blends without
  // writing depth sorts as BLEND0.
  if (stages[0].glState & GLS_BLEND_BITS) {
    return float((stages[0].glState & GLS_DEPTHMASK_TRUE) ? sortClass_t::SEE_THROUGH
                                                          : sortClass_t::BLEND0);
  }
  for (unsigned i = 1; i < count; ++i) {
    if (stages[i].type == stageKind_t::HEATHAZEMAP) return float(sortClass_t::BLEND0);
  }
  return float(shader.translucent ? sortClass_t::DECAL : sortClass_t::OPAQUE);
}

// With no stages to look at, a given sort is not consulted: a shader that is not a sky becomes
// FOG, and a sky chooses between its opaque and environment classes.
float SortWithoutStages() {
  const shader_t& shader = Shader();
  if (!shader.skyShader) return float(sortClass_t::FOG);
  if (shader.forceOpaque) return float(sortClass_t::OPAQUE);
  return float(shader.noFog ? sortClass_t::ENV_NOFOG : sortClass_t::ENV_FOG);
}

// Sets the sort first, because the fog mode follows from it. Mode 1 is for sorts up to OPAQUE,
// mode 2 for later sorts with fog contents, and 0 for the rest. FinishShader later picks
// fogEqualShader for mode 1 and fogLEShader for any other mode.
void DecideSortAndFog() {
  shader_t& shader = Shader();
  shader.sort = workingShader.numStages > 0 ? SortOfStages() : SortWithoutStages();
  if (glConfigExt.shadowMapping && shader.alphaTested) shader.noShadows = false;
  if (shader.sort <= float(sortClass_t::OPAQUE)) {
    shader.fogMode = 1;
  } else {
    shader.fogMode = (shader.contentFlags & kContentsFog) ? 2 : 0;
  }
  // Mode 0 turns fog off, but a noFog already set is kept whatever the mode.
  if (!shader.noFog) shader.noFog = shader.fogMode == 0;
}

// A lightmap that is the only stage left after the collapse is removed, which leaves the shader
// with no stages. Otherwise the stages go on to SwitchStagesByFeature; both ways may leave gaps,
// so the caller compacts again.
void DropStandaloneLightmap() {
  if (workingShader.numStages == 1 && workingShader.stages[0].type == stageKind_t::LIGHTMAP) {
    Log::Warn("Skipping standalone lightmap in shader '%s', assumed to be buggy.", Shader().name);
    workingShader.stages[0].active = false;
    workingShader.numStages = 0;
    return;
  }
  SwitchStagesByFeature();
}

// The GLSL deform variant of the shader's deforms, 0 for none.
int DeformVariant(const shader_t& shader) {
  if (shader.deformCount == 0) return 0;
  return GLSL_BuildDeformSteps(shader.deforms, int(shader.deformCount));
}

// Deforms belong to the whole shader, so each stage gets the same variant. It runs once the stage
// count is final.
void SetDeformVariant() {
  int variant = DeformVariant(Shader());
  for (unsigned i = 0; i < workingShader.numStages; ++i) {
    workingShader.stages[i].deformVariant = variant;
  }
}

// The pre-pass stage writes depth alone: every colour channel masked, no blending.
uint32_t DepthOnlyState(uint32_t glState) {
  return (glState & ~GLS_BLEND_BITS) | GLS_COLORMASK_BITS;
}

// The depth pre-pass companion of the finished shader, made from the working records; false when
// its name does not fit.
bool MakeDepthCompanion(shader_t& finished) {
  // The working records must still describe the shader just finished. They are cut down to the
  // first stage and renamed, so nothing of the original can be read from them afterwards.
  shader_t& shader = Shader();
  workingShader.stages[1].active = false;
  workingShader.numStages = 1;
  shader.noFog = true;
  shader.fogPassShader = nullptr;
  // On this early return the finished shader has no companion and keeps its own depth write, so it
  // still fills the depth buffer itself.
  if (!CheckShaderNameLength("FinishShader", shader.name, "$depth")) return false;
  T_strcat(shader.name, int(sizeof(shader.name)), "$depth");
  shaderStage_t& stage = workingShader.stages[0];
  // An alpha test decides which pixels write depth, so such a stage keeps its image, texture
  // modifiers and alpha source.
  bool alphaTested = (stage.glState & kAlphaTestBits) != 0;
  // Front-sided, undeformed and untested surfaces need nothing of their own in a depth pass, so
  // they share the default shader's companion. While the default shader itself is being finished
  // the pointer is still null, and a real companion is built.
  if (!alphaTested && shader.cull == faceCull_t::FRONT_SIDED && shader.deformCount == 0 &&
      rendererGlobals.defaultShader != nullptr) {
    finished.depthPassShader = rendererGlobals.defaultShader->depthPassShader;
  } else {
    if (!alphaTested) {
      // Only the depth counts: the stage draws white, unmodified.
      stage.bundles[TB_COLORMAP].images[0] = rendererGlobals.whiteImage;
      stage.rgbGen = colorSource_t::IDENTITY;
      stage.bundles[TB_COLORMAP].texModCount = 0;
      stage.tcGenEnvironment = stage.tcGenLightmap = false;
      stage.alphaGen = alphaSource_t::IDENTITY;
    }
    stage.glState = DepthOnlyState(stage.glState);
    stage.type = stageKind_t::COLORMAP;
    // Set by hand, because the companion goes straight to MakeShaderPermanent and not through
    // DecideSortAndFog. That path also keeps a companion from getting a companion of its own.
    shader.sort = float(sortClass_t::DEPTH);
    SetStageRenderers();
    finished.depthPassShader = MakeShaderPermanent();
  }
  // The companion now writes the depth, so the first visible stage no longer does.
  finished.stages[0].glState &= ~GLS_DEPTHMASK_TRUE;
  return true;
}

// Only the first stage's state is judged, and the StageCount test comes before that stage is read.
// It must write depth, and must not use the equal test, which passes only where the same depth is
// already in the buffer.
bool WantsDepthCompanion(const shader_t& finished) {
  if (!r_depthShaders.Get() || finished.skyShader || finished.StageCount() == 0 ||
      finished.type == shaderKind_t::SHADER_2D || finished.polygonOffset) {
    return false;
  }
  // Liquids and heat haze show the picture behind them and never write depth: a pre-pass of
  // theirs would hide what they show.
  const stageKind_t type = finished.stages[0].type;
  if (type == stageKind_t::LIQUIDMAP || type == stageKind_t::HEATHAZEMAP) return false;
  uint32_t glState = finished.stages[0].glState;
  return (glState & GLS_DEPTHMASK_TRUE) != 0 && (glState & GLS_DEPTHFUNC_EQUAL) == 0;
}

void RaiseMaterialStages(const shader_t& finished, uint32_t extra) {
  // The world's programs are built with the count once its shaders are all found.
  if (!glConfigExt.usingMaterialSystem || rendererGlobals.world != nullptr) return;
  // Clearing the low two bits rounds down to a multiple of four. With an extra of 5, one stage
  // gives 6 and so 4, while three stages give 8.
  uint32_t stages = (uint32_t(finished.StageCount()) + extra) & ~3u;
  rendererGlobals.materialMaxStages = std::max(rendererGlobals.materialMaxStages, stages);
}

// Slot 0 names no alternative here: its index field carries the flags handed on to each search,
// and the names start at slot 1.
void RegisterAlternatives(shader_t& finished) {
  // Each alternative is registered before its own alternatives: a loop of names ends at the
  // shaders already found.
  int flags = finished.whenShaders[0].index;
  for (int slot = 1; slot < kMaxAlternativeShaders; ++slot) {
    const char* name = finished.whenShaders[slot].name;
    if (name == nullptr) continue;
    shader_t* alternative = R_FindShader(name, finished.type, flags);
    // An alternative that could not be found properly is stored as index 0, not as the index of
    // its defaulted record.
    finished.whenShaders[slot].index = alternative->isDefault ? 0 : alternative->index;
  }
}

// Moves the active working stages down over the inactive ones, keeping their order.
void CompactStages() {
  // Active slots 0, 2 and 3 become 0, 1 and 2, and numStages becomes 3. With no active stage the
  // count is 0.
  unsigned kept = 0;
  for (unsigned i = 0; i < workingShader.numStages && i < unsigned(kMaxShaderStages); ++i) {
    if (!workingShader.stages[i].active) continue;
    if (kept != i) {
      // The modifiers stay with their row: a stage keeps what its bundle points at.
      workingShader.stages[kept] = workingShader.stages[i];
      // The source slot is emptied after the copy, or the same stage would stay active in two
      // places.
      ClearWorkingStage(int(i));
    }
    ++kept;
  }
  workingShader.numStages = kept;
}

}  // namespace

// The order of the passes matters: each reads what the earlier ones settled, and everything after
// MakeShaderPermanent works on the finished copy.
shader_t* FinishShader() {
  shader_t& shader = Shader();
  if (shader.portalRange == 0.0f) shader.portalRange = r_portalDefaultRange.Get();
  if (shader.type == shaderKind_t::SHADER_LIGHT) RepairLightShader();
  // Opens the count to the full array so that the compaction recounts from the active flags alone.
  // The falloff stage that RepairLightShader puts in is counted this way.
  workingShader.numStages = kMaxShaderStages;
  CompactStages();
  CheckStages();
  CompactStages();
  // The sort is read from the stages as they were declared, before CollapseStages folds them
  // together.
  DecideSortAndFog();
  CollapseStages();
  CompactStages();
  DropStandaloneLightmap();
  CompactStages();
  SetDeformVariant();
  SetLightingFeatures();
  SetStageRenderers();
  shader_t* finished = MakeShaderPermanent();
  // At the shader limit this is the default shader: what follows reads it and changes nothing.
  if (!finished->noFog) {
    finished->fogPassShader =
        finished->fogMode == 1 ? rendererGlobals.fogEqualShader : rendererGlobals.fogLEShader;
  }
  // The extra is 4 only when a companion was wanted and its name did not fit. For three stages, 5
  // leads to a limit of 8 and 4 to a limit of 4.
  uint32_t extraStages = 5;
  if (WantsDepthCompanion(*finished) && !MakeDepthCompanion(*finished)) extraStages = 4;
  RaiseMaterialStages(*finished, extraStages);
  RegisterAlternatives(*finished);
  return finished;
}

// Recomputes each variant from the deforms kept in the shader and writes it to all its stages, up
// to stagesEnd. The stored numbers must be replaced because they refer to the set of variants
// built before.
void R_ReindexDeformVariants() {
  for (int handle = 0; handle < shaderArrays.count; ++handle) {
    shader_t* shader = shaderArrays.byHandle[std::size_t(handle)];
    int variant = DeformVariant(*shader);
    for (shaderStage_t* stage = shader->stages; stage != shader->stagesEnd; ++stage) {
      stage->deformVariant = variant;
    }
  }
}
