// The renderer's global state record, the lookup tables every start builds, and the front end's
// counters of the frame.
//
// Main thread only, except where a member says otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/state/Counters.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/state/ViewRecords.h"

struct FBO;
struct IBO;
struct VBO;
struct image_t;
struct model_t;
struct shader_t;

constexpr int kFunctionTableSize = 1024;
constexpr int kSqrtTableSize = 256;
constexpr int kNoiseSize = 256;
// Images per kind of shadow map: one per level, twice that with post-processed soft shadows.
constexpr int kMaxShadowMapImages = 2 * kShadowMapLevels;
// One built-in image per video a level may play.
constexpr int kMaxVideos = 32;

// The render-target images the back end draws into, made with the built-in images.
struct RenderTargetImages {
  image_t* currentRender[2];  // colour of the two main framebuffers
  image_t* currentDepth;      // packed depth and stencil of both
  image_t* depthtile1;
  image_t* depthtile2;
  image_t* lighttile;  // 3D: one layer per light layer
  image_t* shadowMap[kMaxShadowMapImages];
  image_t* shadowClipMap[kMaxShadowMapImages];
  image_t* sunShadowMap[kMaxShadowMapImages];
  image_t* sunShadowClipMap[kMaxShadowMapImages];
  image_t* shadowCube[kShadowMapLevels];  // cube maps, one per level
  image_t* shadowClipCube[kShadowMapLevels];
  image_t* portalRender;
  image_t* contrastRender;
  image_t* bloomRender[2];
};

// The framebuffers start-up makes; null where their condition does not hold.
struct RendererFramebuffers {
  FBO* main[2];
  FBO* depthtile1;
  FBO* depthtile2;
  FBO* lighttile;
  FBO* shadowMap[kShadowMapLevels];
  FBO* sunShadowMap[kShadowMapLevels];
  FBO* portalRender;
  FBO* contrastRender;
  FBO* bloomRender[2];
};

// What the front end counts in a frame and starts a scene from.
struct SceneCounters {
  // In the current frame record.
  int numEntities, numLights, numPolys, numPolyVerts, numVisTests, numPolyIndexes;
  // The first of each of the current scene.
  int firstEntity, firstLight, firstPoly, firstVisTest, firstDrawSurf, firstInteraction;
};

