// Static vertex and index buffers, built once from model, world or start-up data, and the lists of
// every buffer the renderer made.
//
// Creation runs on the main thread and synchronises with the render thread first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/renderer/buffers/VertexLayout.h"
#include "engine/renderer/gl/BufferObjects.h"

// Every buffer made, in creation order; emptied by the renderer's shutdown.
extern std::vector<VBO*> vboList;
extern std::vector<IBO*> iboList;

// Names keep at most 95 characters.
VBO* R_CreateStaticVBO(const char* name, std::span<const attributeSource_t> sources,
                       uint32_t numVertexes, uint32_t numFrames);
// Null, and nothing made, for no indexes.
IBO* R_CreateStaticIBO(const char* name, const glIndex_t* indexes, uint32_t numIndexes);
IBO* R_CreateStaticIBOFromTriangles(const char* name, uint32_t numTriangles,
                                    const glIndex_t (*triangles)[3]);

// Records of a buffer made elsewhere (the streaming buffers), listed like the static ones.
VBO* R_AllocateVBO(const char* name);
IBO* R_AllocateIBO(const char* name);
