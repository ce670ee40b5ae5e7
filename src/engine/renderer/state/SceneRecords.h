// The records of a scene as the client and the cgame module hand it over (render entities, their
// skeletons, view definitions), the renderer's frame copies of them (entities, lights), the draw
// surfaces views are built from, and what the front end reads of the loaded world.
//
// Main thread only; the back end reads the frame copies of the record it executes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/MathPlane.h"
#include "engine/core/MathTransform.h"
#include "engine/core/MathVector.h"
#include "engine/renderer/state/ViewRecords.h"

struct bspSurface_t;
struct image_t;
struct shader_t;
struct MaterialSurfaceData;

constexpr int kMaxRefEntities = 1023;
constexpr int kMaxRefLights = 1024;
constexpr int kMaxDrawSurfs = 0x10000;
// The frame's interactions of every view; further ones are refused.
constexpr int kMaxInteractions = 524288;
constexpr int kMaxSkeletonBones = 256;
// Views a scene may render: its own and its portals' and mirrors'.
constexpr int kMaxViews = 10;

// What a frustum test reports.
enum cullResult_t : int32_t { CULL_IN, CULL_CLIP, CULL_OUT };

enum refEntityType_t : int32_t { RT_MODEL, RT_SPRITE, RT_PORTALSURFACE };
constexpr int32_t kRefEntityTypes = 3;

enum refSkeletonType_t : int32_t { SK_INVALID, SK_RELATIVE, SK_ABSOLUTE };

// renderFlags of a render entity.
enum : uint32_t {
  RF_MINLIGHT = 0x1,
  RF_THIRD_PERSON = 0x2,  // drawn only in portal and mirror views
  RF_FIRST_PERSON = 0x4,  // not drawn in portal and mirror views
  RF_DEPTHHACK = 0x8,     // drawn in the front of the depth range, over the world
  RF_NOSHADOW = 0x10,     // casts no shadow map
  RF_LIGHTING_ORIGIN = 0x20,
  RF_WRAP_FRAMES = 0x80,
  RF_NOLOD = 0x400,
  RF_SWAPCULL = 0x800,
};

// flags of a view definition.
enum : uint32_t {
  RDF_NOWORLDMODEL = 0x1,
  RDF_GREY_CLEAR = 0x4,  // the back end clears the view to a grey level of the time's low byte
  RDF_NOVIS = 0x8,       // the fixed leaf set
  RDF_NOCUBEMAP = 0x80,  // also: viewport y is the negated y, for off-screen captures
  RDF_NOBLOOM = 0x100,   // set on cube-probe face views
};

struct alignas(16) refBone_t {
  transform_t t;
  int32_t parentIndex;
};
static_assert(sizeof(refBone_t) == 48);

struct alignas(16) refSkeleton_t {
  refSkeletonType_t type;
  int16_t numBones;
  vec3_t bounds[2];
  float scale;
  refBone_t bones[kMaxSkeletonBones];
};

// A render entity, passed by value from the cgame module through the client.
struct refEntity_t {
  refEntityType_t reType;
  uint32_t renderFlags;
  qhandle_t modelHandle;
  vec3_t lightOrigin;
  vec3_t axis[3];      // forward, left, up
  int32_t scaledAxes;  // non-zero: the axes carry a scale
  vec3_t origin;
  int32_t frame;
  vec3_t previousOrigin;      // portal surfaces: the camera position (origin for a mirror)
  int32_t previousFrame;      // portal surfaces: non-zero rotates the camera
  float previousFrameWeight;  // 0 = the current frame
  int32_t unusedWord1;
  qhandle_t skinHandle;
  qhandle_t shaderHandle;
  uint8_t shaderColor[4];
  float shaderTexOffset[2];
  float shaderTimeBase;   // seconds
  float radius;           // sprites
  float rotation;         // sprites, degrees
  int32_t shaderVariant;  // 1..63 chooses an alternative of the shader
  int32_t unusedWord2;
  refSkeleton_t skeleton;
};
static_assert(sizeof(refEntity_t) == 12480);
static_assert(offsetof(refEntity_t, skeleton) == 144);

// A render entity of the frame with what the renderer works out for it.
struct frameEntity_t {
  refEntity_t e;
  bool lightingReady;
  vec3_t lightDir;
  vec3_t ambientLight;
  vec3_t directedLight;
  cullResult_t cull;
  vec3_t localBounds[2];
  vec3_t worldBounds[2];
};