struct RendererGlobals {
  // True from the end of a successful start until the shutdown.
  bool registered;
  // Lighting mode: 0 fullbright, 1 vertex, 2 grid, 3 light map.
  int lightMode;
  // What the loaded world's surfaces and the models in it are lit with (light modes as above;
  // deluxe modes 0 none, 1 grid, 2 deluxe maps): all 0 without a world.
  int worldLightMode;
  int worldDeluxeMode;
  int modelLightMode;
  int modelDeluxeMode;
  // 2^mapOverBrightBits when the world shifts its colours in the shaders rather than at load.
  float mapLightFactor = 1.0f;
  // Set by a shader with sky boxes; the world loader reads it.
  bool hasSkybox;
  // The cube the sky is drawn on (in the hunk): null until a world with a sky built it.
  drawSurf_t* skybox;
  // Set when a world load starts, so that a second load before a restart is refused.
  bool worldMapLoaded;
  // What the loaded world has or its worldspawn asks for: the ambient light colour, lightmaps,
  // deluxe maps between them, lightmaps in RGBE.
  float ambientLight[3];
  bool worldLightMapping;
  bool worldDeluxeMapping;
  bool worldHDR;
  // The most stages a material of the material system holds, raised as shaders are finished.
  uint32_t materialMaxStages;
  // The sun a shader's "t3map_sun" gives: colour times intensity, and the unit direction.
  float sunLight[3];
  float sunDirection[3];
  // Frames begun since the start; images record the frame they were last bound in.
  int frameCount;
  // Scenes and views rendered in the current frame.
  int frameSceneNum;
  int viewCount;
  // The frame record the front end fills: always 0, or 0 and 1 in turn with r_smp.
  int smpFrame;
  SceneCounters scene;
  FrontEndCounters pc;
  // Milliseconds the front end spent on scenes since the last frame end.
  int frontEndMsec;
  // The 2D clip rectangle {min x, min y, max x, max y}; active when min < max on both axes.
  float clipRegion[4];
  // The scene and the view the front end works on, and the cluster the visibility walk started
  // from.
  renderRefdef_t refdef;
  viewParameters_t viewParms;
  int viewCluster;
  // Scenes rendered since the start, and the views of the current one (-1 before its first).
  int sceneCount;
  int sceneViewIndex;
  // Whose surfaces the front end adds: the world entity or an entity of the scene, with its
  // orientation relative to the view.
  frameEntity_t worldEntity;
  frameEntity_t* currentEntity;
  model_t* currentModel;  // of currentEntity
  orientationr_t orientation;
  // Null while no world is loaded.
  world_t* world;
  // The reflection probes of the world, probe 0 first; null before the first build.
  cubemapProbe_t* cubeProbes;
  int numCubeProbes;
  // While set, every scene rendered copies readBackSize × readBackSize pixels of its view into
  // readBackTarget (the reflection probes' faces).
  uint8_t* readBackTarget;
  int readBackSize;
  // Waveforms over one period, for the material code.
  std::array<float, kFunctionTableSize> sinTable;
  std::array<float, kFunctionTableSize> squareTable;
  std::array<float, kFunctionTableSize> triangleTable;
  std::array<float, kFunctionTableSize> sawToothTable;
  std::array<float, kFunctionTableSize> inverseSawToothTable;
  // The GL texture name bound on each texture unit; sized to the units when the context is set up.
  std::vector<uint32_t> currentTextures;
  // Every image made, in creation order.
  std::vector<image_t*> images;
  // The built-in images shaders and the back end use by name; null where not made.
  image_t* defaultImage;
  image_t* whiteImage;
  // Also bound in place of every image with r_nobind.
  image_t* blackImage;
  image_t* redImage;
  image_t* greenImage;
  image_t* blueImage;
  image_t* flatImage;  // the flat normal map
  image_t* cinematicImage[kMaxVideos];
  image_t* quadraticImage;
  image_t* randomNormalsImage;
  image_t* fogImage;
  image_t* noFalloffImage;
  image_t* blackCubeImage;
  image_t* whiteCubeImage;
  image_t* colorGradeImage;  // 3D: four tables of 16 slices of 16 x 16
  // The material system's depth pyramid and its level count.
  image_t* depthImage;
  int depthImageLevels;
  RenderTargetImages renderTargets;
  // The loaded world's lightmaps and deluxe maps, by lightmap number.
  std::vector<image_t*> lightmaps;
  std::vector<image_t*> deluxemaps;
  // The light grid's 3D images of colour and ambient share, and of direction; null without 3D
  // textures or a world.
  image_t* lightGrid1Image;
  image_t* lightGrid2Image;
  // The lightmap colour shift: 2^mapOverBrightBits, applied at load with overbright clamping.
  int mapOverBrightBits;
  bool overbrightClamping;
  RendererFramebuffers fbos;
  // The quad over the whole view, and one vertex per light tile (tiled lights only).
  VBO* genericVBO;
  IBO* genericIBO;
  VBO* lighttileVBO;
  // GL names: the pixel buffer colour tables are loaded through, and the lights' uniform buffer
  // (0 when not made).
  uint32_t colorGradePBO;
  uint32_t dlightUBO;
  // The shader bad handles get (handle 0), the fog pass shaders by fog mode (1 depth-equal, 2
  // less-or-equal) and the default light shaders; the registry makes them at start-up.
  shader_t* defaultShader;
  shader_t* fogEqualShader;
  shader_t* fogLEShader;
  shader_t* defaultPointLightShader;
  shader_t* defaultProjectedLightShader;
  shader_t* defaultDynamicLightShader;
  std::array<visTestSlot_t, kMaxVisTests> visTestSlots;
  int numVisTestSlots;
};
extern RendererGlobals rendererGlobals;

// Null stands for the world in draw surfaces and interactions.
inline bool IsWorldEntity(const frameEntity_t* entity) {
  return entity == nullptr || entity == &rendererGlobals.worldEntity;
}

// sqrtTable[j] = sqrt(j / 255): fog density by distance.
extern std::array<float, kSqrtTableSize> sqrtTable;
// The same pseudo-random values at every start, for noise waveforms and the tessellator.
extern std::array<float, kNoiseSize> noiseTable;
extern std::array<int32_t, kNoiseSize> noisePerm;

// Fills the waveform tables, sqrtTable and the noise tables.
void R_BuildTables();

// The bot debug-draw stream the game's server side handed over last.
extern std::vector<uint8_t> botDebugDrawStream;
