// The kinds of renderable surface records: the first word of every record, which the back end's
// surface table dispatches on.
#pragma once

#include <cstdint>

enum surfaceType_t : int32_t {
  SF_BAD,
  SF_SKIP,  // never drawn: a patch or soup of a shader with surfaceFlags 0x80
  SF_FACE,
  SF_GRID,
  SF_TRIANGLES,
  SF_POLY,
  SF_MDV,
  SF_MD5,
  SF_IQM,
  SF_FLARE,
  SF_ENTITY,
  SF_VBO_MESH,
  SF_VBO_MD5MESH,
  SF_VBO_MDVMESH,
  SF_NUM_SURFACE_TYPES
};