// A view definition as the client and the cgame module hand it over (140 bytes).
struct refdef_t {
  int32_t x, y, width, height;  // window pixels, origin at the top left
  float fovX, fovY;             // degrees
  vec3_t viewOrigin;
  vec3_t viewAxis[3];  // forward, left, up
  vec3_t blurVector;
  int32_t time;  // milliseconds
  uint32_t flags;
  uint8_t areaMask[32];  // a set bit hides that area
  vec4_t gradeWeights;
};
static_assert(sizeof(refdef_t) == 140);

enum refLightType_t : int32_t { RL_OMNI, RL_PROJ, RL_DIRECTIONAL };

// The split matrices a light keeps: one per sun shadow map.
constexpr int kLightShadowMatrices = 5;

// A real-time light of the frame: what the scene fills, then what each view works out for it.
struct trRefLight_t {
  refLightType_t type;
  qhandle_t attenuationShader;  // 0: the default light shader
  vec3_t origin;
  quat_t rotation;
  vec3_t center;
  vec3_t color;
  float scale;  // intensity, negative for an inverse light
  float radius;
  vec3_t projTarget, projRight, projUp, projStart, projEnd;  // in light space
  bool castsNoShadows;
  bool inverse;
  bool additiveBlend;
  // Entities of the scene the light is restricted to, by index; -1: every entity.
  int32_t firstEntity;
  int32_t lastEntity;

  // Per view, from here on.
  vec3_t worldPosition;      // a point light's centre, a directional light's origin
  vec3_t direction;          // directional lights
  matrix_t transformMatrix;  // light space to world: the rotation, then the origin
  matrix_t viewMatrix;       // world to light space
  // Light space to the light's texture space: omni and directional lights scale by 1/radius;
  // a projective light gives x / w and y / w in 0..1 across its frustum and z in 0..1 from its
  // near to its far plane, undivided.
  matrix_t projectionMatrix;
  float falloffLength;  // projective lights: |end - start|
  vec3_t localBounds[2];
  vec3_t worldBounds[2];
  float sphereRadius;
  int8_t shadowLod;  // 0..4, -1 for no shadow
  // Facing in: a point inside is in front of all six.
  plane_t frustum[kFrustumPlanes];                             // world space
  vec4_t localFrustum[kFrustumPlanes];                         // light space, projective lights
  int32_t scissorMinX, scissorMinY, scissorMaxX, scissorMaxY;  // window pixels from the bottom left
  shader_t* shader;                                            // attenuation
  interaction_t* firstInteraction;
  interaction_t* lastInteraction;
  int32_t numInteractions, numShadowOnlyInteractions, numLightOnlyInteractions;

  // Back end, per drawn entity and shadow side.
  vec3_t entityOrigin;  // the light's position in the current entity's space
  // Directional lights: one per shadow split; omni and projective lights keep a copy of the
  // attenuation matrix in the first.
  matrix_t viewProjectionMatrices[kLightShadowMatrices];
  matrix_t shadowMatrices[kLightShadowMatrices];  // directional splits: bias * projection * view
  matrix_t attenuationMatrix;                 // the current entity's space to the light's 0..1 box
};

// A surface a real-time light reaches, in the view's list of interactions sorted by light.
struct interaction_t {
  int32_t
      type;  // bit 0 lit; bit 1 casts a shadow; bit 2 the world's shadow under a restricted light
  trRefLight_t* light;
  frameEntity_t* entity;
  int32_t* surface;
  shader_t* shader;
  int32_t shaderNum;  // the shader's sorted index
  int16_t cubeSideBits;
  int16_t scissorX, scissorY, scissorWidth, scissorHeight;  // window pixels from the bottom left
  interaction_t* next;                                      // of the same light
};

// One surface of one view: what draws it, and the key views sort by.
struct drawSurf_t {
  frameEntity_t* entity;  // the world entity for world surfaces and polygons
  int32_t* surface;       // its first word is the surface type
  shader_t* shader;
  uint64_t sortKey;
  bool worldSurface;  // of the BSP world or of a brush model
  int32_t fogIndex;
  int32_t portalIndex;  // into the world's portals, -1 when none
  drawSurf_t* depthCompanion;
  drawSurf_t* fogCompanion;
  bool companion;  // a depth or fog companion of another draw surface
  // The material system's stage records of a world surface it draws, else null.
  MaterialSurfaceData* materialData;
};

