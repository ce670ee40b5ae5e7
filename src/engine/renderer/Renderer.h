// The renderer as the client and the engine see it: its export table, the input hooks the
// window's life brackets, and the frame statistics.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/MathMatrix.h"
#include "engine/renderer/frontend/marks/MarkFragments.h"
#include "engine/renderer/state/ModelSurfaces.h"
#include "engine/renderer/state/ViewRecords.h"

struct GLConfig;
struct GLConfigExt;
struct SDL_Window;
struct font_t;
struct glyph_t;
struct refEntity_t;
struct refSkeleton_t;
struct refdef_t;

// A renderer resource as the client and the gamelogic refer to it; 0 is the default entry.
using qhandle_t = int32_t;

// Flags of RegisterShader.
enum RegisterShaderFlags : int {
  RSF_DEFAULT = 0x1,
  RSF_NOMIP = 0x4,  // the image keeps its full size whatever the picmip setting
};

// The renderer's entry points as the client holds them.
struct refexport_t {
  // Stops the renderer; destroyWindow also closes the game window and stops SDL video.
  void (*Shutdown)(bool destroyWindow);
  // Starts the renderer (or restarts it in the kept window) and fills both records; false when
  // no window system could be started.
  bool (*BeginRegistration)(GLConfig* config, GLConfigExt* configExt);
  // The end of a map's loading: builds what waits for it.
  void (*EndRegistration)();
  // Takes over the bytes of the bot debug-draw stream; data is left empty.
  void (*SetBotDebugDrawStream)(std::vector<uint8_t>& data);

  // The frame: everything drawn lies between BeginFrame and EndFrame, which hands the frame to
  // the back end and reports the milliseconds the front end and the back end spent (either
  // pointer may be null). Finish waits for the GL at that point of the frame.
  void (*BeginFrame)();
  void (*EndFrame)(int* frontEndMsec, int* backEndMsec);
  void (*Finish)();

  // 2D drawing, in window pixels. SetColor without a colour sets white; SetClipRegion without a
  // region ends the clipping of the pictures that follow.
  void (*SetColor)(const float* rgba);
  void (*SetClipRegion)(const float* region);
  void (*DrawStretchPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                         qhandle_t shader);
  void (*DrawRotatedPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                         qhandle_t shader, float angle);
  void (*DrawStretchPicGradient)(float x, float y, float w, float h, float s1, float t1, float s2,
                                 float t2, qhandle_t shader, const float* gradientColor,
                                 int gradientType);
  void (*Add2dPolys)(const polyVert_t* verts, int numverts, qhandle_t shader);
  void (*Add2dPolysIndexed)(const polyVert_t* verts, int numverts, const int* indexes,
                            int numindexes, int translationX, int translationY, qhandle_t shader);
  void (*SetMatrixTransform)(const matrix_t matrix);
  void (*ResetMatrixTransform)();
  void (*ScissorEnable)(bool enable);
  void (*ScissorSet)(int x, int y, int w, int h);
  // Loads the shader's colour table into grading slot 0..3.
  void (*SetColorGrading)(int slot, qhandle_t shader);
  // Queues the reading of the window's bottom-left width × height pixels for the client's video
  // capture. captureBuffer takes the rows at the GL's pack alignment (at most 8) and 7 bytes
  // more; encodeBuffer a raw frame (B, G, R rows from the bottom, each zero-padded to 4 bytes),
  // or its motion JPEG where that fits in as many bytes. The client gets the frame through
  // CL_WriteAVIVideoFrame once the list has run; both buffers must live until then.
  void (*TakeVideoFrame)(int width, int height, uint8_t* captureBuffer, uint8_t* encodeBuffer,
                         bool motionJpeg);
  // A 2D shader of that name, built from its script or from the image of that name; 0 when
  // there is none.
  qhandle_t (*RegisterShader)(const char* name, int flags);
  // A font of the packages at that size; null when it cannot be loaded.
  font_t* (*RegisterFont)(const char* fontName, int pointSize);
  // Gives back one registration of a font; null gives back every font.
  void (*UnregisterFont)(font_t* font);
  // The glyph of a code point, or of the first code point of UTF-8 text; what the font lacks
  // gives the glyph of U+FFFD. Builds the glyphs of the code point's block on first use.
  void (*GlyphForCodePoint)(font_t* font, int codePoint, glyph_t* glyph);
  void (*GlyphForUTF8)(font_t* font, const char* text, glyph_t* glyph);

