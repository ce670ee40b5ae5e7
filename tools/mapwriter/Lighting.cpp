// The light of lit maps: point lights with a linear fall-off to their radius and an ambient
// colour, no shadows. Faces and patches get lightmap rectangles packed into 128 x 128 pages,
// every vertex a colour, and the lightmaps go to the lump or to TGA or RGBE files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CompiledMap.h"
#include "engine/bsp/BspFormat.h"

namespace MapWriter {
namespace {

// Turns the lights of a description into vertex colours, lightmap texels and light directions.
// LightSurfaces needs finished geometry: it colours the vertices, packs a rectangle for each
// surface whose lightmapNum is not negative, fills the page under it and rewrites the surface's
// lightmap number and vertex coordinates. LightmapsLump and LightmapFiles later read those pages,
// and for a lit map one of them returns nothing where the other carries the data. LightAt and
// StrongestLight share the fall-off in Reach, so brightness and direction agree on how far a light
// goes.
constexpr int kSide = Bsp::kLightmapSide;
// World units per lightmap texel.
constexpr float kLuxelSize = 16;

float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Length(const Vec3& v) { return std::sqrt(Dot(v, v)); }

Vec3 Lerp(const Vec3& a, const Vec3& b, float t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

// The corners run around the quad, so the far edge goes from c[3] to c[2]; taking them in index
// order would twist the surface.
Vec3 Bilinear(const std::array<Vec3, 4>& c, float across, float down) {
  return Lerp(Lerp(c[0], c[1], across), Lerp(c[3], c[2], across), down);
}

// How much of the light reaches the point (0 at and past its radius), and the way to it.
float Reach(const Light& light, const Vec3& point, Vec3& direction) {
  const Vec3 to = {light.origin[0] - point[0], light.origin[1] - point[1],
                   light.origin[2] - point[2]};
  const float distance = Length(to);
  if (distance >= light.radius) return 0;
  // A point exactly at the light has no way to it; straight up stands in and avoids a division by
  // zero.
  direction =
      distance > 0 ? Vec3{to[0] / distance, to[1] / distance, to[2] / distance} : Vec3{0, 0, 1};
  // With radius 300, a point 75 units away gets 0.75 and one 150 units away gets 0.5.
  return 1 - distance / light.radius;
}

// Rounds and clamps: 0.5 gives 128, and 1.5 gives 255, so light past white is lost here.
std::uint8_t Byte(float value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value * 255), 0L, 255L));
}

// Maps -1..1 to 1..255 with 128 as zero, so a page filled with 128 holds no direction.
std::uint8_t DirectionByte(float component) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(component * 127 + 128), 0L, 255L));
}

// Rectangles on shelves, page after page.
class PagePacker {
 public:
  // Page, x and y of a w x h rectangle.
  std::array<int, 3> Place(int w, int h) {
    // Starts a new shelf below the tallest rectangle of this one. After 100 x 20 at (0, 0), a 40 x
    // 10 rectangle would end at 140, past 128, and goes to (0, 20). Neither side may exceed kSide;
    // TexelsAlong sees to that.
    if (x_ + w > kSide) {
      x_ = 0;
      y_ += shelf_;
      shelf_ = 0;
    }
    // Earlier pages are never revisited, so page numbers do not fall and grow by one at a time,
    // which LightSurfaces counts on.
    if (pages_ == 0 || y_ + h > kSide) {
      ++pages_;
      x_ = y_ = shelf_ = 0;
    }
    const std::array<int, 3> at = {pages_ - 1, x_, y_};
    x_ += w;
    shelf_ = std::max(shelf_, h);
    return at;
  }
  int Pages() const { return pages_; }

 private:
  int pages_ = 0, x_ = 0, y_ = 0, shelf_ = 0;
};

// The extra texel puts one on both ends: an edge of 128 units gets 8 + 1 = 9. At least 2 keeps
// FillRectangle from dividing by zero; at most kSide fits a page, so edges past 2032 units get
// wider texels.
int TexelsAlong(const Vec3& edge) {
  return std::clamp(static_cast<int>(std::ceil(Length(edge) / kLuxelSize)) + 1, 2, kSide);
}

