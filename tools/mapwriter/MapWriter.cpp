// From a description to BSP bytes: validate, split the world into leaves, make the brushes and
// surfaces, then write every lump.
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "CompiledMap.h"
#include "engine/bsp/BspFormat.h"

namespace MapWriter {
namespace {

// Builds a whole BSP file in memory. WriteMap validates first, so later steps can index the input
// unchecked; a Compiler then fills one CompiledMap, and the lump functions turn its lists into
// bytes. Planes, brushes, shaders, vertices and surfaces refer to one another by position, so the
// lists grow at the end and their order matters. World brushes and surfaces come before those of
// the doors, which lets every model be one contiguous range. Input that cannot be built throws
// DescriptionError.
constexpr int kMaxAreas = 256;

// A named shader takes over the flags and contents of the entry for its kind, so this table also
// decides how custom shaders collide.
struct ShaderDef {
  const char* name;
  std::int32_t surfaceFlags;
  std::int32_t contents;
};
// The writer's own shaders; named ones follow them in the lump.
constexpr ShaderDef kShaders[] = {
    {"textures/corvex/wall", 0, Bsp::CONTENTS_SOLID},
    {"textures/corvex/areaportal", Bsp::SURF_NODRAW, Bsp::CONTENTS_AREAPORTAL},
    {"textures/corvex/curve", 0, Bsp::CONTENTS_SOLID},
    {"textures/corvex/soup", 0, Bsp::CONTENTS_SOLID},
    {"textures/corvex/fog", Bsp::SURF_NODRAW, Bsp::CONTENTS_FOG},
};
// The SHADER_ constants index this table. The check catches a missing or extra entry but not a
// changed order.
static_assert(std::size(kShaders) == SHADER_FOG + 1);

[[noreturn]] void Refuse(const std::string& what) { throw DescriptionError(what); }

// The negated comparison also refuses NaN, along with flat and inverted boxes.
void CheckBox(const Box& box, const char* what) {
  for (int i = 0; i < 3; i++) {
    if (!(box.mins[i] < box.maxs[i])) Refuse(std::string(what) + " has no volume");
  }
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// The fallback covers the zero vector that degenerate triangles and collapsed edges produce.
Vec3 Normalized(const Vec3& v, const Vec3& fallback) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length == 0) return fallback;
  return {v[0] / length, v[1] / length, v[2] / length};
}

// Needs at least one point. Validate ensures it for patches and soups, and a face has four.
Box BoundsOf(const std::vector<Vec3>& points) {
  Box box{points[0], points[0]};
  for (const Vec3& p : points) {
    for (int i = 0; i < 3; i++) {
      box.mins[i] = std::fmin(box.mins[i], p[i]);
      box.maxs[i] = std::fmax(box.maxs[i], p[i]);
    }
  }
  return box;
}

// Counts the rooms that cover each solid, and compares it with the earlier solids so that a pair
// is tested once.
void ValidateSolids(const MapDescription& map) {
  for (std::size_t i = 0; i < map.solids.size(); i++) {
    const Box& solid = map.solids[i].box;
    CheckBox(solid, "a solid");
    int rooms = 0;
    for (const Room& room : map.rooms) rooms += Covers(room.box, solid);
    if (rooms != 1) Refuse("a solid must lie inside one room");
    for (std::size_t j = 0; j < i; j++) {
      if (Overlaps(solid, map.solids[j].box)) Refuse("solids must not overlap");
    }
  }
}

// Checks what can be judged before any geometry exists. How rooms and doors lie to each other is
// checked later, in Spaces.
void Validate(const MapDescription& map) {
  if (map.version != Bsp::kVersionT3 && map.version != Bsp::kVersionRV)
    Refuse("version must be 46 or 47");
  if (map.rooms.empty()) Refuse("a map needs at least one room");
  if (!(map.wallThickness > 0)) Refuse("walls need a thickness");
  for (const Room& room : map.rooms) {
    CheckBox(room.box, "a room");
    if (room.area < 0 || room.area >= kMaxAreas) Refuse("room areas are 0 to 255");
  }
  for (const Door& door : map.doors) CheckBox(door.box, "a door");
  for (const Fog& fog : map.fogs) {
    // The box of a global fog is unused, so it may stay empty.
    if (!fog.global) CheckBox(fog.box, "a fog");
    if (fog.visibleSide < -1 || fog.visibleSide > 5) Refuse("a fog's visible side is -1 to 5");
  }
  for (const Light& light : map.lights) {
    if (!(light.radius > 0)) Refuse("a light needs a radius");
  }
  ValidateSolids(map);
  for (const PointEntity& entity : map.entities) {
    // The entities lump puts its strings between double quotes, so a quote inside one would end it
    // early.
    if (entity.classname.find('"') != std::string::npos) Refuse("an entity key holds a quote");
    for (const auto& [key, value] : entity.keys) {
      if ((key + value).find('"') != std::string::npos) Refuse("an entity key holds a quote");
    }
  }
  for (const Patch& patch : map.patches) {
    // Quadratic pieces span three points and share their edge points: 5 points make two pieces,
    // while 4 would leave half a piece.
    if (patch.width < 3 || patch.height < 3 || !(patch.width & 1) || !(patch.height & 1)) {
      Refuse("patch sizes are odd and at least 3");
    }
    if (patch.points.size() != static_cast<std::size_t>(patch.width) * patch.height) {
      Refuse("a patch needs width x height points");
    }
  }
  for (const TriangleSoup& soup : map.soups) {
    // With at least one index, and every index in range, the soup is known to have vertices, which
    // AddSoup and BoundsOf need.
    if (soup.indexes.empty() || soup.indexes.size() % 3 != 0)
      Refuse("a soup needs whole triangles");
    for (int index : soup.indexes) {
      // The sign is tested before the cast, which would turn a negative index into a huge one.
      if (index < 0 || static_cast<std::size_t>(index) >= soup.vertices.size()) {
        Refuse("a soup index is out of range");
      }
    }
  }
}

// Serves one compilation: Compile moves the result out, so a second call would start from a
// moved-from map. The description is held by reference and must outlive the object.
class Compiler {
 public:
  explicit Compiler(const MapDescription& map) : map_(map) {}

