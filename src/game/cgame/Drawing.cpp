/*
 * Turns each snapshot into a scene and a small HUD by queueing renderer calls in the engine's
 * command buffer and flushing them at the end of the frame. Init has to come first, as it creates
 * the buffer and registers the shaders that text is drawn with; LevelInit then replaces the
 * per-level lists that Frame reads. Frame clears the scene, fills it, renders it from the player's
 * eye and draws text on top. Status covers the time without a level view, and CvarChanged flips
 * the two switches that the next draw obeys.
 */
#include "game/cgame/Drawing.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/vm/EngineServices.h"
#include "game/cgame/DemoModel.h"
#include "game/common/TestGame.h"

namespace Drawing {
namespace {

using namespace CGame;
namespace S = VM::Services;

// Enough for a frame of the demo's entities and text.
constexpr uint32_t kRingSize = 256 * 1024;
// The renderer's configuration record: the window's size.
constexpr std::size_t kVidWidthOffset = 3108;
constexpr std::size_t kVidHeightOffset = 3112;
// The console font: a grid of 16 × 16 characters.
constexpr int kFontGrid = 16;
// One character's share of the font texture in either direction: 1/16 = 0.0625.
constexpr float kCell = 1.0f / kFontGrid;
constexpr float kCharWidth = 8;
constexpr float kCharHeight = 16;
constexpr int32_t kNoMipFlag = 4;
// The render entity's leading fields (their offsets in its first 144 bytes).
constexpr std::size_t kReTypeAt = 0;
constexpr std::size_t kModelAt = 8;
constexpr std::size_t kAxisAt = 24;
constexpr std::size_t kOriginAt = 64;
constexpr std::size_t kOldOriginAt = 80;
constexpr std::size_t kShaderAt = 108;
constexpr std::size_t kColorAt = 112;
constexpr std::size_t kRadiusAt = 128;
constexpr int32_t kModelEntity = 0;
constexpr int32_t kSpriteEntity = 1;
constexpr int32_t kPortalEntity = 2;
constexpr float kSpriteRadius = 8;
// The view definition's fields.
constexpr std::size_t kFovAt = 16;
constexpr std::size_t kViewOriginAt = 24;
constexpr std::size_t kViewAxisAt = 36;
constexpr std::size_t kTimeAt = 84;
constexpr std::size_t kFlagsAt = 88;
// A view without the world: the renderer refuses a world view while none is loaded.
constexpr uint32_t kNoWorldFlag = 0x1;
constexpr float kFovX = 90;
// The player state: origin and view height.
constexpr std::size_t kViewHeightAt = 80;
// The map's lights shine at their colour.
constexpr float kLightIntensity = 1;
// Highest connection state Status draws in; above it the function returns without queueing
// anything.
constexpr int kStates = 5;
// "0" leaves the HUD and the status line out.
constexpr const char* kDraw2DCvar = "cg_draw2D";
constexpr const char* kDraw2DDescription = "draws the HUD and the status line";
// Starts on to agree with the default "1" that Init registers, so it holds before any change is
// reported.
bool draw2D = true;
// "0" leaves the view of the level out: tests that need no picture spare its software drawing.
constexpr const char* kDrawViewCvar = "cg_drawView";
constexpr const char* kDrawViewDescription = "draws the view of the level";
bool drawView = true;

// The size assumed until Init reads a usable one; both the field of view and the status line's
// position depend on it.
int width = 640;
int height = 480;
// Set once the command buffer exists: it keeps Init from creating a second one and Status from
// queueing into none.
bool ringReady = false;
int32_t charShader = 0;
int32_t backdropShader = 0;
int32_t spriteShader = 0;
std::vector<int32_t> inlineModels;
std::vector<Portals::Portal> levelPortals;
std::vector<Lights::Light> levelLights;
uint32_t viewFlags = 0;

// Copies raw bytes, so alignment does not matter and whole arrays fit in one call. Nothing is
// converted or bounds-checked: T must have the field's exact width, and at + sizeof(value) must
// stay inside the buffer.
template <typename T>
void Put(uint8_t* bytes, std::size_t at, const T& value) {
  std::memcpy(bytes + at, &value, sizeof(value));
}

// On a black backdrop, so that the text is the same whatever was drawn there before.
void Text(float x, float y, const std::string& text, const Color4& color) {
  S::QueueBufferedCall<SetColorMsg>(Color4{0, 0, 0, 1});
  S::QueueBufferedCall<DrawStretchPicMsg>(x, y, kCharWidth * float(text.size()), kCharHeight, 0.0f,
                                          0.0f, 1.0f, 1.0f, backdropShader);
  S::QueueBufferedCall<SetColorMsg>(color);
  // Unsigned, so that bytes above 127 select the lower half of the grid instead of giving negative
  // coordinates.
  for (unsigned char c : text) {
    if (c != ' ') {
      // The remainder gives the column and the quotient the row: 'A' is 65, so column 1 and row 4,
      // hence s = 0.0625 and t = 0.25.
      const float s = float(c % kFontGrid) * kCell;
      const float t = float(c / kFontGrid) * kCell;
      S::QueueBufferedCall<DrawStretchPicMsg>(x, y, kCharWidth, kCharHeight, s, t, s + kCell,
                                              t + kCell, charShader);
    }
    // Skipped spaces advance as well, which keeps the characters within the backdrop sized from
    // text.size().
    x += kCharWidth;
  }
}

void AddEntity(int32_t type, int32_t model, int32_t shader, const float (&origin)[3]) {
  // The buffer is reused by each call, so without the memset a field not written below would keep
  // the previous entity's value.
  static RefEntity entity;
  std::memset(&entity, 0, sizeof(entity));
  uint8_t* fields = entity.fields;
  Put(fields, kReTypeAt, type);
  Put(fields, kModelAt, model);
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Put(fields, kAxisAt, axis);
  Put(fields, kOriginAt, origin);
  Put(fields, kShaderAt, shader);
  const uint8_t white[4] = {255, 255, 255, 255};
  Put(fields, kColorAt, white);
  // Only a sprite takes its size from here; a model gets 0.
  Put(fields, kRadiusAt, type == kSpriteEntity ? kSpriteRadius : 0.0f);
  S::QueueBufferedCall<AddRefEntityToSceneMsg>(entity);
}

void AddPortal(const Portals::Portal& portal) {
  static RefEntity entity;
  std::memset(&entity, 0, sizeof(entity));
  uint8_t* fields = entity.fields;
  Put(fields, kReTypeAt, kPortalEntity);
  Put(fields, kAxisAt, portal.axis);
  Put(fields, kOriginAt, portal.origin);
  // The old origin carries the camera's position, while the origin marks the portal's surface.
  Put(fields, kOldOriginAt, portal.camera);
  S::QueueBufferedCall<AddRefEntityToSceneMsg>(entity);
}

void AddLight(const Lights::Light& light) {
  const Vec3 origin{light.origin[0], light.origin[1], light.origin[2]};
  S::QueueBufferedCall<AddLightToSceneMsg>(origin, light.radius, kLightIntensity, light.colour[0],
                                           light.colour[1], light.colour[2], int32_t(0),
                                           int32_t(light.flags));
}

void RenderView(const float (&eye)[3], int32_t time) {
  RefDef view{};
  const int32_t rectangle[4] = {0, 0, width, height};
  std::memcpy(view.bytes, rectangle, sizeof(rectangle));
  // The vertical angle is the horizontal one scaled by the window's proportions: at 640 × 480 it
  // is 90 × 480 / 640 = 67.5 degrees.
  const float fov[2] = {kFovX, kFovX * float(height) / float(width)};
  Put(view.bytes, kFovAt, fov);
  Put(view.bytes, kViewOriginAt, eye);
  // The identity axes make the view look along +x whatever way the player faces; only the eye's
  // position follows the snapshot.
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Put(view.bytes, kViewAxisAt, axis);
  Put(view.bytes, kTimeAt, time);
  Put(view.bytes, kFlagsAt, viewFlags);
  S::QueueBufferedCall<RenderSceneMsg>(view);
}

}  // namespace

void Init(const GLConfigBytes& config) {
  int32_t w;
  int32_t h;
  std::memcpy(&w, config.bytes + kVidWidthOffset, sizeof(w));
  std::memcpy(&h, config.bytes + kVidHeightOffset, sizeof(h));
  // A size that is not positive leaves the current one in place, which also keeps the division by
  // width in RenderView valid.
  if (w > 0 && h > 0) {
    width = w;
    height = h;
  }
  // A repeated Init may change the size and fetches the shader handles again, but the buffer and
  // the cvars are set up once.
  if (!ringReady) {
    S::InitCommandBuffer(kRingSize);
    S::RegisterCvar(kDraw2DCvar, kDraw2DDescription, 0, "1");
    S::RegisterCvar(kDrawViewCvar, kDrawViewDescription, 0, "1");
  }
  ringReady = true;
  auto [chars] = VM::SendMsg<RegisterShaderMsg>(std::string("gfx/2d/bigchars"), kNoMipFlag);
  charShader = chars;
  auto [backdrop] = VM::SendMsg<RegisterShaderMsg>(std::string("white"), kNoMipFlag);
  backdropShader = backdrop;
}

// Replaces all per-level state at once, so nothing of the previous level reaches the next scene.
// The lists are taken by value and moved in.
void LevelInit(std::vector<int32_t> models, int32_t sprite, bool world,
               std::vector<Portals::Portal> portals, std::vector<Lights::Light> lights) {
  inlineModels = std::move(models);
  levelPortals = std::move(portals);
  levelLights = std::move(lights);
  spriteShader = sprite;
  viewFlags = world ? 0 : kNoWorldFlag;
}

void Frame(const Snapshot& snapshot, int32_t serverTime) {
  S::QueueBufferedCall<ClearSceneMsg>();
  for (const entityState_t& entity : snapshot.entities) {
    // Tested before the item type, so an entity with a usable inline model is drawn as that model
    // even if it is an item. The upper bound keeps an index beyond the level's list from reading
    // past its end.
    if (entity.modelindex > 0 && std::size_t(entity.modelindex) < inlineModels.size()) {
      AddEntity(kModelEntity, inlineModels[std::size_t(entity.modelindex)], 0, {0, 0, 0});
    } else if (entity.eType == TestGame::kItemEntityType) {
      AddEntity(kSpriteEntity, 0, spriteShader, entity.origin);
    }
  }
  for (const Portals::Portal& portal : levelPortals) AddPortal(portal);
  float eye[3];
  // The player state opens with the three floats of the origin; the view height is an integer, so
  // it is copied separately and converted before it raises z.
  std::memcpy(eye, snapshot.ps.bytes, sizeof(eye));
  int32_t viewHeight;
  std::memcpy(&viewHeight, snapshot.ps.bytes + kViewHeightAt, sizeof(viewHeight));
  eye[2] += float(viewHeight);
  DemoModel::AddToScene(serverTime);
  for (const Lights::Light& light : levelLights) AddLight(light);
  // Must follow all the additions above, since the view shows what the scene holds by then. When
  // it is skipped, the next Frame's clear discards what was added.
  if (drawView) RenderView(eye, serverTime);

  // This exit needs its own flush, because the scene's calls are already queued.
  if (!draw2D) {
    S::FlushCommandBuffer();
    return;
  }
  // The HUD: the figures in a box at the top left, clipped to it.
  S::QueueBufferedCall<SetClipRegionMsg>(Color4{0, 0, 40 * kCharWidth, 2 * kCharHeight});
  // The clip box is 40 × 8 = 320 wide and 2 × 16 = 32 high, room for two lines of 40 characters.
  Text(0, 0, "time " + std::to_string(serverTime), Color4{1, 1, 0, 1});
  Text(0, kCharHeight, "entities " + std::to_string(snapshot.entities.size()), Color4{0, 1, 1, 1});
  // Clip region and colour persist in the renderer, so both are put back before anything else
  // draws.
  S::QueueBufferedCall<ResetClipRegionMsg>();
  S::QueueBufferedCall<SetColorMsg>(Color4{1, 1, 1, 1});
  S::FlushCommandBuffer();
}

void Status(const ClientStateRecord& state) {
  // Called before Init, this returns at once, as there is neither a buffer nor a backdrop shader
  // yet.
  if (!ringReady || state.connState < 1 || state.connState > kStates) return;
  // Without a view of a level nothing else paints the window: the menus' backdrop does, so that
  // what is blended over the screen (the console) does not pile up from frame to frame.
  S::QueueBufferedCall<SetColorMsg>(Color4{0, 0, 0, 1});
  S::QueueBufferedCall<DrawStretchPicMsg>(0.0f, 0.0f, float(width), float(height), 0.0f, 0.0f, 1.0f,
                                          1.0f, backdropShader);
  S::QueueBufferedCall<SetColorMsg>(Color4{1, 1, 1, 1});
  if (draw2D) {
    Text(0, float(height) - kCharHeight,
         "state " + std::to_string(state.connState) + " packets " +
             std::to_string(state.connectPacketCount),
         Color4{1, 1, 1, 1});
  }
  S::FlushCommandBuffer();
}

// Anything but exactly "0" switches on, an empty text included. The description is written only
// for the two known names.
bool CvarChanged(const std::string& name, const std::string& text, std::string& description) {
  if (name == kDraw2DCvar) {
    draw2D = text != "0";
    description = kDraw2DDescription;
    return true;
  }
  if (name == kDrawViewCvar) {
    drawView = text != "0";
    description = kDrawViewDescription;
    return true;
  }
  return false;
}

}  // namespace Drawing