// Samples the flat quad between lightCorners with a single normal, so a patch is lit as if it were
// not curved. Needs lightmapRect set first.
void FillRectangle(const MapDescription& map, const Surface& surface, LightmapPage& page) {
  const int* r = surface.lightmapRect;
  const Vec3& normal = surface.lightmapVecs[2];
  for (int y = 0; y < r[3]; ++y) {
    for (int x = 0; x < r[2]; ++x) {
      const Vec3 point =
          Bilinear(surface.lightCorners, float(x) / float(r[2] - 1), float(y) / float(r[3] - 1));
      const Vec3 light = LightAt(map, point, &normal);
      const std::size_t texel = std::size_t(r[1] + y) * kSide + std::size_t(r[0] + x);
      for (int k = 0; k < 3; ++k) page.light[3 * texel + k] = light[k];
      // Up remains where no light reaches, since StrongestLight then leaves its argument alone.
      Vec3 direction = {0, 0, 1};
      StrongestLight(map, point, direction);
      for (int k = 0; k < 3; ++k) page.deluxe[3 * texel + k] = DirectionByte(direction[k]);
    }
  }
}

std::string Tga(const std::vector<std::uint8_t>& rgb) {
  std::string file(18, '\0');
  file[2] = 2;  // uncompressed true colour
  file[12] = char(kSide & 0xff);
  file[13] = char(kSide >> 8);
  file[14] = char(kSide & 0xff);
  file[15] = char(kSide >> 8);
  file[16] = 24;
  file[17] = 0x20;  // rows from the top
  // TGA stores blue, green, red. The header has a fixed size, so rgb must hold a full page.
  for (std::size_t i = 0; i + 3 <= rgb.size(); i += 3) {
    file += char(rgb[i + 2]);
    file += char(rgb[i + 1]);
    file += char(rgb[i]);
  }
  return file;
}

// The engine's RGBE layout: a Radiance-style header, then three little-endian floats a texel in
// 0..255 (more for light past white).
std::string Rgbe(const std::vector<float>& light) {
  std::string file = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(kSide) + " +X " +
                     std::to_string(kSide) + "\n";
  for (float c : light) {
    const float value = c * 255;
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int shift = 0; shift < 32; shift += 8) file += char(bits >> shift);
  }
  return file;
}

std::vector<std::uint8_t> Bytes(const std::vector<float>& light) {
  std::vector<std::uint8_t> bytes(light.size());
  for (std::size_t i = 0; i < light.size(); ++i) bytes[i] = Byte(light[i]);
  return bytes;
}

std::string Numbered(int n, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof(name), "lm_%04d.%s", n, extension);
  return name;
}

}  // namespace

// Files or deluxe maps alone make a map lit; without lights or ambient its pages are then black.
// Compiling and lump writing both ask here, so they agree on the layout.
bool IsLit(const MapDescription& map) {
  return !map.lights.empty() || map.ambient.has_value() ||
         map.lightmapFiles != LightmapFiles::Internal || map.deluxeMaps;
}

float LightReach(const Light& light, const Vec3& point) {
  Vec3 direction;
  return Reach(light, point, direction);
}

// Weighs reach by the brightest channel: 0.8 of a light of strength 0.5 loses to 0.5 of one of
// strength 1. The surface normal plays no part, and a tie keeps the earlier light. Returns null
// when nothing reaches the point.
const Light* StrongestLight(const MapDescription& map, const Vec3& point, Vec3& direction) {
  const Light* best = nullptr;
  float bestReach = 0;
  for (const Light& light : map.lights) {
    Vec3 way;
    const float brightest = std::max({light.colour[0], light.colour[1], light.colour[2]});
    const float reach = Reach(light, point, way) * brightest;
    // A light out of reach scores 0 and fails this test, so the way it left unset is not copied.
    if (reach > bestReach) {
      bestReach = reach;
      best = &light;
      direction = way;
    }
  }
  return best;
}

// The sum is not clamped. A null normal leaves out the facing term, for points that belong to no
// surface.
Vec3 LightAt(const MapDescription& map, const Vec3& point, const Vec3* normal) {
  Vec3 sum = map.ambient.value_or(Vec3{0, 0, 0});
  for (const Light& light : map.lights) {
    Vec3 direction;
    float reach = Reach(light, point, direction);
    if (normal != nullptr) reach *= std::max(0.0f, Dot(*normal, direction));
    for (int k = 0; k < 3; ++k) sum[k] += light.colour[k] * reach;
  }
  return sum;
}