  // What the cgame module asks of the renderer. Registrations answer 0, the default entry, for
  // what cannot be loaded.
  qhandle_t (*RegisterModel)(const char* name);
  qhandle_t (*RegisterSkin)(const char* name);
  // The visibility rows of the map about to load, read (and copied) by the next LoadWorld; null
  // lets the world use its own.
  void (*SetWorldVisData)(const uint8_t* vis);
  void (*LoadWorld)(const char* name);
  // The next token of the loaded world's entity text into buffer (size bytes, terminator
  // included); false at its end or without a world.
  bool (*GetEntityToken)(char* buffer, int size);
  void (*ModelBounds)(qhandle_t model, float* mins, float* maxs);
  // The tag of the entity's model between its two frames; the tag index, or -1.
  int (*LerpTag)(tagOrientation_t* tag, const refEntity_t* entity, const char* tagName,
                 int startIndex);
  // The bone of that name of a skeletal model, or -1.
  int (*BoneIndex)(qhandle_t model, const char* boneName);
  qhandle_t (*RegisterAnimation)(const char* name);
  int (*AnimNumFrames)(qhandle_t animation);
  int (*AnimFrameRate)(qhandle_t animation);
  qhandle_t (*RegisterVisTest)();
  float (*CheckVisibility)(qhandle_t visTest);
  void (*GetTextureSize)(int texture, int* width, int* height);
  // The name of the shader a handle gives (the default shader's for a bad handle).
  const char* (*GetShaderName)(qhandle_t shader);
  // Draws every shader of the old name as the new one; the time offset is ignored.
  void (*RemapShader)(const char* oldName, const char* newName, const char* timeOffset);
  // Keeps (text) or drops (no text) the text of a named run-time shader; null and null drop all.
  int (*LoadDynamicShader)(const char* name, const char* text);
  // The comma-separated state names that shaders' "when" alternatives are chosen by.
  void (*SetWhenTokens)(const char* tokens);
  // A 2D shader of width × height RGBA pixels (length bytes); 0 for a bad size.
  qhandle_t (*GenerateTexture)(const uint8_t* pixels, std::size_t length, int width, int height);

  // The scene, consumed by each RenderScene; several scenes may be rendered in a frame.
  void (*ClearScene)();
  void (*AddRefEntityToScene)(const refEntity_t* entity);
  // numPolys polygons of numVerts vertices each, from an array of vertexArrayLength vertices.
  void (*AddPolyToScene)(qhandle_t shader, int numVerts, const polyVert_t* verts, int numPolys,
                         std::size_t vertexArrayLength);
  void (*AddOnePolyToScene)(qhandle_t shader, int numVerts, const polyVert_t* verts);
  // flags bit 0: an inverse light; bit 1: restricted to the entities added after it.
  void (*AddLightToScene)(const vec3_t origin, float radius, float intensity, float r, float g,
                          float b, qhandle_t shader, int flags);
  // A light of intensity "r_lightScale".
  void (*AddScaledLightToScene)(const vec3_t origin, float radius, float r, float g, float b);
  void (*RenderScene)(const refdef_t* definition);
  void (*AddVisTestToScene)(qhandle_t visTest, const vec3_t position, float depthOffset,
                            float halfExtent);
  void (*ReleaseVisTest)(qhandle_t visTest);
  // Whether b's cluster is in the potentially visible set of a's (extended: of what a's cluster
  // sees); 1 for points outside every cluster. Both drop without a world.
  int (*PointsVisible)(const vec3_t a, const vec3_t b);
  int (*PointsVisibleExtended)(const vec3_t a, const vec3_t b);
  // The light grid's ambient light, directed light and direction at point; 0 (outputs untouched)
  // without a light grid.
  int (*LightForPoint)(const vec3_t point, vec3_t ambient, vec3_t directed, vec3_t direction);
  // The loaded world's pieces under a convex polygon projected along projection, clipped to it:
  // the fragments written (at most maxFragments, maxPoints points in all); 0 without a world.
  int (*ProjectMark)(int numPoints, const vec3_t* points, const vec3_t projection, int maxPoints,
                     vec3_t* pointBuffer, int maxFragments, markFragmentSpan_t* fragmentBuffer);
  // The animation's skeleton between two frames (bones relative to their parents); false, the
  // skeleton untouched, for a handle that is not a loaded animation.
  bool (*BuildSkeleton)(refSkeleton_t* skeleton, qhandle_t animation, int startFrame, int endFrame,
                        float fraction, bool clearOrigin);
  // Whether the animation poses the model (the same bones by name); then the skeleton takes the
  // model's parents.
  bool (*CheckSkeleton)(refSkeleton_t* skeleton, qhandle_t model, qhandle_t animation);
};

// The renderer's export table.
const refexport_t* GetRefAPI();

// Input start-up and shutdown, run once the window exists and before it goes; the client installs
// them before it starts the renderer.
struct RendererInputHooks {
  void (*init)(SDL_Window* window) = nullptr;
  void (*shutdown)() = nullptr;
};
void R_SetInputHooks(const RendererInputHooks& hooks);
