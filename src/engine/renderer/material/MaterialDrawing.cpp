/*
 * Draws the world's materials for one view and sort range, one indirect multi-draw per material.
 * R_RenderMaterials picks the packs within the range, and RenderMaterial sets state, program,
 * buffers and textures before R_DrawMaterialIndirect issues the commands left by GPU culling.
 * Where those commands and their count lie depends on the view and on system.currentFrame. Debug
 * settings can leave materials out, recolour them or outline them. Sky shaders follow the packs
 * and go through the tessellator instead.
 */
#include "engine/renderer/material/MaterialDrawing.h"

#include <algorithm>
#include <cmath>

#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/gl/BufferObjects.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/Framebuffer.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/MaterialSystemHooks.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/material/MaterialFrame.h"
#include "engine/renderer/material/MaterialResidency.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/shaders/registry/StageRenderers.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/MaterialCollection.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

constexpr GLuint kMaterialsBinding = 0;
constexpr uint32_t kIndirectCommandBytes = 20;
constexpr uint32_t kCounterBytes = 4;
// The state bits above the blend bits, which start at bit 0 (depth, polygon mode, colour masks).
constexpr uint32_t kAboveBlendBits = ~GLS_BLEND_BITS;
// True only when the blend bits are one run of ones from bit 0: 0xFF & 0x100 is 0, but 0xF0 & 0xF1
// is not. Otherwise the complement would take in bits below them too.
static_assert((GLS_BLEND_BITS & (GLS_BLEND_BITS + 1)) == 0);

constexpr float kGlobalColours[6][3] = {{0.75f, 0.25f, 0.25f}, {0.75f, 0.75f, 0.25f},
                                        {0.25f, 0.75f, 0.25f}, {0.25f, 0.75f, 0.75f},
                                        {0.25f, 0.25f, 0.75f}, {0.75f, 0.25f, 0.75f}};

bool HasBinderOf(const Material& material, MaterialKind kind) {
  // The kind is recognised by its binder function. The null check keeps a material without a
  // binder from matching a kind whose table entry has none either.
  return material.binder != nullptr && material.binder == materialOperations[int(kind)].binder;
}

// The programs that show triangle outlines and the materials' colours.
bool DrawsDebugViews(const Material& material) {
  return HasBinderOf(material, MaterialKind::Generic3D) ||
         HasBinderOf(material, MaterialKind::LightMapping);
}

// r_profilerRenderSubGroups: whether the material is left out, and the state it draws with.
bool LeftOutByProfiler(const MaterialSystem& system, const Material& material, uint32_t& state) {
  if (!r_profilerRenderSubGroups.Get()) return false;
  const int stage = r_profilerRenderSubGroupsStage.Get();
  const auto depthMaterials = uint32_t(system.materialPacks[0].materials.size());
  // Pack 0 has the lowest global ids, so this spares the depth materials and keeps one other: with
  // 10 depth materials and stage 3, ids 0 to 9 and 13 stay. Stage -1 keeps them all.
  if (stage != -1 && material.globalID >= depthMaterials &&
      int64_t(material.globalID) != int64_t(depthMaterials) + stage) {
    return true;
  }
  const int mode = r_profilerRenderSubGroupsMode.Get();
  const bool skip = ((mode == 0 || mode == 3) && (state & GLS_BLEND_BITS) != 0) ||
                    ((mode == 1 || mode == 4) && (state & kAboveBlendBits) != 0);
  // Cleared only after skip is worked out, as modes 0 and 3 test these bits. The caller draws with
  // the changed state, so materials that are kept draw without blending.
  state &= ~GLS_BLEND_BITS;
  return skip;
}

bool FogLeftOut(const Material& material) {
  if (!HasBinderOf(material, MaterialKind::Fog)) return false;
  return r_noFog->integer != 0 || r_skavFog->integer == 0 ||
         (backEnd.refdef.flags & RDF_NOWORLDMODEL) != 0;
}

template <typename Program>
void SetDebugUniforms(Program& program, const float colour[3]) {
  program.u_MaterialColour::SetValue(colour[0], colour[1], colour[2]);
}

