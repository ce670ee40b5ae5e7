// The per-frame counters "r_speeds" prints and then clears: what the front end culled and lit, and
// what the back end drew.
//
// The front end's are main thread only. The back end's are written by the thread that executes a
// list and read and cleared by the main thread only while no list executes.
#pragma once

#include <cstdint>

struct FrontEndCounters {
  int lights, lightsBoxOut, lightsPvsOut, interactions;
  int sphereCullIn, sphereCullOut, boxCullIn, boxCullClip, boxCullOut;
  int sphereCullMdvIn, sphereCullMdvClip, sphereCullMdvOut;
  int boxCullMdvIn, boxCullMdvClip, boxCullMdvOut;
  int boxCullMd5In, boxCullMd5Clip, boxCullMd5Out;
  int dlightSurfaces, dlightSurfacesCulled, dlights, dlightInteractions;
  int pyramidTests, pyramidCullIn, pyramidCullClip, pyramidCullOut;
  int fogSurfaces, fogBatches;
  int flareAdds, flareTests, flareRenders;
};

struct BackEndCounters {
  int views, portals, batches, surfaces, leafs, vertexes, indexes;
  int drawElements, vboVertexBuffers, vboIndexBuffers, vboVertexes, vboIndexes;
  int multiDrawElements, multiDrawPrimitives, multiVboIndexes;
  // Milliseconds of the views' opaque surfaces and of their lights, with r_speeds 8 only.
  int forwardAmbientTime, forwardLightingTime;
  // Stencil increments of "r_measureOverdraw": a large window overflows an int at 255 each.
  int64_t overDraw;
  int flares;  // flare surfaces tested against the view
  // Indirect multi-draws of the material system: one per material, sort range and view.
  int materialDraws;
  // Shadow-map sides filled, and the draws their casters took.
  int shadowSides, shadowDraws;
};
