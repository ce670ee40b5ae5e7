/*
 * Gives each working stage its draw function, three material operations and two pass flags by
 * looking its type up in one constant table. A row names a material kind instead of the operations
 * themselves, because the operations sit in a table that other code fills during static
 * initialisation; the kind is resolved when the stages are walked. The stage types and the
 * shader's sort are read at that moment, so both must be final before SetStageRenderers runs.
 */
#include "engine/renderer/shaders/registry/StageRenderers.h"

#include "engine/core/Log.h"
#include "engine/renderer/shaders/registry/WorkingShader.h"

void Render_NONE(shaderStage_t*) {}

// Zeroed before dynamic initialisers run, so entries filled by another translation unit's
// initialiser are not wiped afterwards.
MaterialOperations materialOperations[kMaterialKinds];

namespace {

// No and Yes are settled by the stage type alone; WhenOpaque also looks at the shader's sort.
enum class ShadowFill { No, Yes, WhenOpaque };

struct StageRendererRow {
  StageRenderer renderer;
  MaterialKind material;
  ShadowFill shadowFill;
  bool forwardLighting;
};

// By stage type; a null renderer is a type without one.
const StageRendererRow kRows[] = {
    /* COLORMAP */ {Render_generic, MaterialKind::Generic3D, ShadowFill::WhenOpaque, false},
    /* GLOWMAP */ {nullptr, MaterialKind::NONE, ShadowFill::No, false},
    /* DIFFUSEMAP */
    {Render_lightMapping, MaterialKind::LightMapping, ShadowFill::Yes, true},
    /* NORMALMAP */ {nullptr, MaterialKind::NONE, ShadowFill::No, false},
    /* HEIGHTMAP */ {nullptr, MaterialKind::NONE, ShadowFill::No, false},
    /* PHYSICALMAP */ {nullptr, MaterialKind::NONE, ShadowFill::No, false},
    /* SPECULARMAP */ {nullptr, MaterialKind::NONE, ShadowFill::No, false},
    /* REFLECTIONMAP */
    {Render_reflection_CB, MaterialKind::Reflection, ShadowFill::No, false},
    /* REFRACTIONMAP */ {nullptr, MaterialKind::NONE, ShadowFill::No, false},
    /* DISPERSIONMAP */ {nullptr, MaterialKind::NONE, ShadowFill::No, false},
    /* SKYBOXMAP */ {Render_skybox, MaterialKind::Skybox, ShadowFill::No, false},
    /* SCREENMAP */ {Render_screen, MaterialKind::Screen, ShadowFill::No, false},
    /* PORTALMAP */ {Render_portal, MaterialKind::NONE, ShadowFill::No, false},
    /* HEATHAZEMAP */ {Render_heatHaze, MaterialKind::HeatHaze, ShadowFill::No, false},
    /* LIQUIDMAP */ {Render_liquid, MaterialKind::Liquid, ShadowFill::No, false},
    /* FOGMAP */ {Render_fog, MaterialKind::Fog, ShadowFill::No, false},
    /* LIGHTMAP */
    {Render_lightMapping, MaterialKind::LightMapping, ShadowFill::Yes, true},
    /* STYLELIGHTMAP */
    {Render_generic3D, MaterialKind::Generic3D, ShadowFill::Yes, false},
    /* STYLECOLORMAP */
    {Render_generic3D, MaterialKind::Generic3D, ShadowFill::Yes, false},
    /* COLLAPSE_COLORMAP */
    {Render_lightMapping, MaterialKind::LightMapping, ShadowFill::Yes, false},
    /* COLLAPSE_DIFFUSEMAP */
    {Render_lightMapping, MaterialKind::LightMapping, ShadowFill::Yes, true},
    /* COLLAPSE_REFLECTIONMAP */
    {Render_reflection_CB, MaterialKind::Reflection, ShadowFill::No, false},
    /* ATTENUATIONMAP_XY */ {Render_NONE, MaterialKind::NONE, ShadowFill::No, true},
    /* ATTENUATIONMAP_XZ */ {Render_NONE, MaterialKind::NONE, ShadowFill::No, true},
};
// Rows are found by position, so a new stage kind needs its row at the same place as in
// stageKind_t. This catches a wrong count, not a wrong order.
static_assert(std::size(kRows) == kStageKinds);

// What a stage type without a renderer draws with.
const StageRendererRow kMissingRenderer = {Render_NONE, MaterialKind::NONE, ShadowFill::No, false};

}  // namespace

void SetStageRenderers() {
  const shader_t& shader = workingShader.shader;
  for (unsigned i = 0; i < workingShader.numStages; ++i) {
    shaderStage_t& stage = workingShader.stages[i];
    int type = int(stage.type);
    // The range is tested before indexing: a type of -1 or kStageKinds gives null here instead of
    // a read outside the table.
    const StageRendererRow* row = type >= 0 && type < kStageKinds ? &kRows[type] : nullptr;
    if (row == nullptr || row->renderer == nullptr) {
      Log::Warn("Missing renderer for stage type %d in shader %s, stage %d", type, shader.name,
                int(i));
      // Falling back to Render_NONE keeps the renderer pointer non-null, so a stage with a bad
      // type draws nothing but can still be called.
      row = &kMissingRenderer;
    }
    stage.renderer = row->renderer;
    const MaterialOperations& operations = materialOperations[int(row->material)];
    stage.materialSurfaceUpdater = operations.updater;
    stage.materialBinder = operations.binder;
    stage.materialSelector = operations.selector;
    // A COLORMAP stage fills shadows only while the shader's sort is at or below OPAQUE; a
    // DIFFUSEMAP stage does so at any sort.
    stage.doShadowFill =
        row->shadowFill == ShadowFill::Yes ||
        (row->shadowFill == ShadowFill::WhenOpaque && shader.sort <= float(sortClass_t::OPAQUE));
    stage.doForwardLighting = row->forwardLighting;
  }
}
