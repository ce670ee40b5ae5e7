#include "engine/renderer/shaders/registry/StageRenderers.h"

#include "engine/core/Log.h"
#include "engine/renderer/shaders/registry/WorkingShader.h"

void Render_NONE(shaderStage_t*) {}

#define CORVEX_DEFINE_MATERIAL_OPERATIONS(Kind)                                \
  void UpdateSurfaceData##Kind(uint32_t*, Material&, drawSurf_t*, uint32_t) {} \
  void BindShader##Kind(Material&) {}                                          \
  void ProcessMaterial##Kind(Material&, shaderStage_t*, drawSurf_t*) {}
CORVEX_MATERIAL_KINDS(CORVEX_DEFINE_MATERIAL_OPERATIONS)
#undef CORVEX_DEFINE_MATERIAL_OPERATIONS

namespace {

struct MaterialOperations {
  MaterialSurfaceUpdater updater;
  MaterialBinder binder;
  MaterialSelector selector;
};
#define CORVEX_OPERATIONS_OF(Kind) \
  MaterialOperations { UpdateSurfaceData##Kind, BindShader##Kind, ProcessMaterial##Kind }

enum class ShadowFill { No, Yes, WhenOpaque };

struct StageRendererRow {
  StageRenderer renderer;
  MaterialOperations operations;
  ShadowFill shadowFill;
  bool forwardLighting;
};

// By stage type; a null renderer is a type without one.
const StageRendererRow kRows[] = {
    /* COLORMAP */ {Render_generic, CORVEX_OPERATIONS_OF(Generic3D), ShadowFill::WhenOpaque, false},
    /* GLOWMAP */ {nullptr, CORVEX_OPERATIONS_OF(NONE), ShadowFill::No, false},
    /* DIFFUSEMAP */
    {Render_lightMapping, CORVEX_OPERATIONS_OF(LightMapping), ShadowFill::Yes, true},
    /* NORMALMAP */ {nullptr, CORVEX_OPERATIONS_OF(NONE), ShadowFill::No, false},
    /* HEIGHTMAP */ {nullptr, CORVEX_OPERATIONS_OF(NONE), ShadowFill::No, false},
    /* PHYSICALMAP */ {nullptr, CORVEX_OPERATIONS_OF(NONE), ShadowFill::No, false},
    /* SPECULARMAP */ {nullptr, CORVEX_OPERATIONS_OF(NONE), ShadowFill::No, false},
    /* REFLECTIONMAP */
    {Render_reflection_CB, CORVEX_OPERATIONS_OF(Reflection), ShadowFill::No, false},
    /* REFRACTIONMAP */ {nullptr, CORVEX_OPERATIONS_OF(NONE), ShadowFill::No, false},
    /* DISPERSIONMAP */ {nullptr, CORVEX_OPERATIONS_OF(NONE), ShadowFill::No, false},
    /* SKYBOXMAP */ {Render_skybox, CORVEX_OPERATIONS_OF(Skybox), ShadowFill::No, false},
    /* SCREENMAP */ {Render_screen, CORVEX_OPERATIONS_OF(Screen), ShadowFill::No, false},
    /* PORTALMAP */ {Render_portal, CORVEX_OPERATIONS_OF(NONE), ShadowFill::No, false},
    /* HEATHAZEMAP */ {Render_heatHaze, CORVEX_OPERATIONS_OF(HeatHaze), ShadowFill::No, false},
    /* LIQUIDMAP */ {Render_liquid, CORVEX_OPERATIONS_OF(Liquid), ShadowFill::No, false},
    /* FOGMAP */ {Render_fog, CORVEX_OPERATIONS_OF(Fog), ShadowFill::No, false},
    /* LIGHTMAP */
    {Render_lightMapping, CORVEX_OPERATIONS_OF(LightMapping), ShadowFill::Yes, true},
    /* STYLELIGHTMAP */
    {Render_generic3D, CORVEX_OPERATIONS_OF(Generic3D), ShadowFill::Yes, false},
    /* STYLECOLORMAP */
    {Render_generic3D, CORVEX_OPERATIONS_OF(Generic3D), ShadowFill::Yes, false},
    /* COLLAPSE_COLORMAP */
    {Render_lightMapping, CORVEX_OPERATIONS_OF(LightMapping), ShadowFill::Yes, false},
    /* COLLAPSE_DIFFUSEMAP */
    {Render_lightMapping, CORVEX_OPERATIONS_OF(LightMapping), ShadowFill::Yes, true},
    /* COLLAPSE_REFLECTIONMAP */
    {Render_reflection_CB, CORVEX_OPERATIONS_OF(Reflection), ShadowFill::No, false},
    /* ATTENUATIONMAP_XY */ {Render_NONE, CORVEX_OPERATIONS_OF(NONE), ShadowFill::No, true},
    /* ATTENUATIONMAP_XZ */ {Render_NONE, CORVEX_OPERATIONS_OF(NONE), ShadowFill::No, true},
};
static_assert(std::size(kRows) == kStageKinds);

// What a stage type without a renderer draws with.
const StageRendererRow kMissingRenderer = {Render_NONE, CORVEX_OPERATIONS_OF(NONE), ShadowFill::No,
                                           false};
#undef CORVEX_OPERATIONS_OF

}  // namespace

void SetStageRenderers() {
  const shader_t& shader = workingShader.shader;
  for (unsigned i = 0; i < workingShader.numStages; ++i) {
    shaderStage_t& stage = workingShader.stages[i];
    int type = int(stage.type);
    const StageRendererRow* row = type >= 0 && type < kStageKinds ? &kRows[type] : nullptr;
    if (row == nullptr || row->renderer == nullptr) {
      Log::Warn("Missing renderer for stage type %d in shader %s, stage %d", type, shader.name,
                int(i));
      row = &kMissingRenderer;
    }
    stage.renderer = row->renderer;
    stage.materialSurfaceUpdater = row->operations.updater;
    stage.materialBinder = row->operations.binder;
    stage.materialSelector = row->operations.selector;
    stage.doShadowFill =
        row->shadowFill == ShadowFill::Yes ||
        (row->shadowFill == ShadowFill::WhenOpaque && shader.sort <= float(sortClass_t::OPAQUE));
    stage.doForwardLighting = row->forwardLighting;
  }
}