// The loaded world. Every array lives in the hunk until the renderer restarts.
// FIXME: curved surfaces, fog shaders, lightmaps and the light grid images are not made yet.
struct bspFog_t {
  int32_t originalBrushNumber;  // -1 for the fog of the whole world
  vec3_t bounds[2];
  // The fog shader's colour with alpha 1, and 1/8 over its depth for opaque (at least 1): the
  // fog image's distance coordinate per unit.
  vec4_t color;
  float tcScale;
  vec3_t fogColor;  // the fog shader's parameters as it gives them
  float fogDepthForOpaque;
  bool hasSurface;
  vec4_t surface;  // the visible side's plane, facing out of the fog
};

// Clusters whose marking the front end keeps, so moving among a few does not re-mark the tree.
constexpr int kVisSlots = 5;

// One record for nodes and leaves: nodes have contents -1 and a plane, leaves the rest.
struct bspNode_t {
  int32_t contents;
  int32_t visCounts[kVisSlots];  // front-end markers per cluster slot, -1 after the load
  int32_t lightCount;
  vec3_t mins, maxs;
  bspNode_t* parent;
  plane_t* plane;
  bspNode_t* children[2];
  int32_t cluster;
  int32_t area;
  int32_t firstMarkSurface;
  int32_t numMarkSurfaces;
};

struct bspModel_t {
  vec3_t bounds[2];
  int32_t numSurfaces;
  int32_t firstSurface;  // index into the world's surfaces
};

constexpr int kMaxWorldName = 64;
// Five lump lengths as text.
constexpr int kMaxBspHeaderText = 64;

// Where a portal surface of the world lies: its bounding sphere's centre and its bounds.
struct worldPortal_t {
  vec3_t origin;
  vec3_t mins;
  vec3_t maxs;
};
static_assert(sizeof(worldPortal_t) == 36);

struct world_t {
  char name[kMaxWorldName];
  char baseName[kMaxWorldName];
  // The lengths of the planes, nodes, leaves, brushes and surfaces lumps: a saved reflection probe
  // grid is used only with the map it was built on.
  char bspHeader[kMaxBspHeaderText];
  int dataSize;  // hunk bytes the load used
  int numShaders;
  const uint8_t* shaders;  // the shader lump's records, as in the file
  int numModels;
  bspModel_t* models;
  int numPlanes;
  plane_t* planes;
  int numNodes;  // nodes and leaves
  int numDecisionNodes;
  bspNode_t* nodes;  // nodes first, leaves after them
  int numSurfaces;
  bspSurface_t* surfaces;
  int numMarkSurfaces;
  int32_t* markSurfaces;  // surface numbers
  // What views draw of each mark surface: the surface, or the merged record of its leaf's run;
  // null before the world buffers are made.
  bspSurface_t** viewMarkSurfaces;
  bspSurface_t* mergedSurfaces;  // hunk records the view mark surfaces point at
  int numFogs;                   // entry 0 stands for no fog and is counted
  bspFog_t* fogs;
  int globalFog;             // the fog of the whole world, -1 when none
  vec4_t globalOriginalFog;  // that fog's colour and depth for opaque
  int numClusters;
  int clusterBytes;
  const uint8_t* vis;    // numClusters rows of clusterBytes, null without visibility
  uint8_t* visClusters;  // what is visible from anything visible
  uint8_t* novis;        // a row of 0xff
  // The light grid: points per axis from the origin, x fastest, in one hunk block of 8 bytes a
  // point; data1 holds the light colour and the ambient share, data2 the direction.
  vec3_t lightGridSize;
  vec3_t lightGridInverseSize;
  vec3_t lightGridOrigin;
  vec3_t lightGridGLOrigin;
  vec3_t lightGridGLScale;
  int32_t lightGridBounds[3];
  int32_t numLightGridPoints;
  uint8_t* lightGridData1;
  uint8_t* lightGridData2;
  int numPortals;
  worldPortal_t* portals;  // by the portalNum of the portal surfaces
  char* entityString;
  const char* entityParsePoint;
  int numFixedLeaves;  // leaves collected for views with RDF_NOVIS
  // The reflection probe grid over the root node's bounds: a probe index per cell, x fastest.
  uint32_t cubeProbeDims[3];
  uint32_t numCubeProbeCells;
  uint32_t cubeProbeSpacing;  // world units per cell
  uint32_t* cubeProbeCells;
  // Counts loads in the process: a world reloaded at the same address is still a new world.
  uint32_t loadNumber;
};

// A reflection cube probe of the loaded world.
struct cubemapProbe_t {
  vec3_t origin;
  image_t* cubemap;
};
