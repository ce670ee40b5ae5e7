// The scene: what the client and the cgame module add between two view requests (render
// entities, polygons, real-time lights and visibility tests), kept in the current frame record
// and consumed by the view request that renders it. A frame may render several scenes.
//
// Main thread only. Nothing is added before the renderer is registered, except visibility tests.
#pragma once

#include <cstddef>

#include "engine/renderer/state/SceneRecords.h"

// Drops what was added since the last view.
void RE_ClearScene();
// The 1024th and later entities of a frame are ignored. A bad type, or a bone count outside
// 0..256 for a skeleton of type 1 or 2, drops.
void RE_AddRefEntityToScene(const refEntity_t* entity);
// numPolys polygons of numVerts vertices each, from verts, which holds vertexArrayLength vertices;
// counts below 3 or from 10000 up, and polygons past the array, are refused.
void RE_AddPolyToScene(qhandle_t shader, int numVerts, const polyVert_t* verts, int numPolys,
                       std::size_t vertexArrayLength);
void RE_AddOnePolyToScene(qhandle_t shader, int numVerts, const polyVert_t* verts);
// flags bit 0: an inverse light; bit 1: restricted to the entities added after it, up to the
// next light or the view. The shader is not used.
void RE_AddDynamicLightToScene(const vec3_t origin, float radius, float intensity, float r, float g,
                               float b, qhandle_t shader, int flags);
void RE_AddScaledLightToScene(const vec3_t origin, float radius, float r, float g, float b);
// Renders the scene from the view definition and consumes it.
void RE_RenderScene(const refdef_t* definition);
