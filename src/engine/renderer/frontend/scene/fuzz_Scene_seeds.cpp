// The seed corpus of fuzz_Scene: a frame as the cgame module makes it (entities, polygons in and
// out of fog, lights, visibility tests and a view), two scenes in a frame, and a view without a
// world that must drop.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/frontend/scene/FuzzScene.h"
#include "engine/renderer/state/SceneRecords.h"

namespace {

using namespace FuzzScene;

// Lowest byte first: 258 is written as 02 01 00 00. The conversion to unsigned makes the shift
// well defined for negative values.
void Int(std::string& out, int32_t value) {
  for (int i = 0; i < 4; ++i) out += char(uint32_t(value) >> (8 * i) & 0xff);
}
void Float(std::string& out, float value) {
  uint32_t bits;
  // Copies the bit pattern instead of converting the number: 1.0f becomes 0x3f800000.
  std::memcpy(&bits, &value, sizeof(bits));
  Int(out, int32_t(bits));
}
template <typename T>
void Raw(std::string& out, const T& value) {
  // The bytes have the layout of the building platform, padding included, so seeds fit a fuzz
  // target built with the same structures.
  out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

void Entity(std::string& out, float x) {
  out += char(ENTITY);
  refEntity_t entity{};
  entity.origin[0] = x;
  for (int i = 0; i < 3; ++i) entity.axis[i][i] = 1;
  Raw(out, entity);
}

void Polys(std::string& out, int shader, int numVerts, int numPolys, float x) {
  out += char(POLYS);
  Int(out, shader);
  Int(out, numVerts);
  Int(out, numPolys);
  // The array length equals what the counts need, so 4 vertices and 2 polygons give 8 and the call
  // is not refused for reading past the array.
  Int(out, numVerts * numPolys);
  for (int i = 0; i < numVerts * numPolys; ++i) {
    polyVert_t vert{{x, float(i), 0}, {0, 1}, {255, 255, 255, 255}};
    Raw(out, vert);
  }
}

void Light(std::string& out, int flags) {
  out += char(LIGHT);
  // In the reader's order: origin 10 0 0, radius 200, intensity 1, then the colour 1, 0.5, 0.25.
  for (float value : {10.0f, 0.0f, 0.0f, 200.0f, 1.0f, 1.0f, 0.5f, 0.25f}) Float(out, value);
  Int(out, flags);
}

void View(std::string& out, bool world, uint32_t flags) {
  out += char(RENDER_SCENE);
  out += char(world ? 1 : 0);
  refdef_t view{};
  view.width = 320;
  view.height = 240;
  view.fovX = view.fovY = 90;
  for (int i = 0; i < 3; ++i) view.viewAxis[i][i] = 1;
  view.flags = flags;
  Raw(out, view);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = FuzzSupport::SeedDirectory(argc, argv);
  std::string frame;
  Entity(frame, 50);
  // Flag value 2 restricts the light to entities added after it, here the one at 60 but not the
  // one at 50.
  Light(frame, 2);
  Entity(frame, 60);
  // Along x, 50 is within the fuzz target's fog box that ends at 100, 500 only within the one that
  // ends at 1000, and 5000 beyond both.
  Polys(frame, 1, 4, 2, 50);
  Polys(frame, 3, 3, 1, 500);
  Polys(frame, 2, 3, 1, 5000);
  frame += char(REGISTER_VIS_TEST);
  frame += char(ADD_VIS_TEST);
  // Handle 1 is what the first registration returns after the slots were cleared. The five floats
  // are the position, depth offset and half extent.
  Int(frame, 1);
  for (int i = 0; i < 5; ++i) Float(frame, 1);
  View(frame, true, RDF_NOVIS);
  frame += char(NEXT_FRAME);
  FuzzSupport::WriteSeed(dir, "frame", frame);

  std::string twoScenes;
  Entity(twoScenes, 10);
  View(twoScenes, false, RDF_NOWORLDMODEL);
  Polys(twoScenes, 3, 5, 3, 20);
  // Removes the 15 vertices added just before, so the second view holds only the triangle that
  // follows.
  twoScenes += char(CLEAR_SCENE);
  Polys(twoScenes, 1, 3, 1, 20);
  View(twoScenes, false, RDF_NOWORLDMODEL);
  FuzzSupport::WriteSeed(dir, "two-scenes", twoScenes);

  std::string noWorld;
  Entity(noWorld, 1);
  // Flags 0 ask for a world while none is set, which is the drop this seed is for.
  View(noWorld, false, 0);
  FuzzSupport::WriteSeed(dir, "no-world", noWorld);
  return 0;
}