void LightSurfaces(const MapDescription& map, CompiledMap& compiled) {
  PagePacker packer;
  for (Surface& surface : compiled.surfaces) {
    for (int v = surface.firstVert; v < surface.firstVert + surface.numVerts; ++v) {
      Vertex& vertex = compiled.vertices[v];
      const Vec3 light = LightAt(map, vertex.xyz, &vertex.normal);
      for (int k = 0; k < 3; ++k) vertex.colour[k] = Byte(light[k]);
    }
    // Soups and flares carry -1: they get vertex colours but no rectangle.
    if (surface.lightmapNum < 0) continue;
    const std::array<Vec3, 4>& c = surface.lightCorners;
    const int w = TexelsAlong({c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]});
    const int h = TexelsAlong({c[3][0] - c[0][0], c[3][1] - c[0][1], c[3][2] - c[0][2]});
    const std::array<int, 3> at = packer.Place(w, h);
    const int rect[4] = {at[1], at[2], w, h};
    std::copy(rect, rect + 4, surface.lightmapRect);
    // Deluxe maps sit between the lightmaps in the file's numbering.
    surface.lightmapNum = map.deluxeMaps ? 2 * at[0] : at[0];
    // One new page is enough, because the packer opens them singly.
    if (at[0] >= int(compiled.lightmapPages.size())) {
      compiled.lightmapPages.push_back({std::vector<float>(3 * kSide * kSide),
                                        std::vector<std::uint8_t>(3 * kSide * kSide, 128)});
    }
    FillRectangle(map, surface, compiled.lightmapPages[at[0]]);
    for (int v = surface.firstVert; v < surface.firstVert + surface.numVerts; ++v) {
      Vertex& vertex = compiled.vertices[v];
      // The half texel aims at texel centres, where FillRectangle took its samples. With a
      // rectangle at 0 and 9 texels wide, across 1 gives 8.5 / 128.
      vertex.lightmap[0] = (float(rect[0]) + 0.5f + vertex.across * float(w - 1)) / kSide;
      vertex.lightmap[1] = (float(rect[1]) + 0.5f + vertex.down * float(h - 1)) / kSide;
    }
  }
}

std::string LightmapsLump(const MapDescription& map, const CompiledMap& compiled) {
  LumpBuffer out;
  if (!IsLit(map)) {
    // Two fixed gradient pages every lit surface shares whole.
    for (int page = 0; page < 2; page++) {
      for (int y = 0; y < kSide; y++) {
        for (int x = 0; x < kSide; x++) {
          out.Byte(static_cast<std::uint8_t>(96 + x / 2));
          out.Byte(static_cast<std::uint8_t>(96 + y / 2));
          out.Byte(static_cast<std::uint8_t>(128 + 64 * page));
        }
      }
    }
    return out.Bytes();
  }
  if (map.lightmapFiles != LightmapFiles::Internal) return "";
  for (const LightmapPage& page : compiled.lightmapPages) {
    // Each page is followed by its deluxe map, which makes page i number 2 * i as stored in the
    // surfaces.
    for (std::uint8_t b : Bytes(page.light)) out.Byte(b);
    if (map.deluxeMaps) {
      for (std::uint8_t b : page.deluxe) out.Byte(b);
    }
  }
  return out.Bytes();
}

std::vector<std::pair<std::string, std::string>> LightmapFiles(const MapDescription& map,
                                                               const CompiledMap& compiled) {
  std::vector<std::pair<std::string, std::string>> files;
  const int pages = static_cast<int>(compiled.lightmapPages.size());
  for (int i = 0; i < pages; ++i) {
    const LightmapPage& page = compiled.lightmapPages[i];
    if (map.lightmapFiles == LightmapFiles::Tga) {
      // Both kinds share one extension, so lightmaps take the even numbers and deluxe maps the
      // odd: page 1 gives lm_0002.tga and lm_0003.tga.
      const int n = map.deluxeMaps ? 2 * i : i;
      files.emplace_back(Numbered(n, "tga"), Tga(Bytes(page.light)));
      if (map.deluxeMaps) files.emplace_back(Numbered(n + 1, "tga"), Tga(page.deluxe));
    } else if (map.lightmapFiles == LightmapFiles::Rgbe) {
      files.emplace_back(Numbered(i, "hdr"), Rgbe(page.light));
      if (map.deluxeMaps) files.emplace_back(Numbered(i, "tga"), Tga(page.deluxe));
    }
  }
  return files;
}

}  // namespace MapWriter