  CompiledMap Compile() {
    // These go in first, so that a SHADER_ constant is also an index into the shaders lump.
    for (const ShaderDef& shader : kShaders) {
      out_.shaders.push_back({shader.name, shader.surfaceFlags, shader.contents});
    }
    // Fills the spaces and world bounds that the tree is built from.
    Spaces();
    std::vector<Box> solids;
    for (const Solid& solid : map_.solids) solids.push_back(solid.box);
    out_.tree = BuildSpaceTree(out_.world, out_.spaces, solids);
    // Runs parallel to the nodes: nodePlanes[i] belongs to node i, and NodesLump relies on it.
    for (const SpaceTree::Node& node : out_.tree.nodes) {
      out_.nodePlanes.push_back(AxialPlane(node.axis, node.dist));
    }

    // Leaves that are no room or door become solid wall brushes.
    for (const SpaceTree::Leaf& leaf : out_.tree.leaves) {
      if (leaf.space < 0) AddBrush(leaf.box, SHADER_WALL);
    }
    for (const Door& door : map_.doors) AddBrush(door.box, SHADER_AREAPORTAL);
    for (const Fog& fog : map_.fogs) {
      const int shader = Shader(fog.shader, SHADER_FOG);
      out_.fogShaders.push_back(shader);
      // One entry per fog, global ones included, so positions match the description and the fog
      // lump.
      out_.fogBrushes.push_back(fog.global ? -1 : AddBrush(fog.box, shader));
    }
    // Brushes from here on belong to door submodels, one per door in door order, and stay out of
    // the leaves.
    const int worldBrushes = static_cast<int>(out_.brushes.size());
    for (const Door& door : map_.doors) AddBrush(door.box, SHADER_WALL);

    for (const Room& room : map_.rooms) {
      const int walls = Shader(room.shader, SHADER_WALL);
      const int ceiling =
          room.ceilingShader.empty() ? walls : Shader(room.ceilingShader, SHADER_WALL);
      AddBoxFaces(room.box, true, walls, ceiling);
    }
    for (const Solid& solid : map_.solids)
      AddBoxFaces(solid.box, false, Shader(solid.shader, SHADER_WALL));
    for (const Patch& patch : map_.patches) AddPatch(patch);
    // Must follow the patches directly, because it finds them at the end of the surface list.
    GroupPatchBounds();
    for (const TriangleSoup& soup : map_.soups) AddSoup(soup);
    for (const Face& face : map_.faces) AddFace(face);
    for (const Flare& flare : map_.flares) AddFlare(flare);
    // The same border for surfaces: the six faces of each door follow it.
    const int worldSurfaces = static_cast<int>(out_.surfaces.size());
    for (const Door& door : map_.doors) {
      AddBoxFaces(door.box, false, Shader(door.shader, SHADER_WALL));
    }
    // Runs after the last surface is added, so door faces get fog numbers too.
    FogNumbers();

    Leaves(worldBrushes, worldSurfaces);
    // Model 0 is the world and the doors follow from 1. With 40 world surfaces, the second door (k
    // = 1) owns surfaces 46 to 51 and brush worldBrushes + 1.
    out_.models.push_back({out_.world, 0, worldSurfaces, 0, worldBrushes});
    for (std::size_t d = 0; d < map_.doors.size(); d++) {
      const int k = static_cast<int>(d);
      out_.models.push_back({map_.doors[d].box, worldSurfaces + 6 * k, 6, worldBrushes + k, 1});
    }
    // Comes last, as it needs the final vertices and light corners and replaces the placeholder
    // lightmap numbers and coordinates.
    if (IsLit(map_)) LightSurfaces(map_, out_);
    return std::move(out_);
  }

