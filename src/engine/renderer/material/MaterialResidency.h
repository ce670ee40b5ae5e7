// A material's textures made resident before it first draws. When the GL has no room left, the
// textures of the materials drawn since the frame began are made non-resident first; a texture
// evicted by either path makes every material holding it make its textures resident again, so
// none draws with a handle that is not resident.
//
// Back-end thread.
#pragma once

struct Material;
struct MaterialSystem;
struct Texture;

void R_MakeMaterialTexturesResident(MaterialSystem& system, Material& material);
void R_MaterialTextureEvicted(MaterialSystem& system, const Texture* texture);
