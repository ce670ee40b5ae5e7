// Drawing the world's materials: for each sort range of a view, every material of the packs in it
// with one indirect multi-draw of its culled commands, the count read from its GPU counter; then
// the sky shaders of the range.
//
// Back-end thread, with the world's materials generated.
#pragma once

#include <cstdint>

struct Material;
struct MaterialSystem;

// MaterialSystem::RenderMaterials: sorts fromSort..toSort of the back end's view; viewID below
// kMaterialMaxViews.
void R_RenderMaterials(MaterialSystem& system, int fromSort, int toSort, uint32_t viewID);

// Material::DrawIndirect: the material's culled commands of the view in the current frame.
void R_DrawMaterialIndirect(const MaterialSystem& system, const Material& material,
                            uint32_t viewID);

// The colour r_showGlobalMaterials mode shows material id of pack packID in, given the number of
// depth (pack 0) materials and of opaque and translucent ones; false when it is not drawn.
bool R_GlobalMaterialColour(int mode, uint32_t packID, uint32_t id, uint32_t depthMaterials,
                            uint32_t colourMaterials, float colour[3]);
