// The back end's working record.
//
// Written only by the thread that executes a command list (the main thread, or the render thread
// with r_smp); the main thread reads it only while no list executes, except backEndMsec.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/renderer/state/Counters.h"
#include "engine/renderer/state/ViewRecords.h"

struct frameEntity_t;
struct trRefLight_t;

struct BackEndState {
  // The frame record whose list executes: 1 for the second record with r_smp, else 0.
  int smpFrame;
  // The front end's frame counter when the list was handed over: the render thread must not read
  // the front end's while the next frame begins.
  int frameCount;
  // The view being drawn, copied from its command.
  renderRefdef_t refdef;
  viewParameters_t viewParms;
  BackEndCounters pc;
  // 2D mode: drawing straight into the window with the pixel projection.
  bool projection2D;
  uint8_t color2D[4];  // RGBA of the pictures and gradients
  // A 2D transform is in effect on its own matrix-stack level.
  bool transform2D;
  // Whose surfaces are drawn (null, the world entity or an entity of the view) and its
  // orientation relative to the view.
  const frameEntity_t* currentEntity;
  orientationr_t orientation;
  // The last view drawn was a hyperspace view.
  bool hyperspace;
  // When the view being drawn began, for the r_speeds 8 timers.
  int viewStartMsec;
  // The tiled lights of the scene were culled against its depth.
  bool postDepthLightTilesDone;
  // Records the scene's SetupLightsCommand wrote into the light buffer, and whether the light
  // tiles hold them for the scene: until they do, lit surfaces get no tiled light.
  int tiledLightCount;
  bool lightTilesBuilt;
  // Which of the two main framebuffers holds the picture; passes that read it into a
  // full-screen result flip it. Kept across views and frames.
  int currentMainFBO;
  // The sky iterator drew the sky box in the current view.
  bool skyDrawn;
  // The light being applied while lighting, else null.
  const trRefLight_t* currentLight;
};
extern BackEndState backEnd;

// Milliseconds the last list took to execute; the main thread takes it while the next may run.
extern std::atomic<int> backEndMsec;