 private:
  // The shader of that name (added after the writer's own), or the writer's own one.
  int Shader(const std::string& name, int fallback) {
    if (name.empty()) return fallback;
    // A name already listed is reused with the flags and contents of its first use, whatever kind
    // asks for it now.
    for (std::size_t i = 0; i < out_.shaders.size(); i++) {
      if (out_.shaders[i].name == name) return static_cast<int>(i);
    }
    const ShaderDef& kind = kShaders[fallback];
    out_.shaders.push_back({name, kind.surfaceFlags, kind.contents});
    return static_cast<int>(out_.shaders.size()) - 1;
  }

  // The renderer groups patches by the bounds they store: a group stores the bounds of all.
  void GroupPatchBounds() {
    std::map<int, Box> groups;
    // The patches are the last surfaces added so far, in description order, so patch p is surface
    // first + p.
    const std::size_t first = out_.surfaces.size() - map_.patches.size();
    for (std::size_t p = 0; p < map_.patches.size(); p++) {
      const int group = map_.patches[p].lodGroup;
      if (group < 0) continue;
      const Box& bounds = out_.surfaces[first + p].bounds;
      // emplace leaves an existing entry alone; the loop then widens it by this patch's bounds.
      // Patches spanning 0..64 and 64..128 on x end up with 0..128 in common.
      auto [at, added] = groups.emplace(group, bounds);
      for (int i = 0; i < 3 && !added; i++) {
        at->second.mins[i] = std::fmin(at->second.mins[i], bounds.mins[i]);
        at->second.maxs[i] = std::fmax(at->second.maxs[i], bounds.maxs[i]);
      }
    }
    for (std::size_t p = 0; p < map_.patches.size(); p++) {
      const int group = map_.patches[p].lodGroup;
      if (group < 0) continue;
      // Just the stored grouping bounds change. surface.bounds stays the patch's own, so the fog
      // and leaf tests remain tight. Patches without a group keep what AddPatch stored.
      out_.surfaces[first + p].lightmapVecs[0] = groups[group].mins;
      out_.surfaces[first + p].lightmapVecs[1] = groups[group].maxs;
    }
  }

  // A surface inside a fog box is in that fog (the first that holds it).
  void FogNumbers() {
    for (Surface& surface : out_.surfaces) {
      for (std::size_t f = 0; f < map_.fogs.size(); f++) {
        // Skipped but still counted, so f stays the fog's position in the lump.
        if (map_.fogs[f].global) continue;
        const Box& fog = map_.fogs[f].box;
        bool inside = true;
        for (int i = 0; i < 3; i++) {
          // Borders count as inside, so a face lying on the side of the fog box is in the fog.
          inside &= surface.bounds.mins[i] >= fog.mins[i] && surface.bounds.maxs[i] <= fog.maxs[i];
        }
        if (inside) {
          surface.fogNum = static_cast<int>(f);
          break;
        }
      }
    }
  }

  // Rooms come first, then doors, and a space's position becomes its cluster number in Leaves.
  // Throws when a door does not join two rooms or when two spaces overlap.
  void Spaces() {
    for (const Room& room : map_.rooms) {
      out_.spaces.push_back(room.box);
      out_.spaceAreas.push_back(room.area);
    }
    for (const Door& door : map_.doors) {
      int touching = 0;
      int area = 0;
      for (const Room& room : map_.rooms) {
        if (!Touches(door.box, room.box)) continue;
        // The door's own space belongs to the area of the first touching room in description
        // order.
        if (touching++ == 0) area = room.area;
      }
      if (touching != 2) Refuse("a door must touch exactly two rooms");
      out_.spaces.push_back(door.box);
      out_.spaceAreas.push_back(area);
    }
    for (std::size_t i = 0; i < out_.spaces.size(); i++) {
      for (std::size_t j = i + 1; j < out_.spaces.size(); j++) {
        if (Overlaps(out_.spaces[i], out_.spaces[j])) Refuse("rooms and doors must not overlap");
      }
    }

    // Safe to read because Validate demands a room.
    out_.world = out_.spaces[0];
    for (const Box& space : out_.spaces) {
      for (int i = 0; i < 3; i++) {
        out_.world.mins[i] = std::fmin(out_.world.mins[i], space.mins[i]);
        out_.world.maxs[i] = std::fmax(out_.world.maxs[i], space.maxs[i]);
      }
    }
    // Leaves solid on every side: rooms spanning 0..256 with a thickness of 16 give a world of
    // -16..272.
    for (int i = 0; i < 3; i++) {
      out_.world.mins[i] -= map_.wallThickness;
      out_.world.maxs[i] += map_.wallThickness;
    }
  }

