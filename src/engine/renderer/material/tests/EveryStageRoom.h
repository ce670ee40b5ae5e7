// A map-writer room with a quad of every kind of stage the material system forms materials of:
// lightmapped walls, vertex-lit, blended, alpha-tested, scrolling, wave-coloured and three-stage
// quads, heat haze, a sky, and a quad in a fog volume; a mirror on the far wall when asked for.
#pragma once

#include "MapDescription.h"

namespace TestSupport {

inline const char* const kShaders =
    "textures/mat/wall { {\nmap textures/white\n}\n"
    "{\nmap $lightmap\nblendFunc GL_DST_COLOR GL_ZERO\n} }\n"
    "textures/mat/vertex { {\nmap textures/white\nrgbGen vertex\n} }\n"
    "textures/mat/blend { {\nmap textures/white\nblendFunc GL_ONE GL_ONE\n} }\n"
    "textures/mat/alpha { {\nmap textures/white\nalphaFunc GE128\ndepthWrite\n} }\n"
    "textures/mat/scroll { {\nmap textures/white\ntcMod scroll 1 0\n} }\n"
    "textures/mat/wave { {\nmap textures/white\nrgbGen wave sin 0.5 0.5 0 1\n} }\n"
    "textures/mat/three { {\nmap textures/white\n}\n"
    "{\nmap textures/white\nblendFunc GL_ONE GL_ONE\n}\n"
    "{\nmap textures/white\nblendFunc GL_ONE GL_ONE\n} }\n"
    "textures/mat/haze { {\nstage heatHazeMap\nmap textures/white\n} }\n"
    "textures/mat/sky { surfaceparm sky\nskyParms - 512 -\n}\n"
    "textures/mat/fog { surfaceparm fog\nsurfaceparm nodraw\nfogParms ( 0 0 1 ) 64\n}\n"
    "textures/mat/portal { portal\n{\nmap textures/white\n} }\n"
    "textures/mat/env { {\nmap textures/white\ntcGen environment\n} }\n"
    "textures/mat/deform { deformVertexes wave 100 sin 0 4 0 1\n{\nmap textures/white\n} }\n"
    "textures/mat/diffuse { {\ndiffuseMap textures/white\n} }\n"
    "textures/mat/portalStage { {\nstage portalMap\nmap textures/white\n} }\n";

inline const char* const kFaceShaders[] = {
    "textures/mat/vertex", "textures/mat/blend", "textures/mat/alpha", "textures/mat/scroll",
    "textures/mat/wave",   "textures/mat/three", "textures/mat/haze",  "textures/mat/sky"};

// A lit room with a row of quads along +x, one per shader; the last stands in a fog volume. A
// mirror hangs on the far wall when asked for.
inline MapWriter::MapDescription EveryStageRoom(bool mirror) {
  MapWriter::MapDescription map;
  map.rooms = {{{{-256, -128, 0}, {512, 128, 256}}, 0, "textures/mat/wall"}};
  float x = -192;
  for (const char* shader : kFaceShaders) {
    map.faces.push_back({{{{x, -32, 32}, {x, 32, 32}, {x, 32, 96}, {x, -32, 96}}}, shader});
    x += 64;
  }
  map.faces.push_back(
      {{{{x, -32, 32}, {x, 32, 32}, {x, 32, 96}, {x, -32, 96}}}, "textures/mat/vertex"});
  map.fogs = {{{{x - 16, -64, 0}, {x + 16, 64, 128}}, "textures/mat/fog", 5}};
  map.lights = {{{0, 0, 128}}};
  if (mirror) {
    map.faces.push_back(
        {{{{508, -32, 32}, {508, 32, 32}, {508, 32, 96}, {508, -32, 96}}}, "textures/mat/portal"});
  }
  return map;
}

}  // namespace TestSupport