// Sets the material's colour in its program; false when the mode leaves it out.
bool ShowGlobalMaterial(const MaterialSystem& system, const Material& material) {
  const int mode = r_showGlobalMaterials.Get();
  if (mode <= 0 || material.sort == 0 || !DrawsDebugViews(material)) return true;
  const auto depthMaterials = uint32_t(system.materialPacks[0].materials.size());
  const auto colourMaterials = uint32_t(system.materialPacks[1].materials.size() +
                                        system.materialPacks[2].materials.size());
  float colour[3];
  if (!R_GlobalMaterialColour(mode, material.sort, material.id, depthMaterials, colourMaterials,
                              colour)) {
    return false;
  }
  if (HasBinderOf(material, MaterialKind::Generic3D)) {
    SetDebugUniforms(*gl_genericMaterialShader, colour);
  } else {
    SetDebugUniforms(*gl_lightMappingMaterialShader, colour);
  }
  return true;
}

template <typename Program>
void SetShowTris(Program& program, bool on) {
  program.u_ShowTris::SetValue(on);
}

void ShowTriangles(const MaterialSystem& system, const Material& material, uint32_t viewID) {
  if (r_showTris->integer == 0 || (material.stateBits & GLS_DEPTHMASK_TRUE) != 0 ||
      !DrawsDebugViews(material)) {
    return;
  }
  const bool generic = HasBinderOf(material, MaterialKind::Generic3D);
  if (generic) {
    SetShowTris(*gl_genericMaterialShader, true);
  } else {
    SetShowTris(*gl_lightMappingMaterialShader, true);
  }
  // Outlines of whole triangles: the indexes stay a triangle list.
  GL_State(GLS_DEPTHTEST_DISABLE | GLS_POLYMODE_LINE);
  R_DrawMaterialIndirect(system, material, viewID);
  // A uniform keeps its value in the program, so the flag is cleared for later draws that share
  // it. The line state is replaced when SetUpMaterial sets the next material's own.
  if (generic) {
    SetShowTris(*gl_genericMaterialShader, false);
  } else {
    SetShowTris(*gl_lightMappingMaterialShader, false);
  }
}

// The second haze pass: the bent picture back over the surface, unbent.
void DrawHeatHazeBack(const MaterialSystem& system, const Material& material, uint32_t viewID) {
  GLShader_heatHazeMaterial& program = *gl_heatHazeMaterialShader;
  // The picture read and the framebuffer written have opposite indexes: with active 0,
  // currentRender[1] is sampled while fbos.main[0] is drawn to. GL leaves sampling a texture that
  // is also being rendered to undefined.
  const int active = backEnd.currentMainFBO;
  program.u_CurrentMap::SetValueBindless(
      GL_BindToTMU(1, rendererGlobals.renderTargets.currentRender[1 - active]));
  program.u_DeformEnable::SetValue(0.0f);
  R_BindFBO(rendererGlobals.fbos.main[active]);
  R_DrawMaterialIndirect(system, material, viewID);
}

void SetUpMaterial(const Material& material, uint32_t state) {
  backEnd.currentEntity = &rendererGlobals.worldEntity;
  material.shader->SetOptionalVertexAttribute(ATTR_COLOR, material.vertexColour);
  GL_State(state);
  if (material.polygonOffset) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    GL_PolygonOffset(r_offsetFactor->value, r_offsetUnits->value);
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
  GL_Cull(int(material.cullType));
  backEnd.orientation = backEnd.viewParms.worldOrientation;
  GL_LoadModelViewMatrix(backEnd.orientation.modelViewMatrix);
}

void RenderMaterial(MaterialSystem& system, Material& material, uint32_t viewID) {
  uint32_t state = material.stateBits;
  if (LeftOutByProfiler(system, material, state) || FogLeftOut(material) ||
      material.binder == nullptr) {
    return;
  }
  SetUpMaterial(material, state);
  material.binder(material);
  // The buffers are bound before the attribute pointers are set, because GL records the current
  // array buffer with each pointer.
  R_BindVBO(material.vbo);
  R_BindIBO(material.ibo);
  material.shader->SetVertexAttribPointers();
  R_MakeMaterialTexturesResident(system, material);
  // R_DrawMaterialIndirect's offsets refer to these two bindings. They stay for the second haze
  // pass and the outlines, which replay the same commands.
  glBindBuffer(GL_DRAW_INDIRECT_BUFFER, system.culledCommandsSSBO.name);
  glBindBuffer(GL_PARAMETER_BUFFER_ARB, system.atomicCommandCountersBuffer.name);
  if (ShowGlobalMaterial(system, material)) {
    R_DrawMaterialIndirect(system, material, viewID);
    if (HasBinderOf(material, MaterialKind::HeatHaze)) DrawHeatHazeBack(system, material, viewID);
    ShowTriangles(system, material, viewID);
  }
  glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
  glBindBuffer(GL_PARAMETER_BUFFER_ARB, 0);
  if (material.polygonOffset) glDisable(GL_POLYGON_OFFSET_FILL);
}