  // The index of the +axis plane at dist; the -axis plane follows it.
  int AxialPlane(int axis, float dist) {
    // Brushes and nodes at the same coordinate share one pair of planes. The distance must match
    // exactly; nothing is rounded.
    const auto key = std::make_pair(axis, dist);
    auto found = planeIndex_.find(key);
    if (found != planeIndex_.end()) return found->second;
    const int index = static_cast<int>(out_.planes.size());
    Vec3 normal = {0, 0, 0};
    normal[axis] = 1;
    out_.planes.push_back({normal, dist});
    normal[axis] = -1;
    // The same plane seen from behind, so both normal and distance change sign: +x at 64 pairs
    // with -x at -64.
    out_.planes.push_back({normal, -dist});
    planeIndex_.emplace(key, index);
    return index;
  }

  // Adds six sides in the order -x, +x, -y, +y, -z, +z, the numbering a fog's visible side uses.
  // BrushesLump and BrushSidesLump count on exactly six per brush. Returns the brush's index.
  int AddBrush(const Box& box, int shader) {
    const int firstSide = static_cast<int>(out_.brushSidePlanes.size());
    for (int axis = 0; axis < 3; axis++) {
      // The + 1 picks the plane facing the negative axis, so that the normal points out of the
      // box.
      out_.brushSidePlanes.push_back(AxialPlane(axis, box.mins[axis]) + 1);
      out_.brushSidePlanes.push_back(AxialPlane(axis, box.maxs[axis]));
    }
    out_.brushes.push_back({box, shader, firstSide});
    return static_cast<int>(out_.brushes.size()) - 1;
  }

  int AddVertex(const Vec3& xyz, const Vec3& normal, float s, float t) {
    Vertex v{xyz, {s, t}, {0, 0}, normal};
    // Every surface shares lightmap 0; spread the texels over it.
    v.lightmap[0] = std::fmod(std::fabs(xyz[0] + xyz[2]) / 1024.0f, 1.0f);
    // The fraction keeps the coordinate below 1: 1600 / 1024 = 1.5625 becomes 0.5625. On lit maps
    // LightSurfaces overwrites it for surfaces with a lightmap.
    v.lightmap[1] = std::fmod(std::fabs(xyz[1] + xyz[2]) / 1024.0f, 1.0f);
    out_.vertices.push_back(v);
    return static_cast<int>(out_.vertices.size()) - 1;
  }

  // Call it before adding the surface's vertices and indexes, as it records where they will start.
  // The caller fills in the counts and appends the surface.
  Surface NewSurface(int shader, int type) {
    Surface surface{};
    surface.shader = shader;
    surface.type = type;
    surface.firstVert = static_cast<int>(out_.vertices.size());
    surface.firstIndex = static_cast<int>(out_.indexes.size());
    return surface;
  }

  // Six planar quads, facing into the box (a room) or out of it (a door).
  void AddBoxFaces(const Box& box, bool inward, int shader) {
    AddBoxFaces(box, inward, shader, shader);
  }

  // The top face (+z) takes its own shader.
  void AddBoxFaces(const Box& box, bool inward, int shader, int topShader) {
    for (int axis = 0; axis < 3; axis++) {
      // Taking the axes in cyclic order makes u, v and the face's axis right-handed, so the
      // corners below run counter-clockwise seen from the positive side.
      const int u = (axis + 1) % 3;
      const int v = (axis + 2) % 3;
      for (int side = 0; side < 2; side++) {
        Surface surface = NewSurface(axis == 2 && side == 1 ? topShader : shader, Bsp::MST_PLANAR);
        Vec3 normal = {0, 0, 0};
        // Facing inward, the low side points up the axis and the high side down it; facing outward
        // is the reverse.
        normal[axis] = (side == 0) == inward ? 1.0f : -1.0f;
        const float plane = side == 0 ? box.mins[axis] : box.maxs[axis];
        const float corners[4][2] = {{box.mins[u], box.mins[v]},
                                     {box.maxs[u], box.mins[v]},
                                     {box.maxs[u], box.maxs[v]},
                                     {box.mins[u], box.maxs[v]}};
        for (int k = 0; k < 4; k++) {
          Vec3 xyz;
          xyz[axis] = plane;
          xyz[u] = corners[k][0];
          xyz[v] = corners[k][1];
          const int vertex = AddVertex(xyz, normal, corners[k][0] / 64.0f, corners[k][1] / 64.0f);
          SetQuadCorner(surface, k, vertex);
        }
        // Clockwise seen from the side the normal points to, as the format winds faces: the
        // renderer culls the other side of front-sided shaders.
        const bool flip = normal[axis] > 0;
        const int order[6] = {0, 1, 2, 0, 2, 3};
        // Indexes count from the surface's first vertex. Reversed, the list reads 3 2 0, 2 1 0,
        // which is clockwise seen from the positive side.
        for (int i = 0; i < 6; i++) out_.indexes.push_back(flip ? order[5 - i] : order[i]);
        surface.numVerts = 4;
        surface.numIndexes = 6;
        // Zero marks the surface as having a lightmap; on lit maps the number is replaced by that
        // of its page.
        surface.lightmapNum = 0;
        surface.lightmapVecs[2] = normal;
        surface.bounds = box;
        // Flattens the box's bounds to this face, so that leaf and fog tests see the face and not
        // the whole box.
        surface.bounds.mins[axis] = plane;
        surface.bounds.maxs[axis] = plane;
        out_.surfaces.push_back(surface);
      }
    }
  }

  // Corner k of a quad: (0, 0), (1, 0), (1, 1), (0, 1) on its lightmap.
  void SetQuadCorner(Surface& surface, int k, int vertex) {
    // across and down place the corner within the lightmap rectangle, and lightCorners keeps where
    // it lies in the world. LightSurfaces uses both, so they must follow the same corner order.
    Vertex& v = out_.vertices[vertex];
    v.across = k == 1 || k == 2 ? 1.0f : 0.0f;
    v.down = k >= 2 ? 1.0f : 0.0f;
    surface.lightCorners[k] = v.xyz;
  }

  void AddFace(const Face& face) {
    Surface surface = NewSurface(Shader(face.shader, SHADER_WALL), Bsp::MST_PLANAR);
    const std::array<Vec3, 4>& c = face.corners;
    // Taken from the first three corners; if they lie on one line, the normal is up.
    const Vec3 normal = Normalized(Cross(Sub(c[1], c[0]), Sub(c[2], c[0])), {0, 0, 1});
    // Texture coordinates from the plane's two other axes.
    int axis = 0;
    // Drops the axis the normal follows most, since projecting along another could squash the
    // texture. A normal of (0, 0.6, 0.8) gives axis 2, so x and y become the coordinates.
    for (int i = 1; i < 3; i++) {
      if (std::fabs(normal[i]) > std::fabs(normal[axis])) axis = i;
    }
    const int u = (axis + 1) % 3;
    const int v = (axis + 2) % 3;
    for (int k = 0; k < 4; k++) {
      SetQuadCorner(surface, k, AddVertex(c[k], normal, c[k][u] / 64.0f, c[k][v] / 64.0f));
    }
    // The corners run counter-clockwise seen from the normal's side; the format winds faces
    // clockwise, so that front-sided shaders show the face from where its normal points.
    for (int i : {0, 2, 1, 0, 3, 2}) out_.indexes.push_back(i);
    surface.numVerts = 4;
    surface.numIndexes = 6;
    surface.lightmapNum = 0;
    surface.lightmapVecs[2] = normal;
    surface.bounds = BoundsOf({c.begin(), c.end()});
    out_.surfaces.push_back(surface);
  }

  // A flare has no vertices or indexes. Its colour and normal travel in lightmapVecs, and its
  // origin as bounds that are a single point.
  void AddFlare(const Flare& flare) {
    Surface surface = NewSurface(Shader(flare.shader, SHADER_WALL), Bsp::MST_FLARE);
    surface.lightmapNum = -1;
    surface.lightmapVecs[0] = flare.colour;
    surface.lightmapVecs[2] = flare.normal;
    surface.bounds = {flare.origin, flare.origin};
    out_.surfaces.push_back(surface);
  }