// Sky shaders without noFog after the opaque range, those with it after the translucent one.
void RenderSky(int fromSort, int toSort) {
  if (!rendererGlobals.hasSkybox || !((fromSort < 4 && toSort > 2) || toSort > 4)) return;
  // A range ending above 4 draws just the noFog shaders; one that starts below 4 and ends at 3 or
  // 4 draws just the others.
  const bool noFog = toSort > 4;
  for (shader_t* shader : materialCollection.skyShaders) {
    if (shader->noFog != noFog) continue;
    materialSystemHooks.skyBatch = true;
    Tess_Begin(Tess_StageIteratorSky, shader, nullptr, false, -1, 0);
    Tess_End();
  }
}

}  // namespace

bool R_GlobalMaterialColour(int mode, uint32_t packID, uint32_t id, uint32_t depthMaterials,
                            uint32_t colourMaterials, float colour[3]) {
  if ((mode == 1 || mode == 2) && packID == 2) return false;
  const uint32_t n = mode == 1 ? depthMaterials : colourMaterials;
  // Beyond the table (more materials than it was counted for) the last colour stays.
  const int k = n == 0 ? 0 : std::clamp(int(uint64_t(6) * id / n), 0, 5);
  // The ids fall into six bands: with n 12, id 5 gives 30 / 12 = 2, the third colour, and id 12
  // would give 6, clamped to 5.
  const float* base = kGlobalColours[k];
  if (mode != 2) {
    std::copy(base, base + 3, colour);
    return true;
  }
  // Mode 2 fills red, green and blue in turn as x grows, each over a third of the range. With n 4,
  // id 0 gives x = 1/6, half of the base red and nothing else; id 3 gives x = 2/3, red and green
  // in full and no blue.
  const float x = float(id + 1) / float(n + 2);
  const float third = 1.0f / 3.0f;
  for (int c = 0; c < 3; ++c) {
    colour[c] = base[c] * 3.0f * std::clamp(x - float(c) * third, 0.0f, third);
  }
  return true;
}

void R_DrawMaterialIndirect(const MaterialSystem& system, const Material& material,
                            uint32_t viewID) {
  const uint64_t frame = system.currentFrame;
  // Each frame's part of the buffer holds surfaceCommandsCount commands per view, one view after
  // another. With a count of 640, view 2 of frame 0 starts at command 1280, byte 25600, before the
  // material's own batch offset is added.
  const uint64_t firstCommand =
      uint64_t(material.surfaceCommandBatchOffset) * kSurfaceCommandBatchSize +
      uint64_t(system.surfaceCommandsCount) * (viewID + kMaterialMaxViews * frame);
  // Counters are laid out the same way, in blocks of kMaxCommandCounters per view, so globalID
  // must stay below that number.
  const uint64_t counter =
      material.globalID + kMaxCommandCounters * (kMaterialMaxViews * frame + viewID);
  // With an indirect buffer bound, the pointer is a byte offset into it. The count comes from the
  // parameter buffer, capped at drawCommands.size(), and the final 0 means tightly packed
  // commands.
  glMultiDrawElementsIndirectCountARB(
      GL_TRIANGLES, GL_UNSIGNED_INT,
      reinterpret_cast<const void*>(uintptr_t(firstCommand * kIndirectCommandBytes)),
      GLintptr(counter * kCounterBytes), GLsizei(material.drawCommands.size()), 0);
  ++backEnd.pc.materialDraws;
}

void R_RenderMaterials(MaterialSystem& system, int fromSort, int toSort, uint32_t viewID) {
  // A viewID of kMaterialMaxViews or more would address commands of another frame's region.
  if (r_drawworld->integer == 0 || viewID >= kMaterialMaxViews) return;
  GL_LogComment("--- MaterialSystem::RenderMaterials( %i, %i, %u ) ---\n", fromSort, toSort,
                viewID);
  R_BeginMaterialFrame(system);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kMaterialsBinding, system.materialsSSBO.name);
  for (MaterialPack& pack : system.materialPacks) {
    // A pack must lie wholly inside the range; one that merely overlaps it is skipped.
    if (pack.fromSort < float(fromSort) || pack.toSort > float(toSort)) continue;
    for (Material& material : pack.materials) {
      RenderMaterial(system, material, viewID);
      // These point into the pack's vector, so adding materials to it could leave them dangling.
      // Materials that RenderMaterial left out are recorded too.
      system.renderedMaterials.push_back(&material);
    }
  }
  RenderSky(fromSort, toSort);
}