  void AddPatch(const Patch& patch) {
    Surface surface = NewSurface(Shader(patch.shader, SHADER_CURVE), Bsp::MST_PATCH);
    const Vec3& origin = patch.points.front();
    const Vec3 across = Sub(patch.points[patch.width - 1], origin);
    const Vec3 down = Sub(patch.points[(patch.height - 1) * patch.width], origin);
    // One normal for the whole patch, from its first row and column: a row along +x and columns
    // towards -y give +z. Where those edges coincide or one has no length, as when a row closes on
    // itself, it is up.
    const Vec3 normal = Normalized(Cross(down, across), {0, 0, 1});
    for (int j = 0; j < patch.height; j++) {
      for (int i = 0; i < patch.width; i++) {
        // Sizes of at least 3 keep both divisors above zero.
        const float column = float(i) / float(patch.width - 1);
        const float row = float(j) / float(patch.height - 1);
        // The reference is taken after the vertex is appended and used before the next one, which
        // may move the array.
        Vertex& v =
            out_.vertices[AddVertex(patch.points[j * patch.width + i], normal, column, row)];
        v.across = column;
        v.down = row;
      }
    }
    const int last = patch.width * patch.height - 1;
    // Around the patch, as for a quad: points 0, 2, 8 and 6 of a 3 x 3 patch.
    surface.lightCorners = {patch.points[0], patch.points[patch.width - 1], patch.points[last],
                            patch.points[last - (patch.width - 1)]};
    surface.numVerts = patch.width * patch.height;
    surface.lightmapNum = 0;
    surface.patchWidth = patch.width;
    surface.patchHeight = patch.height;
    surface.bounds = BoundsOf(patch.points);
    // The patch's own bounds, until GroupPatchBounds widens them for a shared group.
    surface.lightmapVecs[0] = surface.bounds.mins;
    surface.lightmapVecs[1] = surface.bounds.maxs;
    surface.lightmapVecs[2] = normal;
    out_.surfaces.push_back(surface);
  }

  void AddSoup(const TriangleSoup& soup) {
    Surface surface = NewSurface(Shader(soup.shader, SHADER_SOUP), Bsp::MST_TRIANGLE_SOUP);
    std::vector<Vec3> normals(soup.vertices.size(), Vec3{0, 0, 1});
    // Goes from the last triangle to the first, so a shared vertex ends up with the normal of the
    // first triangle that uses it. Normals are not averaged.
    for (std::size_t t = soup.indexes.size(); t >= 3; t -= 3) {
      const Vec3& a = soup.vertices[soup.indexes[t - 3]];
      const Vec3& b = soup.vertices[soup.indexes[t - 2]];
      const Vec3& c = soup.vertices[soup.indexes[t - 1]];
      // The normal points to the side from which a, b, c run clockwise, the winding that faces and
      // boxes use.
      const Vec3 normal = Normalized(Cross(Sub(c, a), Sub(b, a)), {0, 0, 1});
      for (std::size_t k = t - 3; k < t; k++) normals[soup.indexes[k]] = normal;
    }
    // Keeps the vertex order, so the soup's indexes can be copied as they are, counted from
    // firstVert.
    for (std::size_t i = 0; i < soup.vertices.size(); i++) {
      AddVertex(soup.vertices[i], normals[i], soup.vertices[i][0] / 64.0f,
                soup.vertices[i][1] / 64.0f);
    }
    for (int index : soup.indexes) out_.indexes.push_back(index);
    surface.numVerts = static_cast<int>(soup.vertices.size());
    surface.numIndexes = static_cast<int>(soup.indexes.size());
    // No lightmap: lit soups rely on their vertex colours.
    surface.lightmapNum = -1;
    surface.bounds = BoundsOf(soup.vertices);
    out_.surfaces.push_back(surface);
  }

  // Makes one leaf record per tree leaf, in the same order, since the nodes' children refer to
  // leaves by position. Lists of brushes and surfaces are appended leaf by leaf, and a brush or
  // surface may appear under several.
  void Leaves(int worldBrushes, int worldSurfaces) {
    for (const SpaceTree::Leaf& treeLeaf : out_.tree.leaves) {
      Leaf leaf{};
      leaf.box = treeLeaf.box;
      leaf.cluster = treeLeaf.space;
      // Solid leaves belong to no area and keep their negative space number as cluster.
      leaf.area = treeLeaf.space < 0 ? -1 : out_.spaceAreas[treeLeaf.space];
      leaf.firstBrush = static_cast<int>(out_.leafBrushes.size());
      for (int b = 0; b < worldBrushes; b++) {
        if (Overlaps(out_.brushes[b].box, leaf.box)) out_.leafBrushes.push_back(b);
      }
      leaf.numBrushes = static_cast<int>(out_.leafBrushes.size()) - leaf.firstBrush;
      leaf.firstSurface = static_cast<int>(out_.leafSurfaces.size());
      // Solid leaves list no surfaces. Door surfaces are left out everywhere, because their
      // submodels own them.
      if (treeLeaf.space >= 0) {
        for (int s = 0; s < worldSurfaces; s++) {
          if (Intersects(out_.surfaces[s].bounds, leaf.box)) out_.leafSurfaces.push_back(s);
        }
      }
      leaf.numSurfaces = static_cast<int>(out_.leafSurfaces.size()) - leaf.firstSurface;
      out_.leaves.push_back(leaf);
    }
  }

  const MapDescription& map_;
  CompiledMap out_;
  // From axis and distance to the index of the positive plane of the pair.
  std::map<std::pair<int, float>, int> planeIndex_;
};

// Rounds outward, so the integer box still holds the real one: -0.5 becomes -1 and 10.2 becomes
// 11.
void IntBounds(LumpBuffer& lump, const Box& box) {
  for (float v : box.mins) lump.Int(static_cast<std::int32_t>(std::floor(v)));
  for (float v : box.maxs) lump.Int(static_cast<std::int32_t>(std::ceil(v)));
}

void Vector(LumpBuffer& lump, const Vec3& v) {
  for (float c : v) lump.Float(c);
}

std::string ShadersLump(const CompiledMap& map) {
  LumpBuffer out;
  for (const ShaderRecord& shader : map.shaders) {
    out.FixedText(shader.name, Bsp::kShaderNameLength);
    out.Int(shader.surfaceFlags);
    out.Int(shader.contents);
  }
  return out.Bytes();
}

std::string PlanesLump(const CompiledMap& map) {
  LumpBuffer out;
  for (const Plane& plane : map.planes) {
    Vector(out, plane.normal);
    out.Float(plane.dist);
  }
  return out.Bytes();
}

std::string NodesLump(const CompiledMap& map) {
  LumpBuffer out;
  for (std::size_t i = 0; i < map.tree.nodes.size(); i++) {
    const SpaceTree::Node& node = map.tree.nodes[i];
    out.Int(map.nodePlanes[i]);
    out.Int(node.children[0]);
    out.Int(node.children[1]);
    IntBounds(out, node.box);
  }
  return out.Bytes();
}

std::string LeavesLump(const CompiledMap& map) {
  LumpBuffer out;
  for (const Leaf& leaf : map.leaves) {
    out.Int(leaf.cluster);
    out.Int(leaf.area);
    IntBounds(out, leaf.box);
    out.Int(leaf.firstSurface);
    out.Int(leaf.numSurfaces);
    out.Int(leaf.firstBrush);
    out.Int(leaf.numBrushes);
  }
  return out.Bytes();
}

std::string IntsLump(const std::vector<std::int32_t>& values) {
  LumpBuffer out;
  for (std::int32_t v : values) out.Int(v);
  return out.Bytes();
}

std::string ModelsLump(const CompiledMap& map) {
  LumpBuffer out;
  for (const Model& model : map.models) {
    Vector(out, model.box.mins);
    Vector(out, model.box.maxs);
    out.Int(model.firstSurface);
    out.Int(model.numSurfaces);
    out.Int(model.firstBrush);
    out.Int(model.numBrushes);
  }
  return out.Bytes();
}

std::string BrushesLump(const CompiledMap& map) {
  LumpBuffer out;
  for (const Brush& brush : map.brushes) {
    out.Int(brush.firstSide);
    out.Int(6);
    out.Int(brush.shader);
  }
  return out.Bytes();
}

std::string BrushSidesLump(const CompiledMap& map) {
  LumpBuffer out;
  for (std::size_t i = 0; i < map.brushSidePlanes.size(); i++) {
    out.Int(map.brushSidePlanes[i]);
    // Sides carry their brush's shader. Six per brush means sides 6 to 11 belong to brush 1.
    out.Int(map.brushes[i / 6].shader);
  }
  return out.Bytes();
}

std::string VerticesLump(const CompiledMap& map) {
  LumpBuffer out;
  for (const Vertex& v : map.vertices) {
    Vector(out, v.xyz);
    out.Float(v.st[0]);
    out.Float(v.st[1]);
    out.Float(v.lightmap[0]);
    out.Float(v.lightmap[1]);
    Vector(out, v.normal);
    for (std::uint8_t c : v.colour) out.Byte(c);
  }
  return out.Bytes();
}

std::string FogsLump(const MapDescription& description, const CompiledMap& map) {
  LumpBuffer out;
  for (std::size_t f = 0; f < map.fogBrushes.size(); f++) {
    // The fog lump stores the shader by name and not by index. Position f is the same fog in both
    // the description and the compiled map.
    out.FixedText(map.shaders[map.fogShaders[f]].name, Bsp::kShaderNameLength);
    out.Int(map.fogBrushes[f]);
    out.Int(description.fogs[f].visibleSide);
  }
  return out.Bytes();
}

// lit must be what IsLit says of the map, as it decides whether lightmapRect was filled in.
std::string SurfacesLump(const CompiledMap& map, bool lit) {
  LumpBuffer out;
  for (const Surface& surface : map.surfaces) {
    out.Int(surface.shader);
    out.Int(surface.fogNum);
    out.Int(surface.type);
    out.Int(surface.firstVert);
    out.Int(surface.numVerts);
    out.Int(surface.firstIndex);
    out.Int(surface.numIndexes);
    out.Int(surface.lightmapNum);
    if (lit) {
      // Surfaces without a lightmap get an empty rectangle.
      for (int i = 0; i < 4; i++) out.Int(surface.lightmapNum < 0 ? 0 : surface.lightmapRect[i]);
    } else {
      // Every lit surface spans the whole shared page.
      const int lightmapSide = surface.lightmapNum < 0 ? 0 : Bsp::kLightmapSide;
      out.Int(0);
      out.Int(0);
      out.Int(lightmapSide);
      out.Int(lightmapSide);
    }
    Vector(out, surface.bounds.mins);  // a flare's origin
    // The meaning depends on the type: colour and normal for flares, grouping bounds and normal
    // for patches, and just the normal for planar faces.
    for (const Vec3& v : surface.lightmapVecs) Vector(out, v);
    out.Int(surface.patchWidth);
    out.Int(surface.patchHeight);
  }
  return out.Bytes();
}

}  // namespace

WrittenMap WriteMap(const MapDescription& map) {
  Validate(map);
  // Lighting is finished when this returns, so the lump functions can run in any order.
  const CompiledMap compiled = Compiler(map).Compile();

  std::string lumps[Bsp::kNumLumps];
  lumps[Bsp::LUMP_ENTITIES] = EntityText(map, compiled);
  lumps[Bsp::LUMP_SHADERS] = ShadersLump(compiled);
  lumps[Bsp::LUMP_PLANES] = PlanesLump(compiled);
  lumps[Bsp::LUMP_NODES] = NodesLump(compiled);
  lumps[Bsp::LUMP_LEAFS] = LeavesLump(compiled);
  lumps[Bsp::LUMP_LEAFSURFACES] = IntsLump(compiled.leafSurfaces);
  lumps[Bsp::LUMP_LEAFBRUSHES] = IntsLump(compiled.leafBrushes);
  lumps[Bsp::LUMP_MODELS] = ModelsLump(compiled);
  lumps[Bsp::LUMP_BRUSHES] = BrushesLump(compiled);
  lumps[Bsp::LUMP_BRUSHSIDES] = BrushSidesLump(compiled);
  lumps[Bsp::LUMP_DRAWVERTS] = VerticesLump(compiled);
  lumps[Bsp::LUMP_DRAWINDEXES] = IntsLump(compiled.indexes);
  lumps[Bsp::LUMP_FOGS] = FogsLump(map, compiled);
  lumps[Bsp::LUMP_SURFACES] = SurfacesLump(compiled, IsLit(map));
  lumps[Bsp::LUMP_LIGHTMAPS] = LightmapsLump(map, compiled);
  lumps[Bsp::LUMP_LIGHTGRID] = LightGridLump(map, compiled);
  lumps[Bsp::LUMP_VISIBILITY] = VisibilityLump(map, compiled);

  LumpBuffer header;
  header.Text("IBSP");
  header.Int(map.version);
  std::string body;
  // The directory gets one offset and length per lump, empty ones too, in lump number order. Its
  // size must come to kHeaderSize, as offsets count from the start of the file.
  for (const std::string& lump : lumps) {
    body.resize((body.size() + 3) & ~std::size_t(3), '\0');  // lumps start on 4-byte boundaries
    header.Int(Bsp::kHeaderSize + static_cast<std::int32_t>(body.size()));
    // The length leaves out the padding: after a 5-byte lump the next starts at body offset 8, but
    // 5 is recorded.
    header.Int(static_cast<std::int32_t>(lump.size()));
    body += lump;
  }
  return {header.Bytes() + body, LightmapFiles(map, compiled)};
}

// Builds the lightmap files as well and drops them.
std::string WriteBsp(const MapDescription& map) { return WriteMap(map).bsp; }

}  // namespace MapWriter
